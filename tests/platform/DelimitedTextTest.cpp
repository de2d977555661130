#include <gtest/gtest.h>

#include <vector>

#include "platform/DelimitedText.h"

TEST(DelimitedText, SplitsLikeAStrictStringList) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> items;
  };
  const Case cases[] = {
      {u"", {}},
      {u"*.tmp|*.bak", {u"*.tmp", u"*.bak"}},
      {u"my copy|backup", {u"my copy", u"backup"}},
      {u" a | b ", {u" a ", u" b "}},
      {u"a|", {u"a", u""}},
      {u"|a", {u"", u"a"}},
      {u"a||b", {u"a", u"", u"b"}},
      {u"\"a|b\"|c", {u"a|b", u"c"}},
      {u"\"say \"\"hi\"\"\"", {u"say \"hi\""}},
      {u"\"open|end", {u"open|end"}},        // unterminated quote runs to the end
      {u"\"a\"b|c", {u"a", u"b", u"c"}},     // text after a closing quote is a new item
      {u"x\"y|z", {u"x\"y", u"z"}},          // a quote inside an item is plain
  };
  for (const Case& c : cases) EXPECT_EQ(SplitDelimitedText(c.text, u'|'), c.items);
}

TEST(DelimitedText, JoinRoundTrips) {
  const std::vector<std::u16string> items = {u"plain", u"with|bar", u"\"quoted", u"", u"sp ace"};
  EXPECT_EQ(SplitDelimitedText(JoinDelimitedText(items, u'|'), u'|'), items);
}
