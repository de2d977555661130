/*
 * Formats program messages for stderr and guards every write to stdout. EscapeControls makes one
 * message part terminal-safe, MessageParts splits a message at CR LF and escapes each part, and
 * OneLine joins the parts that the three Print functions prefix. WriteOut and FinishOut share one
 * sticky error code, so FinishOut belongs last, to flush and report the first failure.
 */
#include "cli/CliOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/PathCodec.h"
#include "platform/Result.h"

namespace veltrosa::cli {

namespace {
// errno of the first failed stdout write or flush; 0 while all have succeeded. Once set, WriteOut
// drops all later text.
int g_outError = 0;
}  // namespace

void PrintError(const std::string& text) {
  std::fprintf(stderr, "veltrosa-cli: %s\n", OneLine(text).c_str());
}

void PrintWarning(const std::string& text) {
  std::fprintf(stderr, "veltrosa-cli: warning: %s\n", OneLine(text).c_str());
}

void PrintNote(const std::string& text) {
  std::fprintf(stderr, "veltrosa-cli: note: %s\n", OneLine(text).c_str());
}

namespace {


void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  static const char hex[] = "0123456789abcdef";
  out += prefix;
  for (int d = digits - 1; d >= 0; --d) out += hex[(value >> (4 * d)) & 0xF];
}

}  // namespace

// Tab, newline and CR are tested before the general C0 branch because they are below 0x20 too: "a"
// TAB "b" gives a\tb, byte 0x01 gives \x01.
std::string EscapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = Utf8Length(s, i);
    if (n == 0) {
      AppendHex(out, "\\x", c, 2);
      ++i;
    } else if (c == '\\') {
      out += "\\\\";
      ++i;
    } else if (c == '\t' || c == '\n' || c == '\r') {
      out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      AppendHex(out, "\\x", c, 2);
      ++i;
    } else if (c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
      AppendHex(out, "\\u00", static_cast<unsigned char>(s[i + 1]), 2);  // C1 control
      i += 2;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

std::vector<std::string> MessageParts(std::string_view text) {
  std::vector<std::string> parts;
  // Looping while start <= size means an empty text gives one empty part and a trailing CR LF a
  // trailing empty part.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    parts.push_back(EscapeControls(text.substr(start, end - start)));
    start = end + 2;
  }
  return parts;
}

std::string OneLine(std::string_view text) {
  std::string out;
  for (const std::string& part : MessageParts(text)) {
    if (part.empty()) continue;
    if (!out.empty() && out.back() != ' ') out += ": ";
    out += part;
  }
  return out;
}

std::string OneLine(std::u16string_view text) { return OneLine(Narrow(text)); }

std::string Quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

std::string Counted(long long count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

bool WriteOut(std::string_view text) {
  if (g_outError) return false;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    // fwrite need not set errno, so EIO is recorded when it is 0.
    g_outError = errno ? errno : EIO;
    return false;
  }
  return true;
}

int FinishOut() {
  // Flushing only without an earlier error keeps the first error; EPIPE still returns 1 but prints
  // nothing.
  if (!g_outError && std::fflush(stdout) != 0) g_outError = errno ? errno : EIO;
  if (!g_outError) return 0;
  if (g_outError != EPIPE) PrintError("cannot write to standard output: " + ErrnoText(g_outError));
  return 1;
}

std::string ErrnoText(int err) { return Narrow(ErrnoMessage(err)); }

std::string Narrow(std::u16string_view text) { return EncodePath(text); }

}  // namespace veltrosa::cli
