#pragma once
// Name comparisons, in the two kinds the program keeps apart:
//  - ASCII-only folding (A-Z equals a-z, nothing else) for the comparison methods;
//  - the user's locale without regard to case (LC_CTYPE folding, LC_COLLATE order) for
//    sorting and for the words of filters and exclusions.
// Paths are neither: Linux names are case-sensitive, so folder identity and folder prefixes
// compare exactly (SamePath, StartsPath).
#include <string>
#include <string_view>

// ASCII-only folding.
inline char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; }
std::u16string AsciiLowerCase(std::u16string_view s);
bool SameTextAscii(std::u16string_view a, std::u16string_view b);
int CompareTextAscii(std::u16string_view a, std::u16string_view b);
bool StartsTextAscii(std::u16string_view prefix, std::u16string_view text);

// Locale-aware, case-insensitive: <0, 0, >0. Names equal but for case compare as 0.
int CompareTextLocale(std::u16string_view a, std::u16string_view b);
bool SameTextLocale(std::u16string_view a, std::u16string_view b);
// True when text begins with prefix, ignoring case (the prefix's length of text is compared).
bool StartsTextLocale(std::u16string_view prefix, std::u16string_view text);
// Case folding of the locale (lower case), code point by code point.
std::u16string LowerCaseLocale(std::u16string_view s);

// Exact path comparison: true when `path` is `folder` or lies below it. `folder` ends with '/'
// (as every folder of the scan does); an empty folder holds nothing.
inline bool StartsPath(std::u16string_view folder, std::u16string_view path) {
  return !folder.empty() && path.starts_with(folder);
}
inline bool SamePath(std::u16string_view a, std::u16string_view b) { return a == b; }

// File-name mask match: "*" any run, "?" one character, case-insensitive (locale folding).
bool MatchesMask(std::u16string_view text, std::u16string_view mask);

// Removes leading and trailing blanks and control characters (code units up to U+0020).
std::u16string TrimText(std::u16string_view s);
