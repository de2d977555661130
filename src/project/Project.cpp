/*
 * Turns a finder's groups, file records and folder list, plus the search settings, into project
 * XML, and reads such XML back. Writing appends text to a TProjectImageBuilder, whose Finish gives
 * the file image. Reading first decodes the image to 16-bit text; TProjectParser then walks that
 * text with a TXmlReader and fills a TProjectContent. InstallProjectContent moves the content into
 * the finder only after the whole parse succeeds, so TProject::Open leaves the project untouched
 * on failure. Save and Open put the file name into each failure message and report memory
 * exhaustion as ENOMEM.
 */
#include "project/Project.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "project/FileImage.h"
#include "project/ProjectFormat.h"
#include "project/XmlReader.h"

namespace {

// --- writing ---------------------------------------------------------------------------------

void AppendInt(TProjectImageBuilder& out, std::int64_t value) {
  // 24 bytes hold any int64 in decimal (at most 19 digits and a sign), so to_chars cannot run out
  // of room and res.ptr is always the end of the text.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.AppendAscii(std::string_view(buf, res.ptr - buf));
}

const char* BoolText(bool value) { return value ? "True" : "False"; }

std::size_t EstimateImageSize(const TDFinder& finder) {
  // A size guess for Reserve: a fixed base plus an allowance per group and per record, plus the
  // lengths of the stored names. It need not be exact.
  std::size_t bytes = 512;
  for (const auto& group : finder.GroupList) {
    bytes += 16;
    for (const TDImage* record : *group) bytes += 150 + record->Folder.size() + record->FileName.size();
  }
  for (const auto& item : finder.FolderList) bytes += 32 + item.Folder.size();
  return bytes;
}

// --- reading ---------------------------------------------------------------------------------

std::u16string Ascii(std::string_view s) { return AsciiToU16(s); }

// Plain ASCII of a value, for the number parsers; false when it holds anything else.
bool ToAscii(std::u16string_view text, std::string& out) {
  // Any code unit above 0x7F makes the value invalid, so only plain ASCII reaches from_chars.
  out.clear();
  for (char16_t c : text) {
    if (c > 0x7F) return false;
    out.push_back(static_cast<char>(c));
  }
  return true;
}

template <class Int>
bool ParseInt(std::u16string_view text, Int& value) {
  std::string ascii;
  if (!ToAscii(text, ascii) || ascii.empty()) return false;
  // from_chars takes no leading blanks or '+', and it reports overflow of Int as an error. The
  // whole text must be used, so "12a" fails, and so does "300" for an 8-bit type.
  const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  return res.ec == std::errc() && res.ptr == ascii.data() + ascii.size();
}

bool ParseFloat(std::u16string_view text, float& value) {
  std::string ascii;
  if (!ToAscii(text, ascii) || ascii.empty()) return false;
  double d = 0;
  // The text is parsed as a double and then narrowed. "inf" and "nan" fail the first isfinite
  // check. "1e39" is finite as a double but becomes infinite as a float, so it fails the second.
  const auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), d);
  if (res.ec != std::errc() || res.ptr != ascii.data() + ascii.size() || !std::isfinite(d))
    return false;
  value = static_cast<float>(d);
  return std::isfinite(value);
}

bool ParseBool(std::u16string_view text, bool& value) {
  // Only the exact words True and False, as BuildProjectFile writes them, are accepted; "true" is
  // refused.
  if (text == u"True") return value = true, true;
  if (text == u"False") return value = false, true;
  return false;
}

bool ParseTimePair(std::u16string_view text, std::uint64_t& fileTime) {
  const std::size_t comma = text.find(u',');
  std::int32_t low = 0, high = 0;
  if (comma == std::u16string_view::npos || !ParseInt(text.substr(0, comma), low) ||
      !ParseInt(text.substr(comma + 1), high))
    return false;
  // Both halves are signed 32-bit numbers whose bits are reused unsigned. "5,1" gives 1 << 32 | 5
  // = 4294967301, and a low half of -1 stands for 0xFFFFFFFF.
  fileTime = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
             static_cast<std::uint32_t>(low);
  return true;
}

// Reads the XML text of a project into content, element by element.
class TProjectParser {
public:
  TProjectParser(std::u16string_view xml, TProjectContent& content, const TProjectProgress& progress)
      : xml_(xml), reader_(xml), content_(content), progress_(progress) {
    // Any record of a project may carry a picture size (W and H), whatever its mode says.
    content_.FileList.CarryPictureSizes(true);
  }

  bool Run(std::u16string& problem);

private:
  // Keeps only the first message and always returns false, so callers can write return Fail(...).
  bool Fail(std::u16string message) {
    if (problem_.empty()) problem_ = std::move(message);
    return false;
  }
  bool Next();
  bool SkipBlankText();
  bool ReadSimpleText(std::u16string& text);
  bool ReadSetting(std::u16string_view name);
  bool ReadGroup();
  bool ReadFile(TDGroup& group);
  bool ReadFolders();
  bool ExpectEnd(std::u16string_view name);
  const std::u16string* Attribute(std::u16string_view name) const;
  // Every attribute must be one of names or optional; every one of names must be there.
  bool CheckAttributes(std::initializer_list<std::u16string_view> names,
                       std::initializer_list<std::u16string_view> optional = {});
  TSharedFolder SharedFolder(std::u16string_view folder);

  std::u16string_view xml_;
  TXmlReader reader_;
  TProjectContent& content_;
  const TProjectProgress& progress_;
  std::u16string problem_;
  std::unordered_map<std::u16string, TSharedFolder> folders_;
  std::int64_t files_ = 0;
  bool seen_[5] = {};  // Mode, Similarity, DoNotCompareExt, ScanEqualExtOnly, Folders
};

bool TProjectParser::Next() {
  // Any reader error ends the parse, with the reader's offset and reason in the message.
  if (reader_.Next()) return true;
  return Fail(u"Its XML is malformed at character " + Ascii(std::to_string(reader_.ErrorOffset)) +
              u": " + reader_.Error + u".");
}

// Moves past blank character data to the next tag.
bool TProjectParser::SkipBlankText() {
  for (;;) {
    if (!Next()) return false;
    // Returns on the first token that is not text. Text of only spaces, tabs and line ends is
    // skipped; any other character fails.
    if (reader_.Kind != TXmlTokenKind::Text) return true;
    for (char16_t c : reader_.Text)
      if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
        return Fail(u"It holds text where an element was expected.");
  }
}

// After the blanks are skipped, the reader must be on the end tag of name. A start tag means an
// unexpected child; any other token means an unclosed element.
bool TProjectParser::ExpectEnd(std::u16string_view name) {
  if (!SkipBlankText()) return false;
  if (reader_.Kind == TXmlTokenKind::EndTag && reader_.Name == name) return true;
  if (reader_.Kind == TXmlTokenKind::StartTag)
    return Fail(u"The element <" + ShortForMessage(reader_.Name) + u"> is not expected inside <" +
                ShortForMessage(name) + u">.");
  return Fail(u"The element <" + ShortForMessage(name) + u"> is not closed.");
}

const std::u16string* TProjectParser::Attribute(std::u16string_view name) const {
  // A linear search over the current token's attributes; the pointer refers to the reader's
  // storage for that token.
  for (std::size_t i = 0; i < reader_.AttributeCount; ++i)
    if (reader_.Attributes[i].Name == name) return &reader_.Attributes[i].Value;
  return nullptr;
}

bool TProjectParser::CheckAttributes(std::initializer_list<std::u16string_view> names,
                                     std::initializer_list<std::u16string_view> optional) {
  // Two passes: first every present attribute must be listed, then every required one must be
  // present. After success, Attribute on a required name is never null, which ReadFile and
  // ReadGroup rely on when they dereference it.
  for (std::size_t i = 0; i < reader_.AttributeCount; ++i) {
    bool known = false;
    for (auto n : names) known = known || reader_.Attributes[i].Name == n;
    for (auto n : optional) known = known || reader_.Attributes[i].Name == n;
    if (!known)
      return Fail(u"The element <" + ShortForMessage(reader_.Name) + u"> has an unknown attribute " +
                  ShortForMessage(reader_.Attributes[i].Name) + u".");
  }
  for (auto n : names)
    if (!Attribute(n))
      return Fail(u"The element <" + ShortForMessage(reader_.Name) + u"> lacks its attribute " +
                  std::u16string(n) + u".");
  return true;
}

// The text content of an element without children; the reader stands on its start tag.
bool TProjectParser::ReadSimpleText(std::u16string& text) {
  // Copied because reader_.Name changes with each Next.
  const std::u16string name(reader_.Name);
  if (reader_.AttributeCount != 0)
    return Fail(u"The element <" + name + u"> has an unknown attribute " +
                ShortForMessage(reader_.Attributes[0].Name) + u".");
  text.clear();
  for (;;) {
    if (!Next()) return false;
    if (reader_.Kind == TXmlTokenKind::Text) {
      // Text tokens up to the end tag are joined; any start tag fails.
      text += reader_.Text;
    } else if (reader_.Kind == TXmlTokenKind::EndTag) {
      return true;
    } else {
      return Fail(u"The element <" + ShortForMessage(reader_.Name) + u"> is not expected inside <" +
                  name + u">.");
    }
  }
}

bool TProjectParser::ReadSetting(std::u16string_view name) {
  static constexpr std::u16string_view names[] = {u"Mode", u"Similarity", u"DoNotCompareExt",
                                                  u"ScanEqualExtOnly"};
  std::size_t index = 0;
  while (names[index] != name) ++index;
  if (seen_[index]) return Fail(u"The element <" + ShortForMessage(name) + u"> appears twice.");
  seen_[index] = true;
  std::u16string text;
  if (!ReadSimpleText(text)) return false;
  TProjectSettings& s = content_.Settings;
  bool ok = false;
  switch (index) {
    // Mode must lie from 0 to fmSimilarImages and Similarity from 0 to 100, unlike a record's S,
    // which lies from 0 to 1.
    case 0: ok = ParseInt(text, s.FindMode) && s.FindMode >= 0 && s.FindMode <= fmSimilarImages; break;
    case 1: ok = ParseFloat(text, s.Similarity) && s.Similarity >= 0 && s.Similarity <= 100; break;
    case 2: ok = ParseBool(text, s.DoNotCompareExt); break;
    default: ok = ParseBool(text, s.ScanEqualExtOnly); break;
  }
  if (!ok)
    return Fail(u"The value \"" + ShortForMessage(text) + u"\" of <" + ShortForMessage(name) + u"> is not valid.");
  return true;
}

TSharedFolder TProjectParser::SharedFolder(std::u16string_view folder) {
  // Records of one folder share one TSharedFolder. The first request creates it; later requests
  // with the same text, trailing slash included, get the stored copy.
  std::u16string key(folder);
  const auto found = folders_.find(key);
  if (found != folders_.end()) return found->second;
  TSharedFolder shared(key);
  folders_.emplace(std::move(key), shared);
  return shared;
}

bool TProjectParser::ReadFile(TDGroup& group) {
  // W and H (the picture's size) come only in projects of the similar-images method.
  if (!CheckAttributes({u"FS", u"FN", u"C", u"S", u"CFD64", u"FD64", u"AFD64"}, {u"W", u"H"}))
    return false;
  // Called only for attributes present in the element, so the dereference has a value. files_ + 1
  // numbers the file from 1 across all groups.
  const auto bad = [&](std::u16string_view attr) {
    return Fail(u"The value \"" + ShortForMessage(*Attribute(attr)) + u"\" of the attribute " + std::u16string(attr) +
                u" of file " + Ascii(std::to_string(files_ + 1)) + u" is not valid.");
  };
  std::int64_t size = 0;
  if (!ParseInt(*Attribute(u"FS"), size) || size < 0) return bad(u"FS");
  const std::u16string& path = *Attribute(u"FN");
  // FN splits at its last '/': "/a/b.jpg" gives the folder "/a/" and the name "b.jpg". A path with
  // no slash, or one ending in a slash, is refused.
  const std::size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos || slash + 1 == path.size()) return bad(u"FN");
  int state = 0;
  if (!ParseInt(*Attribute(u"C"), state) || state < 0 || state > 2) return bad(u"C");
  float similarity = 0;
  if (!ParseFloat(*Attribute(u"S"), similarity) || similarity < 0 || similarity > 1) return bad(u"S");
  std::uint64_t created = 0, modified = 0, accessed = 0;
  if (!ParseTimePair(*Attribute(u"CFD64"), created)) return bad(u"CFD64");
  if (!ParseTimePair(*Attribute(u"FD64"), modified)) return bad(u"FD64");
  if (!ParseTimePair(*Attribute(u"AFD64"), accessed)) return bad(u"AFD64");
  std::uint32_t width = 0, height = 0;
  // W and H are optional and stay 0 when absent.
  if (const std::u16string* w = Attribute(u"W"); w && !ParseInt(*w, width)) return bad(u"W");
  if (const std::u16string* h = Attribute(u"H"); h && !ParseInt(*h, height)) return bad(u"H");

  TDImage* record = content_.FileList.Add(SharedFolder(std::u16string_view(path).substr(0, slash + 1)),
                                          std::u16string_view(path).substr(slash + 1), size, created,
                                          accessed, modified);
  record->CheckState = static_cast<std::uint8_t>(state);
  record->Similarity = similarity;
  record->SetPictureSize({width, height});
  record->Group = &group;
  group.push_back(record);
  // Progress is reported every ProgressEvery files, with the running total across groups, and only
  // when a callback is set.
  if (++files_ % ProgressEvery == 0 && progress_) progress_(files_);
  return ExpectEnd(u"F");
}

bool TProjectParser::ReadGroup() {
  if (!CheckAttributes({u"ID"})) return false;
  auto group = std::make_unique<TDGroup>();
  if (!ParseInt(*Attribute(u"ID"), group->GroupNumber))
    return Fail(u"The group number \"" + ShortForMessage(*Attribute(u"ID")) + u"\" is not valid.");
  // g is taken before the move into GroupList; the object make_unique created keeps its address,
  // so records can point to it.
  TDGroup& g = *group;
  content_.GroupList.push_back(std::move(group));
  for (;;) {
    if (!SkipBlankText()) return false;
    // Any end tag closes the group; each start tag must be an F.
    if (reader_.Kind == TXmlTokenKind::EndTag) return true;
    if (reader_.Name != u"F")
      return Fail(u"The element <" + ShortForMessage(reader_.Name) + u"> is not expected inside <G>.");
    if (!ReadFile(g)) return false;
  }
}

bool TProjectParser::ReadFolders() {
  if (seen_[4]) return Fail(u"The element <Folders> appears twice.");
  seen_[4] = true;
  // Folders takes no attributes: CheckAttributes with empty lists fails on the first one.
  if (reader_.AttributeCount != 0) return CheckAttributes({});
  for (;;) {
    if (!SkipBlankText()) return false;
    if (reader_.Kind == TXmlTokenKind::EndTag) return true;
    if (reader_.Name != u"Folder")
      return Fail(u"The element <" + ShortForMessage(reader_.Name) + u"> is not expected inside <Folders>.");
    if (!CheckAttributes({u"V"})) return false;
    TFolderItem item;
    const std::u16string flags = *Attribute(u"V");
    // Flags greater than the two known flags combined are refused.
    if (!ParseInt(flags, item.Flags) || item.Flags > (FolderFlagExcluded | FolderFlagNoSelfScan))
      return Fail(u"The folder flags \"" + ShortForMessage(flags) + u"\" are not valid.");
    // The folder's text, without the attribute check of ReadSimpleText.
    for (;;) {
      if (!Next()) return false;
      if (reader_.Kind == TXmlTokenKind::Text) {
        item.Folder += reader_.Text;
      } else if (reader_.Kind == TXmlTokenKind::EndTag) {
        break;
      } else {
        return Fail(u"The element <" + ShortForMessage(reader_.Name) + u"> is not expected inside <Folder>.");
      }
    }
    if (item.Folder.empty()) return Fail(u"A folder of the folder list is empty.");
    content_.FolderList.push_back(std::move(item));
  }
}

bool TProjectParser::Run(std::u16string& problem) {
  // The first failure message is copied out only when the parse fails.
  const auto done = [&](bool ok) {
    if (!ok) problem = problem_;
    return ok;
  };
  if (!SkipBlankText()) return done(false);
  if (reader_.Kind != TXmlTokenKind::StartTag || reader_.Name != u"Project")
    return done(Fail(u"Its root element is not <Project>."));
  // The root element takes no attributes.
  if (reader_.AttributeCount != 0 && !CheckAttributes({})) return done(false);
  for (;;) {
    if (!SkipBlankText()) return done(false);
    if (reader_.Kind == TXmlTokenKind::EndTag) break;
    const std::u16string_view name = reader_.Name;
    bool ok;
    if (name == u"G") {
      ok = ReadGroup();
    } else if (name == u"Folders") {
      ok = ReadFolders();
    } else if (name == u"Mode" || name == u"Similarity" || name == u"DoNotCompareExt" ||
               name == u"ScanEqualExtOnly") {
      ok = ReadSetting(name);
    } else {
      ok = Fail(u"It holds an unknown element <" + ShortForMessage(name) + u">.");
    }
    if (!ok) return done(false);
  }
  if (!Next()) return done(false);  // the end of the text
  static constexpr std::u16string_view names[] = {u"Mode", u"Similarity", u"DoNotCompareExt",
                                                  u"ScanEqualExtOnly", u"Folders"};
  // Each of the five elements must appear exactly once. Duplicates fail as they are read; absences
  // fail here, checked in the order of names.
  for (int i = 0; i < 5; ++i)
    if (!seen_[i]) return done(Fail(u"It has no <" + std::u16string(names[i]) + u"> element."));
  return done(true);
}

constexpr char16_t NotEnoughMemory[] = u"There is not enough memory for it.";

}  // namespace

std::string BuildProjectFile(const TDFinder& finder, const TProjectSettings& settings,
                             const TProjectProgress& progress) {
  TProjectImageBuilder out;
  out.Reserve(EstimateImageSize(finder));
  // Elements are written in a fixed order: the four settings, then the groups, then Folders. The
  // parser accepts any order but needs all the settings and Folders.
  out.AppendAscii("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Project><Mode>");
  AppendInt(out, settings.FindMode);
  out.AppendAscii("</Mode><Similarity>");
  out.AppendAscii(FloatToDotText(settings.Similarity));
  out.AppendAscii("</Similarity><DoNotCompareExt>");
  out.AppendAscii(BoolText(settings.DoNotCompareExt));
  out.AppendAscii("</DoNotCompareExt><ScanEqualExtOnly>");
  out.AppendAscii(BoolText(settings.ScanEqualExtOnly));
  out.AppendAscii("</ScanEqualExtOnly>");
  // The picture sizes of the similar-images method; the files of the other methods stay as
  // they always were (a reader without the method refuses its projects by their Mode anyway).
  const bool pictureSizes = settings.FindMode == fmSimilarImages;
  std::int64_t files = 0;
  for (const auto& group : finder.GroupList) {
    out.AppendAscii("<G ID=\"");
    AppendInt(out, group->GroupNumber);
    out.AppendAscii("\">");
    for (const TDImage* record : *group) {
      out.AppendAscii("<F FS=\"");
      AppendInt(out, record->Size);
      out.AppendAscii("\" FN=\"");
      // Folder and file name are written back to back; the parser splits FN again at its last '/'.
      AppendProjectEscaped(out, record->Folder.str());
      AppendProjectEscaped(out, record->FileName);
      out.AppendAscii("\" C=\"");
      AppendInt(out, record->CheckState);
      out.AppendAscii("\" S=\"");
      out.AppendAscii(FloatToDotText(record->Similarity));
      out.AppendAscii("\" CFD64=\"");
      out.AppendAscii(FileTimeToPairText(record->CreatedTime));
      out.AppendAscii("\" FD64=\"");
      out.AppendAscii(FileTimeToPairText(record->ModifiedTime));
      out.AppendAscii("\" AFD64=\"");
      out.AppendAscii(FileTimeToPairText(record->AccessedTime));
      if (pictureSizes) {
        out.AppendAscii("\" W=\"");
        AppendInt(out, record->ImageWidth());
        out.AppendAscii("\" H=\"");
        AppendInt(out, record->ImageHeight());
      }
      out.AppendAscii("\" />");
      // files counts across all groups, so progress shows the running total.
      if (++files % ProgressEvery == 0 && progress) progress(files);
    }
    out.AppendAscii("</G>");
  }
  out.AppendAscii("<Folders>");
  for (const TFolderItem& item : finder.FolderList) {
    out.AppendAscii("<Folder V=\"");
    AppendInt(out, item.Flags);
    out.AppendAscii("\">");
    AppendProjectEscaped(out, item.Folder);
    out.AppendAscii("</Folder>");
  }
  out.AppendAscii("</Folders></Project>");
  return out.Finish();
}

TResult DecodeProjectFile(std::string_view image, std::u16string& xml) {
  std::u16string problem;
  // Decoding failures are reported as EBADMSG with the decoder's reason.
  if (!DecodeProjectImage(image, xml, problem)) return TResult::Failure(EBADMSG, std::move(problem));
  return TResult::Success();
}

TResult ParseProjectFile(std::string_view image, TProjectContent& content,
                         const TProjectProgress& progress) {
  std::u16string xml;
  if (TResult decoded = DecodeProjectFile(image, xml); !decoded) return decoded;
  return ParseProjectXml(xml, content, progress);
}

TResult ParseProjectXml(std::u16string_view xml, TProjectContent& content,
                        const TProjectProgress& progress) {
  TProjectParser parser(xml, content, progress);
  std::u16string problem;
  if (!parser.Run(problem)) return TResult::Failure(EBADMSG, std::move(problem));
  return TResult::Success();
}

void InstallProjectContent(TProjectContent&& content, TDFinder& finder) {
  // Clear(false) runs before the moves; FileCount follows the size of the moved FileList.
  finder.Clear(false);
  finder.FileList = std::move(content.FileList);
  finder.GroupList = std::move(content.GroupList);
  finder.FolderList = std::move(content.FolderList);
  finder.FileCount = static_cast<std::int32_t>(finder.FileList.size());
}

std::u16string ProjectCaption(std::u16string_view title, const TProject& project) {
  // For example, title "T" and a modified project "p.prj" give "T - [p.prj] *".
  return std::u16string(title) + u" - [" + project.FileName + (project.Modified ? u"] *" : u"]");
}

TResult TProject::Save() {
  TResult failure;
  try {
    // On success, the result of the write is returned at once. Every failure, including memory
    // exhaustion while building, gets the prefix with the file name.
    const std::string image = BuildProjectFile(Finder, Settings, OnProgress);
    failure = WriteFileReplacing(FileName, image);
    if (failure) return failure;
  } catch (const std::bad_alloc&) {
    failure = TResult::Failure(ENOMEM, std::u16string(NotEnoughMemory));
  } catch (const std::length_error&) {
    failure = TResult::Failure(ENOMEM, std::u16string(NotEnoughMemory));
  }
  return TResult::Failure(failure.Code, u"Error while saving " + FileName + u"\r\n" + failure.Message);
}

TResult TProject::SaveAs(const std::u16string& path) {
  // FileName is set before saving, so it keeps the new path even when the save fails.
  FileName = path;
  return Save();
}

TResult TProject::Open(const std::u16string& path) {
  const std::u16string head = u"Error while opening " + path + u"\r\n";
  TProjectContent content;
  // Every failure returns before any member changes, so the project keeps its previous content,
  // settings, name and Modified flag.
  try {
    std::string image;
    if (const TResult read = ReadWholeFile(path, image, MaxProjectFileSize); !read)
      return TResult::Failure(read.Code, head + read.Message);
    // The file image goes as soon as its text is decoded: at most two copies at any time.
    std::u16string xml;
    TResult parsed = DecodeProjectFile(image, xml);
    image = std::string();
    if (parsed) parsed = ParseProjectXml(xml, content, OnProgress);
    if (!parsed)
      return TResult::Failure(parsed.Code, head + parsed.Message +
                                               u"\r\nThe file is damaged or is not a project of this program.");
  } catch (const std::bad_alloc&) {
    return TResult::Failure(ENOMEM, head + std::u16string(NotEnoughMemory));
  } catch (const std::length_error&) {
    return TResult::Failure(ENOMEM, head + std::u16string(NotEnoughMemory));
  }
  // Settings are copied first because InstallProjectContent moves content away.
  Settings = content.Settings;
  InstallProjectContent(std::move(content), Finder);
  FileName = path;
  Modified = false;
  return TResult::Success();
}
