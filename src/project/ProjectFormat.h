#pragma once
// Encodings shared by the project file and the two export formats: number and time texts,
// XML escaping, the scramble of the project text and the length-prefixed file image.
#include <cstdint>
#include <string>
#include <string_view>

// The tag that opens every project text, written unscrambled.
inline constexpr std::u16string_view ProjectTag = u"dpckd";

// Scramble values for odd and even positions of the project text. Fixed for all files:
// changing them makes every existing project unreadable.
extern const std::uint32_t ProjectScrambleOdd;
extern const std::uint32_t ProjectScrambleEven;

// The scramble value of the k-th code unit after the tag, k counted from 1.
inline char16_t ScrambleValue(std::uint64_t k) {
  return static_cast<char16_t>(k % 2 == 1 ? ProjectScrambleOdd : ProjectScrambleEven);
}

// XORs every code unit of text in place; position counts from 1. Undoes itself.
void ScrambleProjectText(std::u16string& text);

// A 32-bit float widened to double, general format with at most 15 significant digits and
// '.' as decimal separator whatever the locale: 95, 97.5, 0.970000028610229.
std::string FloatToDotText(float value);

// A FILETIME as "low,high", each half read as a signed 32-bit integer.
std::string FileTimeToPairText(std::uint64_t fileTime);

// "&", "<", ">" and the double quote as entities; everything else unchanged.
std::u16string EscapeXmlText(std::u16string_view text);

// A path for the project text: EscapeXmlText, and in addition control characters, U+FFFE,
// U+FFFF and lone surrogates (bytes of a name that is not UTF-8) as numeric character
// references, so that
// every path reads back unchanged. Ordinary names come out as EscapeXmlText gives them.
class TProjectImageBuilder;
void AppendProjectEscaped(TProjectImageBuilder& out, std::u16string_view text);

// A path for the XML export (UTF-8): EscapeXmlText, tab and line breaks as character
// references, and what XML cannot hold at all (other control characters, lone surrogates)
// as U+FFFD, so the file stays well-formed.
void AppendExportEscaped(std::string& out, std::u16string_view text);

// Appends the UTF-8 form of text to out. Lone surrogates become U+FFFD.
void AppendUtf8(std::string& out, std::u16string_view text);
std::string ToUtf8(std::u16string_view text);

// Strict UTF-8 decoding (no overlong forms, no encoded surrogates, nothing above U+10FFFF).
// Returns false and the byte offset of the first bad sequence on failure.
bool DecodeUtf8Strict(std::string_view bytes, std::u16string& out, std::size_t& badOffset);

// ASCII text widened to UTF-16.
std::u16string AsciiToU16(std::string_view ascii);

// Builds the file image of a project while the XML text is written: every code unit is
// scrambled and UTF-8 encoded as it arrives, so the whole text is held only once, as the
// final bytes. Lone surrogates must reach it as character references (the project writer
// escapes them); a stray one is written as U+FFFD.
class TProjectImageBuilder {
public:
  TProjectImageBuilder();
  void Reserve(std::size_t bytes) { image_.reserve(bytes); }
  void Append(char16_t unit);
  void AppendAscii(std::string_view ascii) {
    for (char c : ascii) Append(static_cast<char16_t>(static_cast<unsigned char>(c)));
  }
  void Append(std::u16string_view text) {
    for (char16_t c : text) Append(c);
  }
  // Completes the length prefix and hands the image over; the builder is empty afterwards.
  std::string Finish();

private:
  void EncodeScrambled(char32_t codePoint);
  std::string image_;
  std::uint64_t position_ = 0;  // code units of the XML text so far
  char16_t pendingHigh_ = 0;    // scrambled high surrogate waiting for its low half
};

// The file image of a project: 4-byte little-endian length, then the UTF-8 of
// "dpckd" + scrambled(xml). Lone surrogates must already be written as character
// references by the caller (the project writer does that).
std::string BuildProjectImage(std::u16string_view xml);

// Undoes BuildProjectImage: checks the length, the UTF-8 and the tag and returns the plain
// XML text. On failure returns false with a sentence saying what is wrong.
bool DecodeProjectImage(std::string_view image, std::u16string& xml, std::u16string& problem);
