/*
 * Backs TRecordList with two append-only stores. TNameArena copies each name, after its header
 * units, into shared blocks. TRecordPool hands out fixed-size slots from chunks of 1024. Add takes
 * a name from the arena, builds a TDImage in a pool slot and appends it as an owned pointer.
 * Memory goes back only on Clear or destruction; under AddressSanitizer a destroyed record's slot
 * is poisoned, and Clear unpoisons the chunks before freeing them.
 */
#include "engine/RecordList.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
// Without AddressSanitizer both marks only evaluate their arguments.
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

TNameArena::TNameArena(TNameArena&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      free_(std::exchange(other.free_, nullptr)),
      left_(std::exchange(other.left_, 0)),
      held_(std::exchange(other.held_, 0)) {
  // Leaves the source an empty, reusable arena whatever state the moved-from vector was in.
  other.blocks_.clear();
}

TNameArena& TNameArena::operator=(TNameArena&& other) noexcept {
  if (this != &other) {
    // Assigning frees this arena's old blocks, so every name it handed out before ends here.
    blocks_ = std::move(other.blocks_);
    other.blocks_.clear();
    free_ = std::exchange(other.free_, nullptr);
    left_ = std::exchange(other.left_, 0);
    held_ = std::exchange(other.held_, 0);
  }
  return *this;
}

const char16_t* TNameArena::Add(std::u16string_view name) {
  const std::size_t header = TRecordName::HeaderUnits(name.size());
  const std::size_t need = header + name.size();
  // The rest of the current block is abandoned: with left_ at 10 and need at 12, a new block of
  // 32768 units starts and those 10 units stay unused.
  if (need > left_) {
    // A name longer than a block gets a block of its own size.
    const std::size_t units = std::max(BlockUnits, need);
    blocks_.push_back(std::make_unique_for_overwrite<char16_t[]>(units));
    free_ = blocks_.back().get();
    left_ = units;
    held_ += units;
  }
  // Text follows the header inside the block, and the caller gets a pointer to the text, not to
  // the header.
  char16_t* text = free_ + header;
  TRecordName::WriteHeader(text, name.size(), false);
  std::copy(name.begin(), name.end(), text);
  free_ += need;
  left_ -= need;
  return text;
}

void TNameArena::Clear() {
  blocks_.clear();
  free_ = nullptr;
  left_ = held_ = 0;
}

TRecordPool::TRecordPool(TRecordPool&& other) noexcept
    : chunks_(std::move(other.chunks_)),
      used_(std::exchange(other.used_, ChunkRecords)),
      pictureRoom_(std::exchange(other.pictureRoom_, false)) {
  other.chunks_.clear();
}

TRecordPool& TRecordPool::operator=(TRecordPool&& other) noexcept {
  if (this != &other) {
    // Clear first, so the chunks being replaced are unpoisoned before they are freed.
    Clear();
    chunks_ = std::move(other.chunks_);
    other.chunks_.clear();
    used_ = std::exchange(other.used_, ChunkRecords);
    pictureRoom_ = std::exchange(other.pictureRoom_, false);
  }
  return *this;
}

void TRecordPool::SetPictureRoom(bool room) {
  if (room == pictureRoom_) return;
  if (!chunks_.empty())
    throw std::logic_error("the room of a record pool changes only while it holds no record");
  pictureRoom_ = room;
}

void* TRecordPool::Take() {
  const std::size_t slot = SlotBytes();
  // Both the empty start state and a full chunk show as ChunkRecords, so either one adds a chunk
  // and restarts at slot 0.
  if (used_ == ChunkRecords) {
    chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(ChunkRecords * slot));
    used_ = 0;
  }
  std::byte* room = chunks_.back().get() + slot * used_++;
  // The picture size sits in the same slot, right after the TDImage bytes.
  if (pictureRoom_) ::new (room + sizeof(TDImage)) TPictureSize{};
  return room;
}

void TRecordPool::Clear() {
  const std::size_t bytes = ChunkRecords * SlotBytes();
  // Poisoned slots are unpoisoned first, so the allocator's own use of the freed memory is not
  // reported.
  for (const auto& chunk : chunks_) ASAN_UNPOISON_MEMORY_REGION(chunk.get(), bytes);
  chunks_.clear();
  used_ = ChunkRecords;
}

void TRecordPool::Destroyed([[maybe_unused]] void* room, [[maybe_unused]] std::size_t slotBytes) noexcept {
  ASAN_POISON_MEMORY_REGION(room, slotBytes);
}

TDImage* TRecordList::Add(const TSharedFolder& folder, std::u16string_view name, std::int64_t size,
                          std::uint64_t createdTime, std::uint64_t accessedTime,
                          std::uint64_t modifiedTime) {
  const TDImage::TStoredName stored{names_.Add(name)};
  void* room = records_.Take();
  std::unique_ptr<TDImage> record(
      ::new (room) TDImage(folder, stored, size, createdTime, accessedTime, modifiedTime));
  record->inPool_ = true;
  record->pictureRoom_ = records_.PictureRoom();
  push_back(std::move(record));
  return back().get();
}
