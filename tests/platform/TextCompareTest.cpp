/*
 * Tests text helpers in two case-folding families. The Ascii functions fold only A to Z. The
 * Locale functions fold the case of all letters, including characters outside the BMP, while
 * escaped path bytes compare as themselves. The file also covers mask matching and trimming.
 */
#include <gtest/gtest.h>

#include "platform/TextCompare.h"

TEST(TextCompare, AsciiFoldingTouchesOnlyAToZ) {
  EXPECT_TRUE(SameTextAscii(u"ReadMe.TXT", u"readme.txt"));
  EXPECT_FALSE(SameTextAscii(u"\u00C9t\u00E9", u"\u00E9t\u00E9"));  // É is not folded
  EXPECT_EQ(AsciiLowerCase(u"AbC\u00C9"), u"abc\u00C9");
  // Order follows case-folded characters, and when one text is a prefix of the other, the shorter
  // sorts first.
  EXPECT_LT(CompareTextAscii(u"abc", u"ABD"), 0);
  EXPECT_GT(CompareTextAscii(u"abcd", u"ABC"), 0);
  // The first argument is the prefix and the second the text.
  EXPECT_TRUE(StartsTextAscii(u"/HOME/", u"/home/me"));
}

TEST(TextCompare, LocaleFoldingIgnoresCaseOfAllLetters) {
  EXPECT_EQ(CompareTextLocale(u"\u00C9T\u00C9", u"\u00E9t\u00E9"), 0);
  EXPECT_TRUE(SameTextLocale(u"Stra\u00DFE", u"stra\u00DFe"));
  // In raw code units 'B' (0x42) would sort before 'a' (0x61). Folding makes "apple" sort first.
  EXPECT_LT(CompareTextLocale(u"apple", u"Banana"), 0);  // case does not put B before a
  EXPECT_GT(CompareTextLocale(u"b", u"A"), 0);
  EXPECT_LT(CompareTextLocale(u"ab", u"AbC"), 0);
  EXPECT_TRUE(StartsTextLocale(u"/Home/\u00C9", u"/home/\u00E9/x"));
  // A prefix longer than the text never matches, and an empty prefix always does.
  EXPECT_FALSE(StartsTextLocale(u"/home/me/x", u"/home/me"));
  EXPECT_TRUE(StartsTextLocale(u"", u"x"));
  // Escaped bytes of non-UTF-8 names compare as themselves.
  EXPECT_NE(CompareTextLocale(u"\xDCE9", u"\xDCC9"), 0);
  // Characters outside the BMP are lowered through their surrogate pair.
  EXPECT_EQ(LowerCaseLocale(u"\u00C9A\U00010400"), u"\u00E9a\U00010428");
  // Letters outside the BMP: the two halves of a pair fold together.
  EXPECT_EQ(CompareTextLocale(u"x\U00010400", u"x\U00010428"), 0);
  EXPECT_TRUE(SameTextLocale(u"\U00010400y", u"\U00010428Y"));
  EXPECT_TRUE(StartsTextLocale(u"\U00010400", u"\U00010428z"));
}

// '*' matches any run of characters including none, and '?' exactly one. An empty mask matches
// only an empty text. Matching folds case beyond ASCII, as the É case shows.
TEST(TextCompare, MasksMatchCaseInsensitively) {
  struct Case {
    const char16_t* text;
    const char16_t* mask;
    bool match;
  };
  const Case cases[] = {
      {u"photo.JPG", u"*.jpg", true},  {u"photo.jpeg", u"*.jpg", false},
      {u"a.b.c", u"*.c", true},        {u"abc", u"a?c", true},
      {u"ac", u"a?c", false},          {u"", u"*", true},
      {u"x", u"", false},              {u"", u"", true},
      {u"aaab", u"*a*b", true},        {u"aaa", u"*a*b", false},
      {u"/home/Backup/", u"*backup*", true},
      {u"\u00C9t\u00E9", u"\u00E9*", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesMask(c.text, c.mask), c.match) << (c.mask ? "mask" : "");
}

TEST(TextCompare, TrimRemovesBlanksAndControls) {
  // Blanks and control characters go only at the ends. Inner blanks and separators such as '|'
  // stay.
  EXPECT_EQ(TrimText(u"  \t*.tmp|*.bak \r\n"), u"*.tmp|*.bak");
  EXPECT_EQ(TrimText(u"   "), u"");
  EXPECT_EQ(TrimText(u"my copy"), u"my copy");
}
