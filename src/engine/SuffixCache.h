#pragma once
// Sorted old chunks of the similar-content pass, kept for the next pairs that need them: a
// file is the old side of many pairs, and its chunk c is sorted the same way for each. Shared
// by the workers, bounded in bytes; the least recently used chunk no pair holds goes first.
// With no room (every entry held), a chunk is sorted into the caller's scratch instead, so
// the results never depend on the size of the cache.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "engine/Diff.h"

class TSuffixCache {
public:
  // chunkCounts[r]: how many chunks record r has (its size / DiffChunkSize, rounded up).
  // budgetBytes: the most the sorted chunks may take together.
  TSuffixCache(std::size_t budgetBytes, const std::vector<std::uint32_t>& chunkCounts);
  ~TSuffixCache();
  TSuffixCache(const TSuffixCache&) = delete;
  TSuffixCache& operator=(const TSuffixCache&) = delete;

  // A budget sized from the machine's memory: an eighth of it, within 64 MiB .. 1 GiB
  // (256 MiB in 32-bit builds).
  static std::size_t DefaultBudget();

  // One held chunk; give it back with Release before asking for another.
  struct THold {
    int Entry = -1;
  };
  // The sorted chunk c of record r when it is cached (held until Release), else false.
  bool Find(std::uint32_t r, std::uint32_t c, THold& hold, TSortedChunk& chunk);
  // Sorts bytes as chunk c of record r into the cache and holds it; when another worker is
  // sorting the same chunk, waits for it. With no room, sorts into `scratch` (SortedChunkBytes
  // of a full chunk) and holds nothing. V: DiffBufferLength entries of scratch.
  TSortedChunk Insert(std::uint32_t r, std::uint32_t c, std::span<const std::uint8_t> bytes,
                      THold& hold, std::span<std::uint8_t> scratch, std::span<std::int32_t> V);
  void Release(THold& hold);

  std::size_t BudgetBytes() const { return budget_; }
  // Bytes allocated for sorted chunks now and at most during the cache's life.
  std::size_t AllocatedBytes() const;
  std::size_t PeakBytes() const;
  std::uint64_t Hits() const { return hits_.load(std::memory_order_relaxed); }
  std::uint64_t Sorts() const { return sorts_.load(std::memory_order_relaxed); }

private:
  struct TEntry;
  int TakeEntry(int sizeClass);  // under lock_; -1 when nothing can be freed
  void Unlink(int e);
  void PushRecent(int e);
  void Evict(int e);

  std::size_t budget_;
  std::vector<std::uint64_t> firstSlot_;  // per record: its chunk 0 in slotEntry_
  std::vector<std::int32_t> slotEntry_;   // per (record, chunk): its entry, -1 when not cached
  std::vector<TEntry> entries_;
  std::vector<int> freeEntries_;                  // entries without a chunk
  std::vector<std::vector<std::uint8_t*>> spare_;  // per size class: storage no entry uses
  int recentFirst_ = -1, recentLast_ = -1;         // unheld entries, least recently used first
  std::size_t allocated_ = 0, peak_ = 0;
  mutable std::mutex lock_;
  std::condition_variable sorted_;
  std::atomic<std::uint64_t> hits_{0}, sorts_{0};
};
