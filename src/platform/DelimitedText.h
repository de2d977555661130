#pragma once
// Splitting and joining of delimited text with the usual string-list quoting: items are
// separated by one delimiter only (blanks belong to the items); an item that starts with a
// double quote runs to the closing quote, a doubled quote inside standing for one.
//   SplitDelimitedText(u"*.tmp|\"a|b\"|my copy", u'|')  ->  {"*.tmp", "a|b", "my copy"}
//   SplitDelimitedText(u"a|", u'|')                      ->  {"a", ""}
//   SplitDelimitedText(u"", u'|')                        ->  {}
#include <string>
#include <string_view>
#include <vector>

std::vector<std::u16string> SplitDelimitedText(std::u16string_view text, char16_t delimiter);
// Joins items, quoting those that hold the delimiter or a quote, or begin with a quote.
std::u16string JoinDelimitedText(const std::vector<std::u16string>& items, char16_t delimiter);
