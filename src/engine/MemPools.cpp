/*
 * Pools of equal-sized buffers in one allocation, found by a linear scan of in-use flags. A length
 * of 0 still gets a stride of 1, so every buffer has a distinct address. Release finds the
 * buffer's index by comparing addresses.
 */
#include "engine/MemPools.h"

template <typename T>
TArrayPool<T>::TArrayPool(std::size_t count, std::size_t length)
    : length_(length), storage_(new T[(count + 1) * (length ? length : 1)]), inUse_(count + 1) {}

template <typename T>
T* TArrayPool<T>::Get() {
  std::lock_guard<std::mutex> guard(lock_);
  for (std::size_t i = 0; i < inUse_.size(); ++i) {
    if (!inUse_[i]) {
      inUse_[i] = true;
      return storage_.get() + i * (length_ ? length_ : 1);
    }
  }
  return nullptr;
}

template <typename T>
void TArrayPool<T>::Release(T* buffer) {
  if (!buffer) return;
  const std::size_t stride = length_ ? length_ : 1;
  std::lock_guard<std::mutex> guard(lock_);
  for (std::size_t i = 0; i < inUse_.size(); ++i) {
    if (storage_.get() + i * stride == buffer) {
      inUse_[i] = false;
      return;
    }
  }
}

// The two element types named in the header, built here once.
template class TArrayPool<std::uint8_t>;
template class TArrayPool<std::int32_t>;
