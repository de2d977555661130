#pragma once
// The similar-images method (FindMode 5): its availability and the figures of its last pass.
#include <cstdint>

// False when this build cannot read pictures (built without the decoder libraries); a scan
// of the method then fails at once with a message saying so.
bool SimilarImagesAvailable();

// What the last similar-images pass did with the records, for tests and benchmarks.
struct TImagePassFigures {
  std::uint64_t Decoded = 0;     // pictures decoded now (also those that failed to decode)
  std::uint64_t FromCache = 0;   // pictures whose fingerprint (or failure) came from the cache
  std::uint64_t Pictures = 0;    // records with a fingerprint
  std::uint64_t Unreadable = 0;  // pictures that could not be read or were refused
  std::uint64_t Pairs = 0;       // similar pairs found (before grouping)
};
TImagePassFigures LastImagePassFigures();
