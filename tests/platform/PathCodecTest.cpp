/*
 * Checks the conversion between raw path bytes and UTF-16 text. Valid UTF-8 decodes as usual. Each
 * byte that is not part of a valid sequence becomes U+DC00 plus that byte, so EncodePath gives
 * back the exact original bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/PathCodec.h"

TEST(PathCodec, DecodesValidUtf8AndEscapesInvalidBytes) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"plain.txt", u"plain.txt"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},          // surrogate pair
      {"a\xFF" "b", u"a\xDCFF" "b"},                   // invalid byte
      {"\xC3", u"\xDCC3"},                             // truncated sequence
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                   // overlong '/'
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},         // encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // above U+10FFFF
      {"\xE9t\xE9", u"\xDCE9t\xDCE9"},                 // Latin-1 name
  };
  // Each case is checked in both directions, so these inputs must map one to one.
  for (const Case& c : cases) {
    EXPECT_EQ(DecodePath(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(EncodePath(c.text), c.bytes) << c.bytes;
  }
}

TEST(PathCodec, EveryByteStringRoundTrips) {
  // All one- and two-byte strings, and three-byte strings over the interesting lead bytes.
  for (int a = 1; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      std::string s{static_cast<char>(a), static_cast<char>(b)};
      // A zero second byte is dropped because paths hold no NUL, so this pair loop also covers
      // every one-byte string.
      if (b == 0) s.resize(1);
      ASSERT_EQ(EncodePath(DecodePath(s)), s);
    }
  }
  // Lead bytes sit at the edges of the three- and four-byte ranges. The third byte runs from just
  // below 0x80 to just above 0xBF. The trailing 'x' ends any sequence that is still open.
  for (int a : {0xE0, 0xED, 0xEF, 0xF0, 0xF4})
    for (int b = 0x80; b < 0xC0; ++b)
      for (int c = 0x70; c < 0xC8; ++c) {
        const std::string s{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), 'x'};
        ASSERT_EQ(EncodePath(DecodePath(s)), s);
      }
}

// Surrogates that DecodePath never produces have no byte to restore, so they become the three
// UTF-8 bytes of the replacement character. U+DC7F falls outside the escape range because bytes
// below 0x80 are always valid UTF-8 and are never escaped.
TEST(PathCodec, UnpairedSurrogatesOutsideTheEscapeRangeEncodeAsReplacement) {
  EXPECT_EQ(EncodePath(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(EncodePath(u"\xDC7F"), "\xEF\xBF\xBD");
}

TEST(PathCodec, TrailingDelimiter) {
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/a"), u"/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/a/"), u"/a/");
  // An empty path stays empty and does not become the root.
  EXPECT_EQ(IncludeTrailingPathDelimiter(u""), u"");
}
