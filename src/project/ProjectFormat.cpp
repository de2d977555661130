/*
 * Turns a project's XML text into the length-prefixed, scrambled UTF-8 file image and back, and
 * supplies the UTF-8 conversion, number texts and XML escaping that the project file and the
 * exports share. TProjectImageBuilder is fed code units one at a time, for paths through
 * AppendProjectEscaped, XORs each with ScrambleValue of its position, encodes it at once and
 * patches the length in Finish. DecodeProjectImage checks the length, the UTF-8 and the tag, then
 * runs ScrambleProjectText over the rest, which undoes the scramble because XOR is its own
 * inverse. Both sides count positions from 1, starting after the tag, so the tag itself stays
 * readable.
 */
#include "project/ProjectFormat.h"

#include "platform/PathCodec.h"

#include <charconv>
#include <cstring>

// Both below 0x80, so ASCII stays ASCII and the file is no larger than plain UTF-8.
const std::uint32_t ProjectScrambleOdd = 0x35;
const std::uint32_t ProjectScrambleEven = 0x6C;

namespace {

// Appends the code point that starts at text[i] as UTF-8 (a lone surrogate as U+FFFD) and
// returns the index of its last code unit.
std::size_t AppendCodePointAt(std::string& out, std::u16string_view text, std::size_t i) {
  const char16_t c = text[i];
  // A high surrogate at the very end, or one followed by anything but a low half, falls through to
  // U+FFFD below; only that one unit is consumed, and the next unit is then read on its own.
  if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
    AppendUtf8(out, CombineSurrogates(c, text[i + 1]));
    return i + 1;
  }
  AppendUtf8(out, IsHighSurrogate(c) || IsLowSurrogate(c) ? char32_t(0xFFFD) : char32_t(c));
  return i;
}

// Overwrites the four placeholder bytes at the start of the image, least significant byte first;
// image must already hold at least four bytes.
void PutLength(std::string& image, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) image[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
}

}  // namespace

void ScrambleProjectText(std::u16string& text) {
  // i + 1 because the first unit after the tag is position 1 (odd), matching the builder's
  // ++position_.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] ^= ScrambleValue(i + 1);
}

std::string FloatToDotText(float value) {
  char buf[64];
  // Uses 15 significant digits of the widened double; to_chars ignores the locale, and 64 bytes
  // hold any such text with its exponent.
  const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value),
                                 std::chars_format::general, 15);
  return std::string(buf, res.ptr);
}

std::string FileTimeToPairText(std::uint64_t fileTime) {
  // Example: 0x00000001FFFFFFFF gives low -1 and high 1, so the text is "-1,1".
  const auto low = static_cast<std::int32_t>(static_cast<std::uint32_t>(fileTime));
  const auto high = static_cast<std::int32_t>(static_cast<std::uint32_t>(fileTime >> 32));
  return std::to_string(low) + ',' + std::to_string(high);
}

void AppendUtf8(std::string& out, std::u16string_view text) {
  // AppendCodePointAt returns the index of the last unit it used, so the loop's ++i steps past a
  // whole surrogate pair.
  for (std::size_t i = 0; i < text.size(); ++i) i = AppendCodePointAt(out, text, i);
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendUtf8(out, text);
  return out;
}

// Appends to out without clearing it. On failure out keeps what was decoded before the bad
// sequence, and badOffset is the index of that sequence's lead byte.
bool DecodeUtf8Strict(std::string_view bytes, std::u16string& out, std::size_t& badOffset) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    std::size_t len;
    char32_t cp;
    char32_t min;
    // The lead byte fixes the sequence length and the smallest code point that length may carry;
    // stray continuation bytes (10xxxxxx) and bytes F8..FF fall to the else branch.
    if ((b & 0xE0) == 0xC0) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, cp = b & 0x07, min = 0x10000;
    } else {
      badOffset = i;
      return false;
    }
    if (i + len > n) {
      badOffset = i;
      return false;
    }
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) {
        badOffset = i;
        return false;
      }
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Example: C0 80 decodes to 0, below min 0x80, so the overlong form is refused; ED A0 80 is
    // U+D800 and refused as a surrogate; F4 90 80 80 is U+110000 and too large.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      badOffset = i;
      return false;
    }
    AppendUtf16(out, cp);
    i += len;
  }
  return true;
}

std::u16string AsciiToU16(std::string_view ascii) {
  std::u16string out;
  out.reserve(ascii.size());
  for (char c : ascii) out.push_back(static_cast<unsigned char>(c));
  return out;
}

TProjectImageBuilder::TProjectImageBuilder() {
  // Four zero bytes hold the place of the length until Finish; the tag goes in as plain bytes,
  // unscrambled and outside the position count.
  image_.assign(4, '\0');
  for (char16_t c : ProjectTag) image_.push_back(static_cast<char>(c));
}

void TProjectImageBuilder::EncodeScrambled(char32_t codePoint) { AppendUtf8(image_, codePoint); }

void TProjectImageBuilder::Append(char16_t unit) {
  // XOR with a value below 0x80 leaves the upper bits alone, so a scrambled high or low surrogate
  // is still one of the same kind, and pairs can be recognised after scrambling.
  const char16_t s = unit ^ ScrambleValue(++position_);
  if (pendingHigh_) {
    if (IsLowSurrogate(s)) {
      EncodeScrambled(CombineSurrogates(pendingHigh_, s));
      pendingHigh_ = 0;
      return;
    }
    // A pending high half without a low half after it becomes U+FFFD, and the current unit is then
    // handled on its own below.
    EncodeScrambled(0xFFFD);
    pendingHigh_ = 0;
  }
  if (IsHighSurrogate(s)) {
    pendingHigh_ = s;
  } else if (IsLowSurrogate(s)) {
    EncodeScrambled(0xFFFD);
  } else {
    EncodeScrambled(s);
  }
}

std::string TProjectImageBuilder::Finish() {
  if (pendingHigh_) {
    EncodeScrambled(0xFFFD);
    pendingHigh_ = 0;
  }
  // The length counts the tag and text bytes but not the four-byte prefix itself.
  PutLength(image_, static_cast<std::uint32_t>(image_.size() - 4));
  std::string out = std::move(image_);
  // Resets the builder to the state of a new one, so it can build another image.
  image_.assign(4, '\0');
  for (char16_t c : ProjectTag) image_.push_back(static_cast<char>(c));
  position_ = 0;
  return out;
}

std::string BuildProjectImage(std::u16string_view xml) {
  TProjectImageBuilder builder;
  builder.Reserve(xml.size() + 16);
  builder.Append(xml);
  return builder.Finish();
}

bool DecodeProjectImage(std::string_view image, std::u16string& xml, std::u16string& problem) {
  xml.clear();
  // A valid image holds at least the prefix plus the five tag bytes.
  if (image.size() < 4 + ProjectTag.size()) {
    problem = u"It is too short to be a project (" + AsciiToU16(std::to_string(image.size())) +
              u" bytes).";
    return false;
  }
  std::uint32_t raw = 0;
  for (int i = 0; i < 4; ++i) raw |= static_cast<std::uint32_t>(static_cast<unsigned char>(image[i])) << (8 * i);
  // Read as signed, a stored length of 0x80000000 or more is negative and refused.
  const auto n = static_cast<std::int32_t>(raw);
  if (n < 0 || static_cast<std::uint64_t>(n) != image.size() - 4) {
    problem = u"The length stored at its start (" + AsciiToU16(std::to_string(n)) +
              u" bytes) does not match the " + AsciiToU16(std::to_string(image.size() - 4)) +
              u" bytes that follow it.";
    return false;
  }
  std::u16string text;
  text.reserve(image.size() - 4);
  std::size_t bad = 0;
  if (!DecodeUtf8Strict(image.substr(4), text, bad)) {
    // bad is relative to the text after the prefix; adding 4 gives the offset in the whole file.
    problem = u"Its text is not valid UTF-8 (at byte " + AsciiToU16(std::to_string(bad + 4)) + u").";
    return false;
  }
  if (std::u16string_view(text).substr(0, ProjectTag.size()) != ProjectTag) {
    problem = u"It does not begin with the project tag \"dpckd\".";
    return false;
  }
  text.erase(0, ProjectTag.size());
  // The tag has already been cut off, so the first remaining unit is position 1, as when writing.
  ScrambleProjectText(text);
  xml = std::move(text);
  return true;
}

std::u16string EscapeXmlText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

namespace {

template <class Put>
bool PutEntity(char16_t c, Put&& put) {
  switch (c) {
    case u'&': put("&amp;"); return true;
    case u'<': put("&lt;"); return true;
    case u'>': put("&gt;"); return true;
    case u'"': put("&quot;"); return true;
    default: return false;
  }
}

void PutCharRef(TProjectImageBuilder& out, unsigned value) {
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.AppendAscii("&#");
  out.AppendAscii(std::string_view(buf, res.ptr - buf));
  out.Append(u';');
}

}  // namespace

void AppendProjectEscaped(TProjectImageBuilder& out, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (PutEntity(c, [&](const char* e) { out.AppendAscii(e); })) continue;
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
      // Example: a tab in a path becomes "&#9;"; written raw it would come back as a space, since
      // the reader turns raw blanks in attribute values into spaces.
      PutCharRef(out, c);
    } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      out.Append(c);
      out.Append(text[++i]);
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      // A lone surrogate is kept as its decimal number, which the reader turns back into that
      // single unit.
      PutCharRef(out, c);
    } else {
      out.Append(c);
    }
  }
}

void AppendExportEscaped(std::string& out, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (PutEntity(c, [&](const char* e) { out += e; })) continue;
    // Tab, LF and CR stay as references, so XML parsers, which normalize raw blanks in attribute
    // values, keep them.
    if (c == u'\t') {
      out += "&#9;";
    } else if (c == u'\n') {
      out += "&#10;";
    } else if (c == u'\r') {
      out += "&#13;";
    } else if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
      // Other control characters and these two noncharacters cannot appear in XML 1.0, even as
      // references, so they are replaced.
      AppendUtf8(out, 0xFFFD);
    } else {
      // Lone surrogates become U+FFFD here; a pair moves i past both halves.
      i = AppendCodePointAt(out, text, i);
    }
  }
}
