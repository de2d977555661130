/*
 * FindSimilarPairs either compares every pair of fingerprints (FindSimilarPairsAllPairs) or builds
 * four chunk tables, one per 16-bit slice of the hash, once and then only reads them. In the
 * indexed path, each fingerprint, and each distinct turn of it when asked for, walks the chunk
 * values within radius = maxDistance / 4 of its own in every table. It checks the full Hamming
 * distance only for the fingerprints stored there. A candidate already reachable through an
 * earlier chunk is skipped, and SortAndMerge then removes duplicates left by several turns,
 * keeping the smallest distance.
 */
#include "images/ImageSearch.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kChunks = 4;
constexpr int kChunkBits = 16;
constexpr std::uint32_t kChunkValues = 1u << kChunkBits;

// Chunk c is bits 16c..16c+15, so chunk 2 is bits 32..47.
std::uint32_t ChunkOf(TImageHash h, int c) {
  return std::uint32_t(h >> (c * kChunkBits)) & (kChunkValues - 1);
}

// Fingerprint indexes grouped by one chunk's value (a counting sort; each bucket in index
// order).
struct TChunkTable {
  std::vector<std::uint32_t> Start;  // kChunkValues + 1 offsets into Ids
  std::vector<std::uint32_t> Ids;

  // Counting sort: Start[v + 1] first counts value v, the prefix sum turns counts into offsets,
  // then `next` places each index. For chunk values [5, 3, 5], bucket 5 is Ids[1..3) = {0, 2}, in
  // index order.
  TChunkTable(std::span<const TImageHash> hashes, int chunk)
      : Start(kChunkValues + 1, 0), Ids(hashes.size()) {
    for (TImageHash h : hashes) ++Start[ChunkOf(h, chunk) + 1];
    for (std::uint32_t v = 0; v < kChunkValues; ++v) Start[v + 1] += Start[v];
    std::vector<std::uint32_t> next(Start.begin(), Start.end() - 1);
    for (std::uint32_t i = 0; i < hashes.size(); ++i) Ids[next[ChunkOf(hashes[i], chunk)]++] = i;
  }
};

// Calls visit(value) for every chunk value within radius bits of value (flipping bits from
// position `from` upwards only, so each value comes once).
template <class Visit>
void ForNeighbours(std::uint32_t value, int radius, int from, Visit& visit) {
  // With radius 1 this visits the value and its 16 one-bit neighbours, 17 in all.
  visit(value);
  if (radius == 0) return;
  for (int bit = from; bit < kChunkBits; ++bit)
    ForNeighbours(value ^ (1u << bit), radius - 1, bit + 1, visit);
}

void SortAndMerge(std::vector<TImagePair>& pairs) {
  std::sort(pairs.begin(), pairs.end(), [](const TImagePair& a, const TImagePair& b) {
    if (a.First != b.First) return a.First < b.First;
    if (a.Second != b.Second) return a.Second < b.Second;
    return a.Distance < b.Distance;
  });
  // Keep the first (smallest distance) of each (First, Second).
  pairs.erase(std::unique(pairs.begin(), pairs.end(),
                          [](const TImagePair& a, const TImagePair& b) {
                            return a.First == b.First && a.Second == b.Second;
                          }),
              pairs.end());
}

}  // namespace

std::vector<TImagePair> FindSimilarPairs(std::span<const TImageHash> hashes, int maxDistance,
                                         bool turns, TSearchMethod method) {
  std::vector<TImagePair> pairs;
  if (hashes.size() < 2 || maxDistance < 0) return pairs;
  // Clamped to 64, the radius is at most 16, which covers every chunk value.
  maxDistance = std::min(maxDistance, 64);
  const int radius = maxDistance / kChunks;
  if (method == TSearchMethod::Auto) {
    // Look-ups a fingerprint costs: the chunk values within the radius, in every chunk.
    std::uint64_t probes = 0, choose = 1;
    // Sums C(16, k) for k = 0..radius; for distance 10 (radius 2) that is 1 + 16 + 120 = 137
    // probes. Times four chunks gives 548, so up to 548 fingerprints go to AllPairs.
    for (int k = 0; k <= radius; ++k) {
      probes += choose;
      choose = choose * std::uint64_t(kChunkBits - k) / std::uint64_t(k + 1);
    }
    if (probes * kChunks >= hashes.size()) method = TSearchMethod::AllPairs;
  }
  if (method == TSearchMethod::AllPairs) return FindSimilarPairsAllPairs(hashes, maxDistance, turns);
  std::vector<TChunkTable> tables;
  tables.reserve(kChunks);
  for (int c = 0; c < kChunks; ++c) tables.emplace_back(hashes, c);

  for (std::uint32_t i = 0; i < hashes.size(); ++i) {
    const std::array<TImageHash, 8> variants = FingerprintTurns(hashes[i]);
    const int variantCount = turns ? 8 : 1;
    for (int t = 0; t < variantCount; ++t) {
      const TImageHash query = variants[std::size_t(t)];
      // Turns that give the same hash as an earlier turn would find the same candidates again.
      if (turns && std::find(variants.begin(), variants.begin() + t, query) != variants.begin() + t)
        continue;  // a symmetric fingerprint: this turn was already looked up
      for (int c = 0; c < kChunks; ++c) {
        const TChunkTable& table = tables[std::size_t(c)];
        auto visit = [&](std::uint32_t value) {
          for (std::uint32_t k = table.Start[value]; k < table.Start[value + 1]; ++k) {
            const std::uint32_t j = table.Ids[k];
            // Each pair is taken only from its smaller index, so (i, j) is never also produced as
            // (j, i).
            if (j <= i) continue;
            // Found through an earlier chunk already (that chunk was within the radius too).
            bool earlier = false;
            for (int e = 0; e < c && !earlier; ++e)
              earlier = __builtin_popcount(ChunkOf(query, e) ^ ChunkOf(hashes[j], e)) <= radius;
            if (earlier) continue;
            const int d = HammingDistance(query, hashes[j]);
            if (d <= maxDistance) pairs.push_back({i, j, d});
          }
        };
        ForNeighbours(ChunkOf(query, c), radius, 0, visit);
      }
    }
  }
  // With turns, the same (i, j) can still come from several turns. Sorting puts the smallest
  // distance first, and unique keeps that one.
  SortAndMerge(pairs);
  return pairs;
}

std::vector<TImagePair> FindSimilarPairsAllPairs(std::span<const TImageHash> hashes,
                                                 int maxDistance, bool turns) {
  std::vector<TImagePair> pairs;
  for (std::uint32_t i = 0; i < hashes.size(); ++i) {
    const std::array<TImageHash, 8> variants = FingerprintTurns(hashes[i]);
    for (std::uint32_t j = i + 1; j < hashes.size(); ++j) {
      // 65 is above any Hamming distance of 64-bit hashes, so any real distance replaces it.
      int best = 65;
      for (int t = 0; t < (turns ? 8 : 1); ++t)
        best = std::min(best, HammingDistance(variants[std::size_t(t)], hashes[j]));
      if (best <= maxDistance) pairs.push_back({i, j, best});
    }
  }
  return pairs;
}
