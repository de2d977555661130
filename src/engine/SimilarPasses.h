#pragma once
// Work counters of the similarity passes, for benchmarks and tests: how many pairs a pass
// looked at and how many it actually measured.
#include <cstdint>

struct TSimilarPassCounters {
  std::uint64_t PairsVisited = 0;   // pairs that reached the per-pair tests
  std::uint64_t PairsMeasured = 0;  // pairs whose similarity was computed (or queued)
};

// The counters of the last similarity pass that ended in this process.
TSimilarPassCounters LastSimilarPassCounters();
