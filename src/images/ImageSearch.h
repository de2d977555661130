#pragma once
// Finding every pair of fingerprints within a Hamming distance, without comparing every
// picture with every other: multi-index hashing. The 64 bits are split into four 16-bit
// chunks, each with its own table of which fingerprints hold which chunk value. By the
// pigeonhole principle two fingerprints within distance d agree to within floor(d / 4) bits
// in at least one chunk, so each fingerprint looks up only the chunk values that close to
// its own (1 value for d < 4, 17 for d < 8, 137 for d < 12 per chunk) and checks the
// whole distance only for the fingerprints found there.
#include <cstdint>
#include <span>
#include <vector>

#include "images/ImageFingerprint.h"

struct TImagePair {
  std::uint32_t First = 0;   // index into the fingerprints, First < Second
  std::uint32_t Second = 0;
  int Distance = 0;          // smallest Hamming distance (over the turns when asked for)

  friend bool operator==(const TImagePair&, const TImagePair&) = default;
};

// Auto compares every pair when that costs less than the index's look-ups (few
// fingerprints, or a distance so large that each chunk has thousands of neighbours).
enum class TSearchMethod { Auto, Index, AllPairs };

// Every pair (i, j), i < j, whose fingerprints differ in at most maxDistance bits (0..64);
// with turns, pair i and j when any turn or mirror of i is that close to j. Sorted by
// (First, Second): the same input always gives the same output.
std::vector<TImagePair> FindSimilarPairs(std::span<const TImageHash> hashes, int maxDistance,
                                         bool turns = false,
                                         TSearchMethod method = TSearchMethod::Auto);

// The same by comparing every pair: the reference for tests and tiny inputs.
std::vector<TImagePair> FindSimilarPairsAllPairs(std::span<const TImageHash> hashes,
                                                 int maxDistance, bool turns = false);
