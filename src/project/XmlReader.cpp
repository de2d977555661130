/*
 * Implements the streaming reader. Next is its only entry point; it dispatches to ReadStartTag,
 * ReadEndTag or ReadText by the character at pos_, which only moves forward through the text.
 * open_ holds the names of the tags not yet closed, so end tags are matched against it and Depth
 * reports its size. Name, attribute names, open_ and names_ are views into the caller's text,
 * which must outlive the reader. The first failure stops everything: Fail records its message and
 * offset, and every later Next returns false.
 */
#include "project/XmlReader.h"

#include <charconv>

namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Names are limited to ASCII letters, digits and these marks; a name starting with any other
// character fails ReadName.
bool IsNameStart(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':';
}

bool IsNameChar(char16_t c) {
  return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
}

}  // namespace

std::u16string ShortForMessage(std::u16string_view text) {
  constexpr std::size_t Longest = 48;
  std::u16string shown;
  for (std::size_t i = 0; i < text.size() && i < Longest; ++i)
    shown.push_back(text[i] < 0x20 ? u'?' : text[i]);
  // Only the first 48 units are shown; a 60-unit name shows 48 units followed by "...".
  if (text.size() > Longest) shown += u"...";
  return shown;
}

TXmlReader::TXmlReader(std::u16string_view text) : text_(text) {}

bool TXmlReader::Fail(std::u16string message) {
  // Only the first failure is kept, so a later Fail further up the call chain cannot overwrite the
  // real cause; ErrorOffset is where pos_ stood at that moment.
  if (Error.empty()) {
    Error = std::move(message);
    ErrorOffset = pos_;
  }
  return false;
}

void TXmlReader::SkipSpace() {
  while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
}

bool TXmlReader::ReadName(std::u16string_view& name) {
  const std::size_t start = pos_;
  if (pos_ >= text_.size() || !IsNameStart(text_[pos_])) return Fail(u"a name was expected");
  while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
  name = text_.substr(start, pos_ - start);
  return true;
}

// Reads one reference starting at '&' and appends what it stands for. Besides the XML
// entities it accepts character references to control characters, to U+FFFE and U+FFFF and
// to single surrogate code units: the project writer uses them for names that XML could not
// otherwise carry.
bool TXmlReader::ReadReference(std::u16string& out) {
  // A reference is short: look for its ';' among the next few characters only.
  const std::size_t found = text_.substr(pos_, 14).find(u';');
  // The 14-unit window starts at '&', so ';' must come within the next 13 units. The longest
  // accepted value, "&#1114111;", needs 10, while one padded with many leading zeros is refused.
  if (found == std::u16string_view::npos) return Fail(u"an unterminated '&' reference");
  const std::size_t semi = pos_ + found;
  const std::u16string_view ref = text_.substr(pos_ + 1, semi - pos_ - 1);
  if (ref == u"amp") {
    out.push_back(u'&');
  } else if (ref == u"lt") {
    out.push_back(u'<');
  } else if (ref == u"gt") {
    out.push_back(u'>');
  } else if (ref == u"quot") {
    out.push_back(u'"');
  } else if (ref == u"apos") {
    out.push_back(u'\'');
  } else if (ref.size() >= 2 && ref[0] == u'#') {
    // Only a lowercase x marks hexadecimal; "&#X41;" is read as decimal and fails.
    const bool hex = ref[1] == u'x';
    const std::u16string_view digits = ref.substr(hex ? 2 : 1);
    std::string ascii;
    for (char16_t c : digits) {
      if (c > 0x7F) return Fail(u"a bad character reference");
      ascii.push_back(static_cast<char>(c));
    }
    unsigned long value = 0;
    const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, hex ? 16 : 10);
    // Refuses empty digits, trailing junk, overflow, zero and values above U+10FFFF. Surrogate and
    // control values pass, which the project writer relies on.
    if (ascii.empty() || res.ec != std::errc() || res.ptr != ascii.data() + ascii.size() ||
        value == 0 || value > 0x10FFFF)
      return Fail(u"a bad character reference");
    // Example: &#x1F600; leaves 0xF600 after the subtraction, giving D800 + 0x3D = D83D and DC00 +
    // 0x200 = DE00.
    if (value >= 0x10000) {
      value -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(value));
    }
  } else {
    return Fail(u"an unknown entity reference");
  }
  // pos_ moves only on success, so ErrorOffset for a bad reference points at its '&'.
  pos_ = semi + 1;
  return true;
}

namespace {

// Characters that may stand in the text as they are (references aside).
bool IsAllowedRaw(std::u16string_view text, std::size_t& i) {
  const char16_t c = text[i];
  // Below 0x20 only the three XML blanks may stand raw; other control characters must come as
  // references.
  if (c < 0x20) return c == u'\t' || c == u'\n' || c == u'\r';
  if (c == 0xFFFE || c == 0xFFFF) return false;
  if (c >= 0xD800 && c <= 0xDBFF) {
    if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // i moves to the low half, so the caller copies both units and continues after the pair.
      ++i;
      return true;
    }
    return false;
  }
  return !(c >= 0xDC00 && c <= 0xDFFF);
}

}  // namespace

bool TXmlReader::ReadDeclaration() {
  // "<?xml" followed by a blank, up to "?>".
  if (text_.substr(pos_, 5) != u"<?xml" || pos_ + 5 >= text_.size() || !IsSpace(text_[pos_ + 5]))
    return Fail(u"a bad XML declaration");
  const std::size_t end = text_.find(u"?>", pos_);
  if (end == std::u16string_view::npos) return Fail(u"an unterminated XML declaration");
  const std::u16string_view decl = text_.substr(pos_, end - pos_);
  // Only the version is checked; encoding and standalone are not looked at, since the text is
  // already UTF-16.
  if (decl.find(u"version=\"1.0\"") == std::u16string_view::npos &&
      decl.find(u"version='1.0'") == std::u16string_view::npos)
    return Fail(u"an XML declaration without version 1.0");
  pos_ = end + 2;
  return true;
}

bool TXmlReader::IsRepeatedAttribute(std::u16string_view name) {
  constexpr std::size_t FewAttributes = 16;
  // AttributeCount is the number of attributes read so far in this tag, not yet counting name.
  if (AttributeCount < FewAttributes) {
    for (std::size_t i = 0; i < AttributeCount; ++i)
      if (Attributes[i].Name == name) return true;
    return false;
  }
  // At the 17th attribute the set is rebuilt from this tag's first 16, dropping names from any
  // earlier tag; from then on each insert both checks and records.
  if (AttributeCount == FewAttributes) {
    names_.clear();
    for (std::size_t i = 0; i < AttributeCount; ++i) names_.insert(Attributes[i].Name);
  }
  return !names_.insert(name).second;
}

bool TXmlReader::ReadStartTag() {
  ++pos_;  // '<'
  // open_ is empty and a root was already seen, so this start tag would begin a second top-level
  // element.
  if (rootSeen_ && open_.empty()) return Fail(u"a second root element");
  if (!ReadName(Name)) return false;
  AttributeCount = 0;
  SelfClosing = false;
  for (;;) {
    const std::size_t before = pos_;
    SkipSpace();
    if (pos_ >= text_.size()) return Fail(u"an unterminated tag");
    if (text_[pos_] == u'>') {
      ++pos_;
      break;
    }
    if (text_[pos_] == u'/') {
      if (pos_ + 1 >= text_.size() || text_[pos_ + 1] != u'>') return Fail(u"a bad tag end");
      pos_ += 2;
      SelfClosing = true;
      break;
    }
    // Nothing was skipped after the name or the previous value, as in <a b="1"c="2">.
    if (pos_ == before) return Fail(u"a blank was expected between attributes");
    std::u16string_view attrName;
    if (!ReadName(attrName)) return false;
    if (IsRepeatedAttribute(attrName)) return Fail(u"a repeated attribute");
    SkipSpace();
    if (pos_ >= text_.size() || text_[pos_] != u'=') return Fail(u"'=' was expected after an attribute name");
    ++pos_;
    SkipSpace();
    if (pos_ >= text_.size() || (text_[pos_] != u'"' && text_[pos_] != u'\''))
      return Fail(u"a quoted attribute value was expected");
    const char16_t quote = text_[pos_++];
    // Attributes only grows; entries past AttributeCount keep their buffers for later tags, so
    // callers must read only the first AttributeCount.
    if (AttributeCount == Attributes.size()) Attributes.emplace_back();
    TXmlAttribute& attr = Attributes[AttributeCount++];
    attr.Name = attrName;
    attr.Value.clear();
    for (;;) {
      if (pos_ >= text_.size()) return Fail(u"an unterminated attribute value");
      const char16_t c = text_[pos_];
      if (c == quote) {
        ++pos_;
        break;
      }
      if (c == u'<') return Fail(u"'<' inside an attribute value");
      if (c == u'&') {
        if (!ReadReference(attr.Value)) return false;
        continue;
      }
      std::size_t i = pos_;
      if (!IsAllowedRaw(text_, i)) return Fail(u"a character that XML does not allow");
      if (i != pos_) {  // surrogate pair
        attr.Value.push_back(c);
        attr.Value.push_back(text_[i]);
      } else {
        // Raw tab, LF and CR in a value become spaces, as XML attribute normalization requires;
        // the same characters given as references are kept.
        attr.Value.push_back(IsSpace(c) ? u' ' : c);
      }
      pos_ = i + 1;
    }
  }
  Kind = TXmlTokenKind::StartTag;
  rootSeen_ = true;
  // A self-closing tag is pushed too and stays in open_ until Next hands out its end tag, so Depth
  // counts it while its start tag is current.
  open_.push_back(Name);
  pendingEnd_ = SelfClosing;
  return true;
}

bool TXmlReader::ReadEndTag() {
  pos_ += 2;  // "</"
  if (!ReadName(Name)) return false;
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != u'>') return Fail(u"'>' was expected");
  ++pos_;
  if (open_.empty() || open_.back() != Name)
    return Fail(u"the end tag </" + ShortForMessage(Name) + u"> does not match its start tag");
  open_.pop_back();
  Kind = TXmlTokenKind::EndTag;
  return true;
}

bool TXmlReader::ReadText() {
  Text.clear();
  // Blanks inside elements are kept in Text, unlike those between top-level tokens.
  while (pos_ < text_.size() && text_[pos_] != u'<') {
    const char16_t c = text_[pos_];
    if (c == u'&') {
      if (!ReadReference(Text)) return false;
      continue;
    }
    std::size_t i = pos_;
    if (!IsAllowedRaw(text_, i)) return Fail(u"a character that XML does not allow");
    Text.push_back(c);
    if (i != pos_) Text.push_back(text_[i]);
    pos_ = i + 1;
  }
  Kind = TXmlTokenKind::Text;
  return true;
}

bool TXmlReader::Next() {
  if (!Error.empty()) return false;
  if (pendingEnd_) {
    pendingEnd_ = false;
    // This is the end tag of an empty element, made up without consuming input.
    Name = open_.back();
    open_.pop_back();
    Kind = TXmlTokenKind::EndTag;
    AttributeCount = 0;
    return true;
  }
  if (!started_) {
    started_ = true;
    // A declaration is accepted only at offset 0; one after leading blanks reaches the "<?" check
    // below and is refused.
    if (text_.substr(0, 5) == u"<?xml" && !ReadDeclaration()) return false;
  }
  for (;;) {
    // Only outside the root are blanks skipped; inside it they come back as Text tokens.
    if (open_.empty()) SkipSpace();
    if (pos_ >= text_.size()) {
      if (!open_.empty()) return Fail(u"the text ends inside <" + ShortForMessage(open_.back()) + u">");
      if (!rootSeen_) return Fail(u"there is no root element");
      // Reaching here with open_ empty means every start tag was matched by an end tag.
      Kind = TXmlTokenKind::End;
      return true;
    }
    if (text_[pos_] != u'<') {
      if (open_.empty()) return Fail(u"text outside the root element");
      return ReadText();
    }
    const std::u16string_view rest = text_.substr(pos_);
    if (rest.substr(0, 2) == u"</") return ReadEndTag();
    if (rest.substr(0, 2) == u"<?" || rest.substr(0, 2) == u"<!")
      return Fail(u"comments, processing instructions and declarations are not allowed here");
    return ReadStartTag();
  }
}
