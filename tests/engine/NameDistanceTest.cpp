// The fast forms of the similar-names distance and the filters before it, against the
// distance computed from its full table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/NameSimilarity.h"

namespace {

// Random names over a small alphabet, so that close pairs, runs, alternations and swaps are
// common. The alphabets mix ASCII letters of both cases, digits, punctuation, Latin-1 letters,
// a CJK unit and the two halves of a surrogate pair.
const std::u16string kAlphabets[] = {
    u"ab", u"abc", u"aAbB", u"abcdefgh0123 ._", u"ab\u00e9\u00c9\u4e2d", u"a\xd83d\xde00\xd83d\xde01z",
    u"ab.\u00e9 1(Cc)"};

std::u16string RandomText(std::mt19937& gen, const std::u16string& alphabet, std::size_t length) {
  std::u16string s(length, u'a');
  for (auto& c : s) c = alphabet[gen() % alphabet.size()];
  return s;
}

// b made from a by a few edits: neighbour swaps, insertions, deletions, substitutions.
std::u16string Edited(std::mt19937& gen, std::u16string b, const std::u16string& alphabet,
                      std::size_t edits) {
  for (; edits > 0; --edits) {
    const std::size_t at = b.empty() ? 0 : gen() % b.size();
    switch (gen() % 4) {
      case 0:
        if (at + 1 < b.size()) std::swap(b[at], b[at + 1]);
        break;
      case 1: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), alphabet[gen() % alphabet.size()]); break;
      case 2:
        if (!b.empty()) b.erase(at, 1);
        break;
      default:
        if (!b.empty()) b[at] = alphabet[gen() % alphabet.size()];
    }
  }
  return b;
}

// Pairs of every kind: unrelated, edited copies, and long names around the 64 units of the
// bit-parallel form, with common beginnings and ends of various lengths.
struct PairSource {
  std::mt19937 gen;
  explicit PairSource(unsigned seed) : gen(seed) {}
  std::pair<std::u16string, std::u16string> Next(int round) {
    const std::u16string& alphabet = kAlphabets[round % 7];
    std::u16string a, b;
    switch (round % 4) {
      case 0:
        a = RandomText(gen, alphabet, gen() % 20);
        b = RandomText(gen, alphabet, gen() % 20);
        break;
      case 1:
        a = RandomText(gen, alphabet, gen() % 40);
        b = Edited(gen, a, alphabet, gen() % 8);
        break;
      case 2: {
        const std::size_t length = 56 + gen() % 20;  // 56 to 75 units
        a = RandomText(gen, alphabet, length);
        b = Edited(gen, a, alphabet, gen() % 12);
        break;
      }
      default: {
        const std::u16string head = RandomText(gen, alphabet, gen() % 10);
        const std::u16string tail = RandomText(gen, alphabet, gen() % 10);
        const std::u16string middle = RandomText(gen, alphabet, 60 + gen() % 10);
        a = head + middle + tail;
        b = head + Edited(gen, middle, alphabet, gen() % 10) + tail;
      }
    }
    if (gen() % 2) std::swap(a, b);
    return {a, b};
  }
};

TEST(NameDistance, BitParallelEqualsTheTable) {
  PairSource source(101);
  std::vector<std::size_t> row, tableRow;
  for (int round = 0; round < 60000; ++round) {
    const auto [a, b] = source.Next(round);
    const std::size_t expected = NameEditDistanceByTable(a, b, tableRow);
    ASSERT_EQ(NameEditDistance(a, b, row), expected) << "round " << round;
    ASSERT_EQ(NameEditDistance(b, a, row), expected) << "round " << round;
  }
}

// The worked cases of the swap rule and of the 64-unit edge.
TEST(NameDistance, WorkedCases) {
  const struct {
    std::u16string a, b;
  } cases[] = {
      {u"ab", u"ba"},        {u"abc", u"bca"},       {u"abab", u"baba"},
      {u"xab", u"xba"},      {u"xy", u"xzyx"},       {u"abcdef", u"badcfe"},
      {u"", u"abc"},         {u"abc", u""},          {u"Abc", u"abc"},
      {std::u16string(64, u'a'), std::u16string(64, u'b')},
      {std::u16string(64, u'a') + u"b", u"b" + std::u16string(64, u'a')},
      {std::u16string(65, u'a'), std::u16string(63, u'b')},
      {u"\xd83d\xde00x", u"x\xd83d\xde00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameEditDistance(c.a, c.b), NameEditDistanceByTable(c.a, c.b));
    EXPECT_EQ(NameEditDistance(c.b, c.a), NameEditDistanceByTable(c.a, c.b));
  }
  EXPECT_EQ(NameEditDistance(u"ab", u"ba"), 1u);
  EXPECT_EQ(NameEditDistance(u"abcdef", u"badcfe"), 3u);  // one edit per swapped pair
  EXPECT_EQ(NameEditDistance(std::u16string(64, u'a'), std::u16string(64, u'b')), 64u);
}

// The bounded form gives the distance when it is within the bound and a larger value otherwise.
TEST(NameDistance, WithinEqualsTheTableUpToTheBound) {
  PairSource source(202);
  std::vector<std::size_t> row;
  for (int round = 0; round < 40000; ++round) {
    const auto [a, b] = source.Next(round);
    const std::size_t exact = NameEditDistanceByTable(a, b);
    const std::size_t most = source.gen() % 16;
    const std::size_t bounded = NameEditDistanceWithin(a, b, most, row);
    if (exact <= most)
      ASSERT_EQ(bounded, exact) << "round " << round;
    else
      ASSERT_GT(bounded, most) << "round " << round;
  }
}

// NameSimilarity: ASCII-only folding for equal names, the distance of the unfolded names
// otherwise.
TEST(NameDistance, SimilarityEqualsTheTableFormula) {
  PairSource source(303);
  for (int round = 0; round < 20000; ++round) {
    const auto [a, b] = source.Next(round);
    const std::size_t longer = std::max(a.size(), b.size());
    const double expected =
        SameTextAsciiFold(a, b) || longer == 0
            ? 1.0
            : 1.0 - static_cast<double>(NameEditDistanceByTable(a, b)) / static_cast<double>(longer);
    ASSERT_EQ(NameSimilarity(a, b), expected) << "round " << round;
  }
}

// The character-count filter never rules out a pair the distance keeps, at any threshold from
// 30 to 100, and does rule pairs out.
TEST(NameDistance, HistogramFilterKeepsEveryPairWithinTheDistance) {
  PairSource source(404);
  std::uint64_t kept = 0, dropped = 0;
  TNameHistogram ha, hb;
  for (int round = 0; round < 40000; ++round) {
    const auto [a, b] = source.Next(round);
    NameHistogram(a, ha);
    NameHistogram(b, hb);
    const std::size_t apart = NameHistogramDistance(ha, hb);
    const std::size_t d = NameEditDistanceByTable(a, b);
    ASSERT_LE(apart, 2 * d) << "round " << round;
    const std::size_t longer = std::max(a.size(), b.size());
    for (int percent = 30; percent <= 100; ++percent) {
      const std::ptrdiff_t most = NameMaxDistance(longer, percent / 100.0);
      if (most < 0) continue;
      const bool allow = apart <= 2 * static_cast<std::size_t>(most);
      if (d <= static_cast<std::size_t>(most)) {
        ASSERT_TRUE(allow) << "round " << round << " at " << percent;
        ++kept;
      } else if (!allow) {
        ++dropped;
      }
    }
  }
  EXPECT_GT(kept, 0u);
  EXPECT_GT(dropped, 0u);
}

// Counts saturate instead of wrapping around.
TEST(NameDistance, HistogramSaturates) {
  TNameHistogram a, b;
  NameHistogram(std::u16string(300, u'a'), a);
  NameHistogram(std::u16string(255, u'a'), b);
  EXPECT_EQ(NameHistogramDistance(a, b), 0u);
  NameHistogram(u"", b);
  EXPECT_EQ(NameHistogramDistance(a, b), 255u);
  NameHistogram(u"AbC", a);
  NameHistogram(u"abc", b);
  EXPECT_EQ(NameHistogramDistance(a, b), 0u);
}

}  // namespace
