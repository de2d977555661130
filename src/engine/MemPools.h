#pragma once
// Fixed-size buffers allocated once when a pool is made, handed out and taken back by
// identity. Get never waits: an exhausted pool answers nullptr. Thread-safe; the lock is held
// only while the in-use flags are scanned, never while a buffer is in use.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

template <typename T>
class TArrayPool {
public:
  // Makes count + 1 buffers of `length` elements each (a pool of count 0 still has one).
  TArrayPool(std::size_t count, std::size_t length);
  TArrayPool(const TArrayPool&) = delete;
  TArrayPool& operator=(const TArrayPool&) = delete;

  // The first free buffer in creation order, marked in use; nullptr when all are in use.
  T* Get();
  // Marks the buffer free; a buffer that is not this pool's is ignored.
  void Release(T* buffer);

  std::size_t BufferCount() const { return inUse_.size(); }
  std::size_t BufferLength() const { return length_; }

private:
  std::size_t length_;
  std::unique_ptr<T[]> storage_;  // all buffers in one block, buffer i at i * length_
  std::vector<bool> inUse_;
  std::mutex lock_;
};

// Byte buffers (main pool: 1048576 bytes each; similar-content chunks: 32769 bytes).
class TByteArrayPool : public TArrayPool<std::uint8_t> {
public:
  using TArrayPool::TArrayPool;
};
// Arrays of signed 32-bit integers (suffix and rank arrays: 32769 entries each).
class TIntArrayPool : public TArrayPool<std::int32_t> {
public:
  using TArrayPool::TArrayPool;
};

// A buffer taken from a pool for one scope; given back when the scope ends.
template <typename T>
class TPooledBuffer {
public:
  explicit TPooledBuffer(TArrayPool<T>& pool) : pool_(pool), buffer_(pool.Get()) {}
  ~TPooledBuffer() {
    if (buffer_) pool_.Release(buffer_);
  }
  TPooledBuffer(const TPooledBuffer&) = delete;
  TPooledBuffer& operator=(const TPooledBuffer&) = delete;
  T* get() const { return buffer_; }
  explicit operator bool() const { return buffer_ != nullptr; }

private:
  TArrayPool<T>& pool_;
  T* buffer_;
};

extern template class TArrayPool<std::uint8_t>;
extern template class TArrayPool<std::int32_t>;
