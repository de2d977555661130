#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/NameSimilarity.h"

namespace {

TEST(NameLengthIndex, LengthPreTest) {
  EXPECT_TRUE(NameLengthsAdmissible(0, 0, 0.95));   // 0 / 0 is not a number: not skipped
  EXPECT_FALSE(NameLengthsAdmissible(0, 5, 0.30));  // one empty key never matches
  EXPECT_TRUE(NameLengthsAdmissible(0, 5, 0.0));
  EXPECT_TRUE(NameLengthsAdmissible(19, 20, 95 / 100.0));
  EXPECT_FALSE(NameLengthsAdmissible(18, 20, 95 / 100.0));
  EXPECT_TRUE(NameLengthsAdmissible(7, 7, 1.0));
  EXPECT_FALSE(NameLengthsAdmissible(7, 8, 1.0));
}

// The walk gives exactly the later records that the literal pre-test lets through, in order.
TEST(NameLengthIndex, WalkEqualsTheLiteralFilter) {
  std::mt19937 gen(7);
  for (int round = 0; round < 6; ++round) {
    const std::size_t n = 1 + gen() % 300;
    const std::size_t maxLength = round < 3 ? 40 : 3;
    std::vector<std::size_t> lengths(n);
    for (auto& l : lengths) l = gen() % (maxLength + 1);
    TNameLengthIndex index;
    index.Build(lengths);
    for (const double t : {0.0, 0.3, 0.8, 0.95, 1.0}) {
      for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::size_t> expected, got;
        for (std::size_t j = i + 1; j < n; ++j)
          if (NameLengthsAdmissible(lengths[i], lengths[j], t)) expected.push_back(j);
        index.Begin(i, lengths[i], t);
        for (std::size_t j; index.Next(j);) got.push_back(j);
        ASSERT_EQ(got, expected) << "round " << round << " t " << t << " i " << i;
      }
    }
  }
}

TEST(NameLengthIndex, EmptyIndex) {
  TNameLengthIndex index;
  index.Build({});
  index.Begin(0, 0, 0.95);
  std::size_t j = 99;
  EXPECT_FALSE(index.Next(j));
}

}  // namespace

namespace {

std::u16string RandomKey(std::mt19937& gen, std::size_t maxLength) {
  static const char16_t letters[] = u"aabbc\u00e9";
  std::u16string s(gen() % (maxLength + 1), u'a');
  for (auto& c : s) c = letters[gen() % 6];
  return s;
}

TEST(NameLengthIndex, BoundedDistanceAgreesWhereItMatters) {
  std::mt19937 gen(11);
  std::vector<std::size_t> row;
  for (int k = 0; k < 40000; ++k) {
    const std::size_t longest = k % 2 ? 14 : 40;
    const std::u16string p = RandomKey(gen, longest), q = RandomKey(gen, longest);
    const std::size_t most = gen() % (k % 3 ? 4 : 20);
    const std::size_t exact = NameEditDistance(p, q);
    const std::size_t bounded = NameEditDistanceWithin(p, q, most, row);
    if (exact <= most) {
      ASSERT_EQ(bounded, exact);
    } else {
      ASSERT_GT(bounded, most);
    }
  }
}

TEST(NameLengthIndex, MaxDistanceFollowsTheDoubleFormula) {
  for (const double percent : {30.0, 33.0, 50.0, 80.0, 90.0, 95.0, 99.0, 100.0, 101.0}) {
    const double t = percent / 100;
    for (std::size_t L = 0; L < 300; ++L) {
      std::ptrdiff_t expected = -1;
      for (std::size_t d = 0; d <= L; ++d)
        if ((L == 0 ? 1.0 : 1.0 - static_cast<double>(d) / static_cast<double>(L)) >= t)
          expected = static_cast<std::ptrdiff_t>(d);
      ASSERT_EQ(NameMaxDistance(L, t), expected) << percent << " " << L;
    }
  }
  EXPECT_EQ(NameMaxDistance(20, 0.95), 1);
  EXPECT_EQ(NameMaxDistance(19, 0.95), 0);
}

// Every pair that reaches the threshold is among the reachable candidates, which are a subset
// of the admissible ones, in ascending order.
TEST(NameLengthIndex, ReachableWalkKeepsEveryMatch) {
  std::mt19937 gen(13);
  for (int round = 0; round < 8; ++round) {
    const std::size_t n = 1 + gen() % 200;
    std::vector<std::u16string> keys(n);
    for (auto& k : keys) k = RandomKey(gen, round < 4 ? 6 : 25);
    std::vector<std::size_t> lengths(n), classes(n);
    for (std::size_t k = 0; k < n; ++k) {
      lengths[k] = keys[k].size();
      classes[k] = static_cast<std::size_t>(std::find(keys.begin(), keys.end(), keys[k]) - keys.begin());
    }
    TNameLengthIndex index;
    index.Build(lengths, &classes);
    for (const double t : {0.3, 0.8, 0.95, 1.0}) {
      for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::size_t> got;
        index.BeginReachable(i, lengths[i], t);
        for (std::size_t j; index.Next(j);) got.push_back(j);
        ASSERT_TRUE(std::is_sorted(got.begin(), got.end()));
        for (std::size_t j = i + 1; j < n; ++j) {
          const bool listed = std::binary_search(got.begin(), got.end(), j);
          if (!NameLengthsAdmissible(lengths[i], lengths[j], t)) {
            ASSERT_FALSE(listed);
            continue;
          }
          const bool matches = NameSimilarity(keys[i], keys[j]) >= t;
          if (matches) {
            ASSERT_TRUE(listed) << "round " << round << " t " << t;
          }
        }
      }
    }
  }
}

// Marked records are jumped over as soon as they are marked, also records a walk has already
// passed in earlier walks; marks only grow.
TEST(NameLengthIndex, WalkJumpsOverMarkedRecords) {
  std::mt19937 gen(17);
  const std::size_t n = 400;
  std::vector<std::size_t> lengths(n);
  for (auto& l : lengths) l = 5 + gen() % 10;
  TNameLengthIndex index;
  index.Build(lengths);
  std::vector<std::uint8_t> marked(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::size_t> all;
    index.Begin(i, lengths[i], 0.6);
    for (std::size_t j; index.Next(j);) all.push_back(j);
    index.Begin(i, lengths[i], 0.6);
    std::size_t at = 0;
    for (std::size_t j; index.NextUnmarked(j, marked);) {
      while (at < all.size() && marked[all[at]]) ++at;
      ASSERT_LT(at, all.size());
      ASSERT_EQ(j, all[at++]);
      if (gen() % 4 == 0) marked[gen() % n] = 1;
      if (gen() % 8 == 0) marked[j] = 1;
    }
    while (at < all.size() && marked[all[at]]) ++at;
    ASSERT_EQ(at, all.size());
  }
}

}  // namespace
