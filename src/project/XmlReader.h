#pragma once
// A small, strict, streaming XML reader for the files this program writes. It knows the
// declaration, start, end and empty-element tags with attributes, character data and the
// entity and character references; comments, processing instructions other than the
// declaration, CDATA sections and document types are refused. No recursion: nesting is
// the caller's business, the reader only checks that every end tag matches its start tag.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// A piece of the input as it may appear in a message: control characters as '?', and cut
// to a readable length.
std::u16string ShortForMessage(std::u16string_view text);

enum class TXmlTokenKind { StartTag, EndTag, Text, End };

struct TXmlAttribute {
  std::u16string_view Name;
  std::u16string Value;  // references resolved
};

class TXmlReader {
public:
  explicit TXmlReader(std::u16string_view text);

  // Reads the next token. False on a syntax error (see Error and ErrorOffset); at the end of
  // the text it returns true once with Kind End.
  bool Next();

  TXmlTokenKind Kind = TXmlTokenKind::End;
  std::u16string_view Name;  // of a start or end tag
  // An empty-element tag comes as a start tag with SelfClosing set, followed by its end tag.
  bool SelfClosing = false;
  std::vector<TXmlAttribute> Attributes;  // of the last start tag; the buffers are reused
  std::size_t AttributeCount = 0;
  std::u16string Text;                    // character data, references resolved

  std::u16string Error;
  std::size_t ErrorOffset = 0;  // code unit offset in the text
  std::size_t Depth() const { return open_.size(); }

private:
  bool Fail(std::u16string message);
  bool ReadDeclaration();
  bool ReadStartTag();
  bool ReadEndTag();
  bool ReadText();
  bool ReadName(std::u16string_view& name);
  bool IsRepeatedAttribute(std::u16string_view name);
  bool ReadReference(std::u16string& out);
  void SkipSpace();

  std::u16string_view text_;
  std::size_t pos_ = 0;
  bool started_ = false;
  bool rootSeen_ = false;
  bool pendingEnd_ = false;
  std::vector<std::u16string_view> open_;
  // Names of the current tag's attributes, for the repeat check once a tag has many of them
  // (a few are compared one by one).
  std::unordered_set<std::u16string_view> names_;
};
