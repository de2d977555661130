#include <gtest/gtest.h>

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
