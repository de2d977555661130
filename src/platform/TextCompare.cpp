#include "platform/TextCompare.h"

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <langinfo.h>
#include <locale.h>
#include <vector>
#include <wchar.h>
#include <wctype.h>

namespace {

// The user's LC_CTYPE and LC_COLLATE, made once. C.UTF-8 when the named locale is missing,
// so Unicode letters still fold. `collate` is false where collation is code point order.
struct UserLocale {
  locale_t loc = static_cast<locale_t>(0);
  bool collate = false;
  UserLocale() {
    // Names are Unicode whatever the locale's character set, so case folding always uses
    // Unicode tables: C.UTF-8's when the user's LC_CTYPE is not a UTF-8 one (C, POSIX, ...).
    loc = newlocale(LC_CTYPE_MASK | LC_COLLATE_MASK, "", static_cast<locale_t>(0));
    if (loc) {
      const char* codeset = nl_langinfo_l(CODESET, loc);
      if (!codeset || std::strcmp(codeset, "UTF-8") != 0) {
        if (locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", loc)) loc = utf8;
      }
    }
    if (!loc) loc = newlocale(LC_CTYPE_MASK | LC_COLLATE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    const char* name = nullptr;
    for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
      const char* v = std::getenv(var);
      if (v && *v) {
        name = v;
        break;
      }
    }
    collate = loc && name && std::strcmp(name, "C") != 0 && std::strcmp(name, "POSIX") != 0 &&
              std::strncmp(name, "C.", 2) != 0;
  }
  ~UserLocale() {
    if (loc) freelocale(loc);
  }
};

const UserLocale& User() {
  static const UserLocale instance;
  return instance;
}

// Reads the code point at s[i] and advances i; lone surrogates stand for themselves.
char32_t NextCodePoint(std::u16string_view s, std::size_t& i) {
  const char16_t u = s[i++];
  if (u >= 0xD800 && u <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF)
    return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i++]) - 0xDC00);
  return u;
}

char32_t Fold(char32_t c) {
  if (c < 0x80) return c >= U'A' && c <= U'Z' ? c + 32 : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const UserLocale& u = User();
  if (!u.loc) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), u.loc));
}

void AppendUtf16(char32_t c, std::u16string& out) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

std::wstring FoldedWide(std::u16string_view s) {
  std::wstring w;
  w.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) w.push_back(static_cast<wchar_t>(Fold(NextCodePoint(s, i))));
  return w;
}

// Length of the common prefix of identical code units, never ending inside a surrogate pair
// (identical units fold identically, so folding can start after them).
std::size_t SamePrefix(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  if (i > 0 && a[i - 1] >= 0xD800 && a[i - 1] <= 0xDBFF) --i;
  return i;
}

}  // namespace

std::u16string AsciiLowerCase(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = AsciiLower(c);
  return out;
}

bool SameTextAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

int CompareTextAscii(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = AsciiLower(a[i]), y = AsciiLower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool StartsTextAscii(std::u16string_view prefix, std::u16string_view text) {
  return prefix.size() <= text.size() && SameTextAscii(prefix, text.substr(0, prefix.size()));
}

int CompareTextLocale(std::u16string_view a, std::u16string_view b) {
  const UserLocale& u = User();
  if (u.collate) {
    const std::wstring x = FoldedWide(a), y = FoldedWide(b);
    const int r = wcscoll_l(x.c_str(), y.c_str(), u.loc);
    if (r != 0) return r < 0 ? -1 : 1;
    const int c = x.compare(y);  // collation ties are broken by code points
    return c == 0 ? 0 : (c < 0 ? -1 : 1);
  }
  // Code point order of the folded texts, without allocating.
  std::size_t i = SamePrefix(a, b), j = i;
  while (i < a.size() && j < b.size()) {
    const char32_t x = Fold(NextCodePoint(a, i)), y = Fold(NextCodePoint(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool SameTextLocale(std::u16string_view a, std::u16string_view b) {
  std::size_t i = SamePrefix(a, b), j = i;
  while (i < a.size() && j < b.size())
    if (Fold(NextCodePoint(a, i)) != Fold(NextCodePoint(b, j))) return false;
  return i == a.size() && j == b.size();
}

bool StartsTextLocale(std::u16string_view prefix, std::u16string_view text) {
  std::size_t i = SamePrefix(prefix, text), j = i;
  while (i < prefix.size()) {
    if (j >= text.size()) return false;
    if (Fold(NextCodePoint(prefix, i)) != Fold(NextCodePoint(text, j))) return false;
  }
  return true;
}

std::u16string LowerCaseLocale(std::u16string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) AppendUtf16(Fold(NextCodePoint(s, i)), out);
  return out;
}

bool MatchesMask(std::u16string_view text, std::u16string_view mask) {
  // Greedy match with one back-tracking point (the last star): O(len(text) * len(mask)).
  std::vector<char32_t> t, m;
  t.reserve(text.size());
  m.reserve(mask.size());
  for (std::size_t i = 0; i < text.size();) t.push_back(Fold(NextCodePoint(text, i)));
  for (std::size_t i = 0; i < mask.size();) m.push_back(Fold(NextCodePoint(mask, i)));
  std::size_t ti = 0, mi = 0, starM = std::string::npos, starT = 0;
  while (ti < t.size()) {
    if (mi < m.size() && (m[mi] == U'?' || m[mi] == t[ti])) {
      ++ti;
      ++mi;
    } else if (mi < m.size() && m[mi] == U'*') {
      starM = mi++;
      starT = ti;
    } else if (starM != std::string::npos) {
      mi = starM + 1;
      ti = ++starT;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == U'*') ++mi;
  return mi == m.size();
}

std::u16string TrimText(std::u16string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return std::u16string(s.substr(b, e - b));
}
