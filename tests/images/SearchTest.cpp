// The multi-index search finds exactly the pairs a plain all-pairs comparison finds.
#include <gtest/gtest.h>

#include <random>

#include "images/ImageSearch.h"

namespace {

// Clusters of near copies (a few bits flipped, some turned or mirrored) among random
// fingerprints, so every threshold has pairs to find and pairs to reject.
std::vector<TImageHash> Fingerprints(std::uint32_t seed, std::size_t count) {
  std::mt19937_64 rng(seed);
  std::vector<TImageHash> hashes;
  while (hashes.size() < count) {
    const TImageHash centre = rng();
    hashes.push_back(centre);
    const int copies = int(rng() % 4);
    for (int c = 0; c < copies && hashes.size() < count; ++c) {
      TImageHash h = centre;
      if (rng() % 3 == 0) h = FingerprintTurns(h)[rng() % 8];
      for (int flips = int(rng() % 14); flips > 0; --flips) h ^= TImageHash(1) << (rng() % 64);
      hashes.push_back(h);
    }
    if (rng() % 10 == 0) hashes.push_back(centre);  // exact duplicates too
  }
  hashes.resize(count);
  return hashes;
}

TEST(SearchTest, MatchesAllPairsForEveryThreshold) {
  // Large distances cost thousands of look-ups a fingerprint: fewer fingerprints there.
  const std::vector<TImageHash> many = Fingerprints(42, 1500), few = Fingerprints(43, 150);
  for (const bool turns : {false, true}) {
    for (const int d : {0, 1, 2, 3, 4, 5, 7, 8, 10, 11, 12, 15, 16, 22}) {
      SCOPED_TRACE(testing::Message() << "distance " << d << (turns ? " with turns" : ""));
      const std::vector<TImageHash>& hashes = d < 12 ? many : few;
      const auto expected = FindSimilarPairsAllPairs(hashes, d, turns);
      EXPECT_EQ(FindSimilarPairs(hashes, d, turns, TSearchMethod::Index), expected);
      EXPECT_EQ(FindSimilarPairs(hashes, d, turns), expected);
      if (d >= 5) {
        EXPECT_FALSE(expected.empty());
      }
    }
  }
}

TEST(SearchTest, OutputIsSortedAndDeterministic) {
  std::vector<TImageHash> hashes = Fingerprints(7, 400);
  const auto pairs = FindSimilarPairs(hashes, 10, true);
  ASSERT_FALSE(pairs.empty());
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    EXPECT_LT(pairs[k].First, pairs[k].Second);
    if (k > 0) {
      EXPECT_TRUE(pairs[k - 1].First < pairs[k].First ||
                  (pairs[k - 1].First == pairs[k].First && pairs[k - 1].Second < pairs[k].Second));
    }
  }
  EXPECT_EQ(FindSimilarPairs(hashes, 10, true), pairs);
}

TEST(SearchTest, EdgeCases) {
  EXPECT_TRUE(FindSimilarPairs({}, 10).empty());
  const TImageHash one[] = {5};
  EXPECT_TRUE(FindSimilarPairs(one, 10).empty());
  const TImageHash same[] = {7, 7, 7};
  const std::vector<TImagePair> all = {{0, 1, 0}, {0, 2, 0}, {1, 2, 0}};
  EXPECT_EQ(FindSimilarPairs(same, 0), all);
  const TImageHash apart[] = {0, ~TImageHash(0)};
  EXPECT_TRUE(FindSimilarPairs(apart, 63).empty());
  EXPECT_EQ(FindSimilarPairs(apart, 64).size(), 1u);
  EXPECT_EQ(FindSimilarPairs(apart, 100), FindSimilarPairsAllPairs(apart, 100));
}

}  // namespace
