/*
 * Parses the command-line export switches and the ';'-separated target list, finds a target's
 * writer from its extension, and fills {DATE} and {TIME} placeholders with a local date and time
 * that can go into a file name. ParseCommandLineExport yields the raw list, and ParseTargetList
 * splits it into items.
 */
#include "project/ExportTargets.h"

#include <ctime>

#include "platform/DateText.h"
#include "platform/FileTime.h"

namespace {

bool IsBlank(std::u16string_view s) {
  for (char16_t c : s)
    if (c != u' ' && c != u'\t') return false;
  return true;
}

// Letter case is folded only for A to Z; all other characters must match exactly.
bool SameTextAscii(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x += 32;
    if (y >= u'A' && y <= u'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// Date and time separators become '-': every ASCII character that is neither a letter, a
// digit nor a blank.
std::u16string WithDashSeparators(std::u16string text) {
  // Letters, digits, spaces, control characters and non-ASCII characters stay; punctuation such as
  // ':' in 09:41:07 becomes '-', which gives 09-41-07.
  for (char16_t& c : text) {
    const bool alnum = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
    if (c < 0x80 && c > u' ' && !alnum) c = u'-';
  }
  return text;
}

void ReplaceAll(std::u16string& text, std::u16string_view what, std::u16string_view by) {
  std::size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::u16string::npos) {
    text.replace(pos, what.size(), by);
    // The search resumes after the inserted text, so a replacement that contains the pattern is
    // not expanded again.
    pos += by.size();
  }
}

}  // namespace

std::vector<std::u16string> ParseTargetList(std::u16string_view list) {
  std::vector<std::u16string> items;
  std::size_t i = 0;
  for (;;) {
    std::u16string item;
    // A leading quote opens a quoted part. Text after its closing quote up to the next ';' is
    // appended unquoted, so "a;b"x gives a;bx.
    if (i < list.size() && list[i] == u'"') {
      ++i;
      while (i < list.size()) {
        if (list[i] == u'"') {
          if (i + 1 < list.size() && list[i + 1] == u'"') {
            item.push_back(u'"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item.push_back(list[i++]);
      }
    }
    while (i < list.size() && list[i] != u';') item.push_back(list[i++]);
    items.push_back(std::move(item));
    if (i >= list.size()) break;
    ++i;  // ';'
  }
  // Only the last item is dropped when blank, as after a trailing ';'; empty items in the middle
  // are kept. An empty list gives no items.
  if (!items.empty() && IsBlank(items.back())) items.pop_back();
  return items;
}

std::u16string TargetExtension(std::u16string_view target) {
  // Only '/' separates folders. In dir.v/file the dot comes before the slash, so there is no
  // extension; a.tar.csv gives .csv.
  const std::size_t slash = target.rfind(u'/');
  const std::size_t dot = target.rfind(u'.');
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash))
    return {};
  return std::u16string(target.substr(dot));
}

TExportKind ExportKindOf(std::u16string_view target) {
  const std::u16string ext = TargetExtension(target);
  if (ext == u".csv") return TExportKind::Csv;
  if (ext == u".xml") return TExportKind::Xml;
  if (ext == u".vltr") return TExportKind::Project;
  return TExportKind::None;
}

std::u16string ExpandDateTimePlaceholders(std::u16string_view text, std::u16string_view date,
                                          std::u16string_view time) {
  std::u16string out(text);
  ReplaceAll(out, u"{DATE}", date);
  ReplaceAll(out, u"{TIME}", time);
  return out;
}

std::u16string ExpandDateTimePlaceholders(std::u16string_view text) {
  const bool hasDate = text.find(u"{DATE}") != std::u16string_view::npos;
  const bool hasTime = text.find(u"{TIME}") != std::u16string_view::npos;
  if (!hasDate && !hasTime) return std::u16string(text);
  // One moment for both placeholders.
  timespec now{};
  // The clock is read once for both placeholders. If the local time cannot be obtained, the text
  // comes back with its placeholders unexpanded.
  clock_gettime(CLOCK_REALTIME, &now);
  TSystemTime local;
  if (!FileTimeToLocalSystemTime(TimespecToFileTime(now), local)) return std::u16string(text);
  const std::u16string date = hasDate ? WithDashSeparators(ShortDateText(local)) : u"";
  const std::u16string time = hasTime ? WithDashSeparators(LongTimeText(local)) : u"";
  return ExpandDateTimePlaceholders(text, date, time);
}

TCommandLineExport ParseCommandLineExport(const std::vector<std::u16string>& params) {
  TCommandLineExport result;
  // With fewer than two parameters, even a lone -s is ignored. Only the first -exp counts, and
  // with no non-empty list after it nothing is exported. The list after -exp may itself be "-s",
  // which then also sets Terminate.
  if (params.size() < 2) return result;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (SameTextAscii(params[i], u"-exp")) {
      if (i + 1 < params.size() && !params[i + 1].empty()) {
        result.Export = true;
        result.Targets = params[i + 1];
      }
      break;
    }
  }
  for (const auto& p : params)
    if (SameTextAscii(p, u"-s")) result.Terminate = true;
  return result;
}
