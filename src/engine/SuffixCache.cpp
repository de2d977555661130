/*
 * A cache entry is found through slot firstSlot_[r] + c in slotEntry_. Its storage is a block of
 * its size class, taken from the spares or newly allocated while within the budget. Holds counts
 * the pairs using an entry. Unheld, ready entries sit in a doubly linked recently-used list
 * threaded through Prev and Next, and only these can be evicted. Insert publishes an entry with
 * Ready false under lock_ and sorts outside the lock, then sets Ready and wakes every waiter. Find
 * waits on sorted_ while an entry is not ready, and Release puts an entry back in the list when
 * its last hold ends.
 */
#include "engine/SuffixCache.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

// Storage comes in size classes by the table width of the chunk, so a freed block serves any
// chunk of its class.
constexpr int kClasses = 17;
// spare_ has kClasses lists indexed by this value, so it must stay below kClasses for every size
// up to DiffChunkSize.
int SizeClass(std::int32_t size) { return SortedChunkBits(size); }
// Bytes of one block of the class: room for its largest chunk.
std::size_t ClassBytes(int cls) {
  // Built once. Sizes are visited in ascending order, so the last size of each class sets its
  // entry, and that entry becomes the block size of the class.
  static const auto sizes = [] {
    std::vector<std::size_t> bytes(kClasses, 0);
    for (std::int32_t size = 1; size <= DiffChunkSize; ++size)
      bytes[static_cast<std::size_t>(SizeClass(size))] = SortedChunkBytes(size);
    return bytes;
  }();
  return sizes[static_cast<std::size_t>(cls)];
}

}  // namespace

struct TSuffixCache::TEntry {
  // Index into slotEntry_, kept so that Evict can clear the mapping.
  std::uint64_t Slot = 0;
  std::uint8_t* Storage = nullptr;
  int Class = 0;
  int Holds = 0;
  // False while a worker is still sorting into Storage; Find waits on such entries.
  bool Ready = false;
  TSortedChunk Chunk;
  int Prev = -1, Next = -1;  // in the recently-used list while unheld
};

std::size_t TSuffixCache::DefaultBudget() {
  // When sysconf reports nothing usable, 1 GiB of memory is assumed.
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
  std::uint64_t memory = pages > 0 && pageSize > 0
                             ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                             : std::uint64_t(1) << 30;
  const std::uint64_t most = sizeof(void*) >= 8 ? std::uint64_t(1) << 30 : std::uint64_t(256) << 20;
  // With 16 GiB, an eighth is 2 GiB, cut to 1 GiB on 64-bit builds. With 256 MiB, an eighth is 32
  // MiB, raised to 64 MiB.
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(memory / 8, std::uint64_t(64) << 20, most));
}

TSuffixCache::TSuffixCache(std::size_t budgetBytes, const std::vector<std::uint32_t>& chunkCounts)
    : budget_(budgetBytes), spare_(kClasses) {
  // Prefix sums of the chunk counts: counts {3, 0, 2} give {0, 3, 3, 5} and 5 slots.
  firstSlot_.resize(chunkCounts.size() + 1);
  std::uint64_t slots = 0;
  for (std::size_t r = 0; r < chunkCounts.size(); ++r) {
    firstSlot_[r] = slots;
    slots += chunkCounts[r];
  }
  firstSlot_.back() = slots;
  slotEntry_.assign(static_cast<std::size_t>(slots), -1);
}

TSuffixCache::~TSuffixCache() {
  for (auto& e : entries_) delete[] e.Storage;
  for (auto& list : spare_)
    for (std::uint8_t* p : list) delete[] p;
}

std::size_t TSuffixCache::AllocatedBytes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return allocated_;
}

std::size_t TSuffixCache::PeakBytes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return peak_;
}

// Valid only for an entry that is in the list. Each end rewires either a neighbour or
// recentFirst_/recentLast_.
void TSuffixCache::Unlink(int e) {
  TEntry& x = entries_[static_cast<std::size_t>(e)];
  (x.Prev >= 0 ? entries_[static_cast<std::size_t>(x.Prev)].Next : recentFirst_) = x.Next;
  (x.Next >= 0 ? entries_[static_cast<std::size_t>(x.Next)].Prev : recentLast_) = x.Prev;
  x.Prev = x.Next = -1;
}

void TSuffixCache::PushRecent(int e) {
  TEntry& x = entries_[static_cast<std::size_t>(e)];
  x.Prev = recentLast_;
  x.Next = -1;
  (recentLast_ >= 0 ? entries_[static_cast<std::size_t>(recentLast_)].Next : recentFirst_) = e;
  recentLast_ = e;
}

// Drops the entry's chunk; its storage goes to the spares of its class.
void TSuffixCache::Evict(int e) {
  // Called only on unheld entries in the list. The block is kept as a spare and still counts in
  // allocated_.
  TEntry& x = entries_[static_cast<std::size_t>(e)];
  Unlink(e);
  slotEntry_[static_cast<std::size_t>(x.Slot)] = -1;
  spare_[static_cast<std::size_t>(x.Class)].push_back(x.Storage);
  x.Storage = nullptr;
  x.Ready = false;
  freeEntries_.push_back(e);
}

int TSuffixCache::TakeEntry(int cls) {
  const std::size_t need = ClassBytes(cls);
  auto& spares = spare_[static_cast<std::size_t>(cls)];
  // Make room: reuse a spare of the class, else allocate within the budget, else evict the
  // least recently used unheld chunks (freeing spares of other classes) until one of those works.
  for (;;) {
    std::uint8_t* storage = nullptr;
    if (!spares.empty()) {
      storage = spares.back();
      spares.pop_back();
    } else if (allocated_ + need <= budget_) {
      storage = new std::uint8_t[need];
      allocated_ += need;
      peak_ = std::max(peak_, allocated_);
    }
    if (storage) {
      int e;
      if (!freeEntries_.empty()) {
        e = freeEntries_.back();
        freeEntries_.pop_back();
      } else {
        e = static_cast<int>(entries_.size());
        entries_.emplace_back();
      }
      entries_[static_cast<std::size_t>(e)].Storage = storage;
      entries_[static_cast<std::size_t>(e)].Class = cls;
      return e;
    }
    // Spares of other classes go back first, then the oldest unheld chunk.
    bool freed = false;
    // Frees only one spare per round, then retries, so no more is released than one allocation
    // needs.
    for (int k = 0; k < kClasses && !freed; ++k) {
      auto& other = spare_[static_cast<std::size_t>(k)];
      if (k == cls || other.empty()) continue;
      delete[] other.back();
      other.pop_back();
      allocated_ -= ClassBytes(k);
      freed = true;
    }
    if (freed) continue;
    // Every entry is held or still being sorted, so Insert falls back to the caller's scratch.
    if (recentFirst_ < 0) return -1;
    // If the evicted block is of the same class, the next round reuses it. Otherwise it becomes a
    // spare that the round after frees.
    Evict(recentFirst_);
  }
}

bool TSuffixCache::Find(std::uint32_t r, std::uint32_t c, THold& hold, TSortedChunk& chunk) {
  assert(hold.Entry < 0);
  std::unique_lock<std::mutex> guard(lock_);
  const std::uint64_t slot = firstSlot_[r] + c;
  for (;;) {
    const int e = slotEntry_[static_cast<std::size_t>(slot)];
    if (e < 0) return false;
    TEntry& x = entries_[static_cast<std::size_t>(e)];
    if (!x.Ready) {  // another worker is sorting it
      // The wait releases lock_. On waking, the slot is read again, since the entry may have been
      // finished or reused meanwhile.
      sorted_.wait(guard);
      continue;
    }
    // The first hold takes the entry out of the recently-used list, so TakeEntry cannot evict it
    // while a pair uses it.
    if (x.Holds++ == 0) Unlink(e);
    hold.Entry = e;
    chunk = x.Chunk;
    hits_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
}

TSortedChunk TSuffixCache::Insert(std::uint32_t r, std::uint32_t c,
                                  std::span<const std::uint8_t> bytes, THold& hold,
                                  std::span<std::uint8_t> scratch, std::span<std::int32_t> V) {
  assert(hold.Entry < 0);
  const auto size = static_cast<std::int32_t>(bytes.size());
  TSortedChunk chunk;
  if (Find(r, c, hold, chunk)) return chunk;
  const std::uint64_t slot = firstSlot_[r] + c;
  int e;
  std::span<std::uint8_t> storage = scratch;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (slotEntry_[static_cast<std::size_t>(slot)] >= 0) {
      e = -2;  // sorted by another worker meanwhile
    } else {
      // On -1, e stays negative, storage stays the caller's scratch, and hold is left empty.
      e = TakeEntry(SizeClass(size));
      if (e >= 0) {
        TEntry& x = entries_[static_cast<std::size_t>(e)];
        x.Slot = slot;
        x.Holds = 1;
        x.Ready = false;
        // The slot is published before sorting, so other workers asking for it wait in Find
        // instead of sorting it a second time.
        slotEntry_[static_cast<std::size_t>(slot)] = e;
        storage = std::span<std::uint8_t>(x.Storage, ClassBytes(x.Class));
      }
    }
  }
  // Calls Insert again, whose Find now returns the other worker's entry, waiting until it is
  // ready.
  if (e == -2) return Insert(r, c, bytes, hold, scratch, V);
  sorts_.fetch_add(1, std::memory_order_relaxed);
  // The bytes are copied and sorted with no lock held, so workers sorting other chunks run in
  // parallel.
  std::memcpy(SortedChunkBytesAt(storage), bytes.data(), bytes.size());
  chunk = SortChunkInto(storage, size, V);
  if (e >= 0) {
    std::lock_guard<std::mutex> guard(lock_);
    TEntry& x = entries_[static_cast<std::size_t>(e)];
    x.Chunk = chunk;
    x.Ready = true;
    hold.Entry = e;
    // Waiters for every slot share sorted_, so all are woken and each checks its own slot.
    sorted_.notify_all();
  }
  return chunk;
}

void TSuffixCache::Release(THold& hold) {
  if (hold.Entry < 0) return;
  std::lock_guard<std::mutex> guard(lock_);
  // The last holder puts the entry at the most recently used end.
  if (--entries_[static_cast<std::size_t>(hold.Entry)].Holds == 0) PushRecent(hold.Entry);
  hold.Entry = -1;
}
