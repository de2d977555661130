/*
 * Writes the finder's groups of found files in one of three formats: readable text with check
 * marks and shell-quoted paths, NUL-separated raw paths, or JSON. Each writer builds the text of
 * one group at a time and hands it to the ListSink, returning false as soon as the sink refuses.
 * Null or empty groups are skipped by all three. The helpers escape bytes for JSON and for a
 * shell, and give a path that is not UTF-8 a Base64 copy so JSON still carries its exact bytes.
 */
#include "cli/GroupListing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cli/CliOutput.h"

#include "engine/DFinder.h"
#include "platform/FileTime.h"
#include "platform/PathCodec.h"

namespace veltrosa::cli {

namespace {


bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  static const char hex[] = "0123456789abcdef";
  out += prefix;
  for (int d = digits - 1; d >= 0; --d) out += hex[(value >> (4 * d)) & 0xF];
}

// A mode outside the name list prints "unknown" instead of indexing past it.
const char* MethodName(int findMode) {
  const auto& names = MethodNames();
  return findMode >= 0 && findMode < static_cast<int>(names.size())
             ? names[static_cast<std::size_t>(findMode)].c_str()
             : "unknown";
}

// Modes 0, 1 and 4 (size-name, binary, size in the FindMode list) give one size "each" in the text
// header; other modes show "up to" the biggest size plus each file's own size.
bool EqualSizes(int findMode) { return findMode == 0 || findMode == 1 || findMode == 4; }

// "2024-05-31T13:45:10Z", or null for a time that is not set.
void AppendJsonTime(std::string& out, std::uint64_t fileTime) {
  TSystemTime st;
  // A zero time counts as unset, as does one that fails to convert; both become JSON null.
  if (fileTime == 0 || !FileTimeToSystemTime(fileTime, st)) {
    out += "null";
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "\"%04u-%02u-%02uT%02u:%02u:%02uZ\"", unsigned {st.Year},
                unsigned {st.Month}, unsigned {st.Day}, unsigned {st.Hour}, unsigned {st.Minute},
                unsigned {st.Second});
  out += text;
}

// A JSON string; bytes that are not UTF-8 become U+FFFD.
void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = Utf8Length(s, i);
    if (n == 0) {
      // Each byte outside a valid UTF-8 sequence becomes U+FFFD on its own, so the string can lose
      // bytes; WriteJson then adds path_base64.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (IsControl(c)) {
      AppendHex(out, "\\u", c, 4);
    } else {
      out.append(s, i, n);
    }
    i += n;
  }
  out += '"';
}

// Standard Base64 with '=' padding: "ab" (0x61 0x62) packs to 0x616200, whose 6-bit groups 24, 22,
// 8 give "YWI" and then "="; "a" alone gives "YQ==".
std::string Base64(std::string_view bytes) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += table[v >> 18];
    out += table[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

void AppendSimilarity(std::string& out, float similarity) {
  // 0.0 means "not set": such a file is shown as identical.
  const double percent = similarity <= 0.0f ? 100.0 : similarity * 100.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", percent);
  out += text;
}

}  // namespace

// Empty input counts as UTF-8.
bool IsUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = Utf8Length(bytes, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string ShellWord(std::string_view s) {
  // An empty word is never plain, so it comes back as ''.
  bool plain = !s.empty(), needsEscapes = false;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = Utf8Length(s, i);
    // Invalid bytes, C0 controls, DEL and C1 controls cannot be shown inside single quotes, so the
    // first one found switches the whole word to the $'...' form.
    if (n == 0 || IsControl(c) || (c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0)) {
      needsEscapes = true;
      break;
    }
    // Multi-byte UTF-8 characters keep a word plain; one byte outside letters, digits and the
    // listed punctuation forces quoting: "my file" gives 'my file'.
    if (n == 1 && !(std::isalnum(c) || std::string_view("/._-+,:@%=").find(static_cast<char>(c)) !=
                                          std::string_view::npos))
      plain = false;
    i += n;
  }
  if (!needsEscapes) {
    // A leading ~ or = is quoted as well, since a shell may expand it.
    if (plain && s.front() != '~' && s.front() != '=') return std::string(s);
    std::string out = "'";
    // Inside single quotes a quote is closed, escaped and reopened: it's gives 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  std::string out = "$'";
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = Utf8Length(s, i);
    if (n == 0 || IsControl(c)) {
      if (c == '\n') out += "\\n";
      else if (c == '\t') out += "\\t";
      else if (c == '\r') out += "\\r";
      else AppendHex(out, "\\x", c, 2);
      ++i;
    } else if (c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
      AppendHex(out, "\\x", c, 2);  // a C1 control, byte by byte
      AppendHex(out, "\\x", static_cast<unsigned char>(s[i + 1]), 2);
      i += 2;
    } else {
      // Within $'...' a quote or backslash needs a backslash; a name "a", newline, "b" gives
      // $'a\nb'.
      if (c == '\'' || c == '\\') out += '\\';
      out.append(s, i, n);
      i += n;
    }
  }
  return out + "'";
}

bool WriteTextList(const TDFinder& finder, int findMode, bool exactBytes, const ListSink& out) {
  bool first = true;
  std::string text;
  for (const auto& g : finder.GroupList) {
    if (!g || g->empty()) continue;
    text.clear();
    // The blank line goes before every group but the first, so the listing neither starts nor ends
    // with one.
    if (!first) text += '\n';
    first = false;
    std::int64_t biggest = 0;
    for (const TDImage* f : *g) biggest = std::max(biggest, f->Size);
    // For example "Group 3: 2 files, 1.5 MiB each".
    text += "Group " + std::to_string(g->GroupNumber) + ": " +
            Counted(static_cast<long long>(g->size()), "file", "files") + ", " +
            (EqualSizes(findMode) ? SizeText(biggest, exactBytes) + " each"
                                  : "up to " + SizeText(biggest, exactBytes)) +
            "\n";
    for (const TDImage* f : *g) {
      // Auto-checked and user-checked files both show [x].
      text += f->CheckState != csUnchecked ? "[x] " : "[ ] ";
      text += ShellWord(EncodePath(f->GetFullName()));
      if (!EqualSizes(findMode)) text += "  (" + SizeText(f->Size, exactBytes) + ")";
      text += '\n';
    }
    if (!out(text)) return false;
  }
  return true;
}

bool WriteNullList(const TDFinder& finder, const ListSink& out) {
  std::string text;
  for (const auto& g : finder.GroupList) {
    if (!g || g->empty()) continue;
    text.clear();
    for (const TDImage* f : *g) {
      text += EncodePath(f->GetFullName());
      text += '\0';
    }
    // Every path ends in a NUL and each group adds one more, so two NULs in a row end a group;
    // paths stay raw, unescaped bytes.
    text += '\0';
    if (!out(text)) return false;
  }
  return true;
}

bool WriteJson(const TDFinder& finder, int findMode, const ListSink& out) {
  // After each sink call the text is cleared, and the next group starts with its own ",\n"
  // separator.
  std::string text = "{\n  \"method\": \"" + std::string(MethodName(findMode)) + "\",\n  \"groups\": [";
  bool firstGroup = true;
  for (const auto& g : finder.GroupList) {
    if (!g || g->empty()) continue;
    text += firstGroup ? "\n" : ",\n";
    firstGroup = false;
    text += "    {\"group\": " + std::to_string(g->GroupNumber) + ", \"files\": [";
    bool firstFile = true;
    for (const TDImage* f : *g) {
      text += firstFile ? "\n" : ",\n";
      firstFile = false;
      const std::string path = EncodePath(f->GetFullName());
      text += "      {\"path\": ";
      AppendJsonString(text, path);
      if (!IsUtf8(path)) text += ", \"path_base64\": \"" + Base64(path) + "\"";
      text += ", \"name\": ";
      AppendJsonString(text, EncodePath(f->FileName));
      text += ", \"folder\": ";
      AppendJsonString(text, EncodePath(f->Folder.str()));
      text += ", \"size\": " + std::to_string(f->Size) + ", \"modified\": ";
      AppendJsonTime(text, f->ModifiedTime);
      text += ", \"created\": ";
      AppendJsonTime(text, f->CreatedTime);
      text += ", \"accessed\": ";
      AppendJsonTime(text, f->AccessedTime);
      text += ", \"similarity\": ";
      AppendSimilarity(text, f->Similarity);
      // Width and height appear only for the similar-image method.
      if (findMode == fmSimilarImages)
        text += ", \"width\": " + std::to_string(f->ImageWidth()) +
                ", \"height\": " + std::to_string(f->ImageHeight());
      text += ", \"checked\": ";
      text += f->CheckState != csUnchecked ? "true" : "false";
      text += ", \"check\": \"";
      text += f->CheckState == csAutoChecked ? "auto" : f->CheckState == csUserChecked ? "user" : "none";
      text += "\"}";
    }
    text += "\n    ]}";
    if (!out(text)) return false;
    text.clear();
  }
  // With no group written the array closes on its own line: "groups": [].
  text += firstGroup ? "]\n}\n" : "\n  ]\n}\n";
  return out(text);
}

}  // namespace veltrosa::cli
