#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/NameSimilarity.h"

namespace {

struct NameCase {
  std::u16string x, y;
  std::size_t distance;
};

// Distance and similarity = 1 - distance / longer length for each pair, both ways round.
TEST(NameSimilarity, WorkedValues) {
  const NameCase cases[] = {
      {u"ab", u"ba", 1},
      {u"holiday.jpg", u"holliday.jpg", 1},
      {u"report2019.doc", u"report2020.doc", 2},
      {u"abc", u"abcd", 1},
      {u"kitten", u"kitchen", 2},
      {u"abcdef", u"abdcef", 1},
      {u"ca", u"abc", 3},
  };
  std::vector<std::size_t> row;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.x.begin(), c.x.end()) + " / " + std::string(c.y.begin(), c.y.end()));
    const double longer = static_cast<double>(std::max(c.x.size(), c.y.size()));
    EXPECT_EQ(NameEditDistance(c.x, c.y), c.distance);
    EXPECT_EQ(NameEditDistance(c.y, c.x, row), c.distance);
    EXPECT_EQ(NameSimilarity(c.x, c.y), 1.0 - static_cast<double>(c.distance) / longer);
  }
  EXPECT_NEAR(NameSimilarity(u"holiday.jpg", u"holliday.jpg"), 0.9167, 5e-5);
  EXPECT_NEAR(NameSimilarity(u"report2019.doc", u"report2020.doc"), 0.8571, 5e-5);
  EXPECT_NEAR(NameSimilarity(u"kitten", u"kitchen"), 0.7143, 5e-5);
  EXPECT_NEAR(NameSimilarity(u"abcdef", u"abdcef"), 0.8333, 5e-5);
  EXPECT_EQ(NameSimilarity(u"ca", u"abc"), 0.0);
}

TEST(NameSimilarity, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(NameSimilarity(u"", u""), 1.0);
  EXPECT_EQ(NameSimilarity(u"Photo.JPG", u"photo.jpg"), 1.0);
  // Non-ASCII letters are compared exactly: one edit per letter that differs in case.
  EXPECT_EQ(NameEditDistance(u"\u00c4pfel\u00d6l", u"\u00e4pfel\u00f6l"), 2u);
  EXPECT_EQ(NameSimilarity(u"\u00c4b", u"\u00e4b"), 0.5);
  // Code units, not code points: a surrogate pair is two units.
  EXPECT_EQ(NameEditDistance(u"a\U0001F600", u"a\U0001F601"), 1u);
  EXPECT_EQ(NameEditDistance(u"", u"abc"), 3u);
}

TEST(NameSimilarity, OneEditInTwentyUnitsReachesNinetyFivePercent) {
  const std::u16string a = u"abcdefghijklmnopqrst";  // 20 units
  std::u16string b = a;
  b[10] = u'X';
  EXPECT_GE(NameSimilarity(a, b), 95 / 100.0);
  const std::u16string c = a.substr(0, 19);
  std::u16string d = c;
  d[5] = u'X';
  EXPECT_LT(NameSimilarity(c, d), 95 / 100.0);
}

TEST(NameSimilarity, LongNamesAndReusedRow) {
  std::u16string a(5000, u'x'), b(5000, u'x');
  a[100] = u'a';
  b[4900] = u'b';
  std::vector<std::size_t> row;
  EXPECT_EQ(NameEditDistance(a, b, row), 2u);
  const std::size_t grown = row.size();
  EXPECT_GE(grown, 4801u);
  EXPECT_EQ(NameEditDistance(u"ab", u"ba", row), 1u);  // a larger row left over does no harm
  EXPECT_EQ(row.size(), grown);
  EXPECT_EQ(NameEditDistance(std::u16string(3000, u'a'), std::u16string(2000, u'b'), row), 3000u);
}

}  // namespace
