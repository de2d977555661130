/*
 * Converts between byte strings and UTF-16 so that any byte sequence survives a round trip.
 * ValidSequence checks and decodes one UTF-8 sequence. DecodePathInto uses it and turns each byte
 * it rejects into a lone surrogate. EncodePathInto undoes that and re-encodes everything else
 * through AppendUtf8. The remaining helpers append single code points or add a trailing delimiter.
 */
#include "platform/PathCodec.h"

#include <cstdint>

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one
// (overlong forms, surrogates and code points above U+10FFFF are invalid).
std::size_t ValidSequence(std::string_view s, std::size_t i, char32_t& cp) {
  // b reads the byte at offset k from i as unsigned, so tests against 0x80 and above work whether
  // char is signed or not. It does no bounds check, so every use past offset 0 comes after a
  // passing cont, and callers must pass i < s.size().
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  const std::size_t left = s.size() - i;
  // cont is false past the end of s, so a sequence cut off by the end yields 0 instead of reading
  // beyond it.
  const auto cont = [&](std::size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  // 0xC0 and 0xC1 are left out because they can only start overlong forms of ASCII; C1 BF would
  // decode to U+007F.
  if (c >= 0xC2 && c <= 0xDF) {
    if (!cont(1)) return 0;
    cp = (char32_t(c & 0x1F) << 6) | (b(1) & 0x3F);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    // E0 9F BF would give U+07FF, which already fits in two bytes.
    if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    // ED A0 80 would give U+D800, a UTF-16 surrogate that is not a code point of its own.
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    cp = (char32_t(c & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    // F0 8F BF BF would give U+FFFF, which fits in three bytes.
    if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
    // F4 90 80 80 would give U+110000; lead bytes F5..FF reach the final return 0.
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
    cp = (char32_t(c & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
         (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    return 4;
  }
  return 0;
}

}  // namespace

std::size_t Utf8Length(std::string_view s, std::size_t i) {
  char32_t cp = 0;
  return ValidSequence(s, i, cp);
}

// Picks the shortest form by range. For U+00E9 (below 0x800) this gives 0xC0|(0xE9>>6) = C3, then
// 0x80|(0xE9&0x3F) = A9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // U+1F600 becomes 0xF600 here, then high 0xD800+(0xF600>>10) = D83D and low
    // 0xDC00+(0xF600&0x3FF) = DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}


// Appends to out without clearing it, so callers can build one string from several parts.
void DecodePathInto(std::string_view bytes, std::u16string& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Checking here also means only bytes 0x80..0xFF are ever escaped, so escapes stay in
    // U+DC80..U+DCFF.
    if (c < 0x80) {  // ASCII fast path
      out.push_back(c);
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t n = ValidSequence(bytes, i, cp);
    if (n == 0) {
      // Only the lead byte is escaped and the next byte is examined afresh. C3 28 gives U+DCC3 and
      // then '(', so a valid character after a broken one is kept.
      out.push_back(static_cast<char16_t>(0xDC00 | c));  // escape one byte, resync at the next
      ++i;
      continue;
    }
    // Same split as AppendUtf16. Using | instead of + gives the same units because cp-0x10000 is
    // at most 0xFFFFF, so cp>>10 fits in ten bits.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
}

std::u16string DecodePath(std::string_view bytes) {
  std::u16string out;
  // A sequence of n bytes yields at most n UTF-16 units (four bytes give two), so this reserve is
  // always enough.
  out.reserve(bytes.size());
  DecodePathInto(bytes, out);
  return out;
}

void EncodePathInto(std::u16string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      AppendUtf8(out, CombineSurrogates(u, text[i + 1]));
      ++i;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out.push_back(static_cast<char>(u & 0xFF));  // an escaped byte
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Covers lone high surrogates and low surrogates outside the escape range, such as D800 or
      // DC00 standing alone.
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
}

std::string EncodePath(std::u16string_view text) {
  std::string out;
  // Each unit yields at least one byte, so this is a lower bound for the final size.
  out.reserve(text.size());
  EncodePathInto(text, out);
  return out;
}

// "a" gives "a/", "a/" is returned as it is, and "" stays "" rather than becoming the root "/".
std::u16string IncludeTrailingPathDelimiter(std::u16string_view path) {
  std::u16string out(path);
  if (!out.empty() && out.back() != PathDelim) out.push_back(PathDelim);
  return out;
}
