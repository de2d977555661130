#pragma once
// Lossless conversion between Linux file names (bytes) and the UTF-16 text the program keeps
// in memory. Valid UTF-8 decodes as usual; every byte of an invalid sequence becomes a lone
// surrogate U+DC80..U+DCFF, and encoding turns such a surrogate back into the same byte, so
// EncodePath(DecodePath(b)) == b for every byte string b.
#include <string>
#include <string_view>

// The folder separator of paths.
inline constexpr char16_t PathDelim = u'/';

// Decodes bytes (a file name, a path, or any UTF-8 text) into UTF-16.
std::u16string DecodePath(std::string_view bytes);
// Appends the decoded bytes to out (reuses out's capacity: no allocation once it is big enough).
void DecodePathInto(std::string_view bytes, std::u16string& out);

// Encodes UTF-16 into bytes. Lone surrogates U+DC80..U+DCFF give back their escaped byte; any
// other unpaired surrogate (text that never came from a file name) becomes U+FFFD.
std::string EncodePath(std::u16string_view text);
void EncodePathInto(std::u16string_view text, std::string& out);

// Plain UTF-8 <-> UTF-16 for text that is not a file name (same rules, same results).
inline std::u16string Utf8ToUtf16(std::string_view bytes) { return DecodePath(bytes); }
inline std::string Utf16ToUtf8(std::u16string_view text) { return EncodePath(text); }

// Code-point helpers shared by the text formats.
inline constexpr bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline constexpr bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
inline constexpr char32_t CombineSurrogates(char16_t high, char16_t low) {
  return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
}
// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one
// (overlong forms, surrogates, code points above U+10FFFF, or cut off by the end).
std::size_t Utf8Length(std::string_view s, std::size_t i);
// Appends one code point as UTF-8 / as UTF-16.
void AppendUtf8(std::string& out, char32_t cp);
void AppendUtf16(std::u16string& out, char32_t cp);

// Returns the path with a trailing PathDelim (unchanged when it has one or is empty).
std::u16string IncludeTrailingPathDelimiter(std::u16string_view path);
