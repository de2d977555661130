#pragma once
// Work counters of the similarity passes: for benchmarks and tests (how many pairs a pass
// looked at and measured), and live progress another thread may read while a pass runs.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stop_token>

#include "engine/Diff.h"

struct TSimilarPassCounters {
  std::uint64_t PairsVisited = 0;   // pairs that reached the per-pair tests
  std::uint64_t PairsMeasured = 0;  // pairs whose similarity was computed (or queued)
};

// The counters of the last similarity pass that ended in this process.
TSimilarPassCounters LastSimilarPassCounters();

// Progress of a similarity pass, written by the pass, read by the window or the command line
// without a lock. PairsTotal is known when the pass starts (0 before); PairsDone grows to it.
struct TPairProgress {
  std::atomic<std::uint64_t> PairsDone{0};
  std::atomic<std::uint64_t> PairsTotal{0};
  std::atomic<std::uint64_t> GroupsFound{0};
  void Reset() {
    PairsDone.store(0, std::memory_order_relaxed);
    PairsTotal.store(0, std::memory_order_relaxed);
    GroupsFound.store(0, std::memory_order_relaxed);
  }
};

// Memory bound of the sorted-chunk cache of the similar-content pass; 0 (the default) sizes it
// from the machine's memory. For tests and benchmarks.
void SetSuffixCacheBudget(std::size_t bytes);
// Figures of the last similar-content pass: the cache's bound, its peak, chunks sorted and
// chunks found sorted.
struct TSuffixCacheFigures {
  std::size_t BudgetBytes = 0, PeakBytes = 0;
  std::uint64_t Sorts = 0, Hits = 0;
};
TSuffixCacheFigures LastSuffixCacheFigures();

class TDImage;
class TByteArrayPool;
class TSuffixCache;
struct TPairScratch;

// Working storage of one worker of the similar-content pass, made once per worker.
TPairScratch* NewPairScratch();
void DeletePairScratch(TPairScratch* scratch);

// TDImage::BinarySimilarity with old chunks taken from (and put into) the cache; a, b are at
// FileList positions ia, ib. Ends as BinarySimilarity does (Failed on a read failure, Stopped
// when a stop is requested on `stop`).
TDiffOutcome CachedBinarySimilarity(TDImage& a, TDImage& b, std::uint32_t ia, std::uint32_t ib,
                             TByteArrayPool& mainPool, TSuffixCache& cache,
                             TPairScratch& scratch, double threshold, const std::stop_token& stop);
