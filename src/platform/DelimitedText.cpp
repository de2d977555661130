/*
 * Splits a delimited string into items and joins items back into one. Split reads an item that
 * begins with a double quote up to its closing quote. Join adds quotes only where Split would
 * otherwise cut the item or strip its quote.
 */
#include "platform/DelimitedText.h"

namespace {
constexpr char16_t kQuote = u'"';
}

std::vector<std::u16string> SplitDelimitedText(std::u16string_view text, char16_t delimiter) {
  std::vector<std::u16string> items;
  std::size_t p = 0;
  const std::size_t n = text.size();
  while (p < n) {
    std::u16string item;
    // Text after the closing quote does not join the item: "\"a\"b|c" splits into {"a", "b", "c"}.
    if (text[p] == kQuote) {
      // Quoted: up to the closing quote (or the end of the text); "" is one quote.
      ++p;
      while (p < n) {
        if (text[p] == kQuote) {
          if (p + 1 < n && text[p + 1] == kQuote) {
            item.push_back(kQuote);
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item.push_back(text[p++]);
      }
    } else {
      const std::size_t start = p;
      while (p < n && text[p] != delimiter) ++p;
      item.assign(text.substr(start, p - start));
    }
    items.push_back(std::move(item));
    // A leading delimiter gives an empty first item: "|a" -> {"", "a"}.
    if (p < n && text[p] == delimiter) {
      ++p;
      if (p == n) items.emplace_back();  // a trailing delimiter ends with an empty item
    }
  }
  return items;
}

std::u16string JoinDelimitedText(const std::vector<std::u16string>& items, char16_t delimiter) {
  std::u16string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(delimiter);
    const std::u16string& s = items[i];
    // Split keeps a quote inside an unquoted item literally, so only a leading quote needs
    // quoting.
    const bool quote = (!s.empty() && s.front() == kQuote) ||
                       s.find(delimiter) != std::u16string::npos;
    if (!quote) {
      out += s;
      continue;
    }
    out.push_back(kQuote);
    for (char16_t c : s) {
      if (c == kQuote) out.push_back(kQuote);
      out.push_back(c);
    }
    out.push_back(kQuote);
  }
  return out;
}
