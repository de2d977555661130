/*
 * Turns the arguments of veltrosa-cli into a CliOptions record and checks them. ParseCommandLine
 * takes the command from the first word and builds a table of OptionSpec entries for it. Scan gets
 * the scan, filter and perform options; perform gets the perform options plus three switches. It
 * then walks the remaining words, handing each option's value to its handler and collecting the
 * rest as positional arguments. Once all words are read, CheckCommand places the positional
 * arguments and refuses options that do not go together, ending in CheckPerform for the file
 * operations. The first nonempty error text ends parsing.
 */
#include "cli/CliOptions.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <cstdio>
#include <optional>

#include "checking/ResultTrust.h"
#include "platform/FileTime.h"

namespace veltrosa::cli {

// The index of a word in this list is the find mode number. --method stores that index, and
// CheckCommand and InexactRefusal read it back (1 is binary, 5 is similar-image).
const std::vector<std::string>& MethodNames() {
  static const std::vector<std::string> names{"size-name", "binary", "similar-content",
                                               "similar-name", "size", "similar-image"};
  return names;
}

// The index is the auto-check rule number, so --autocheck accepts either the word or a number from
// 0 to 9. CheckCommand tests 1 and 2 (the size rules) and 9 (lower-resolution).
const std::vector<std::string>& AutoCheckNames() {
  static const std::vector<std::string> names{"none",        "smaller",      "bigger",
                                               "older",       "newer",        "shorter-name",
                                               "longer-name", "shorter-path", "longer-path",
                                               "lower-resolution"};
  return names;
}

// The index is cast to PerformAction by --perform and by the perform command, and a PerformAction
// is cast back to index this list. The order must therefore match that enum.
const std::vector<std::string>& PerformNames() {
  static const std::vector<std::string> names{"trash", "delete", "move", "copy", "link",
                                               "hardlink", "reflink"};
  return names;
}

// Below 1024 bytes in either direction, or when exact is set, the count is written whole with
// "byte" or "bytes". Otherwise it is divided by 1024 until it is under 1023.95 and printed with
// one decimal.
std::string SizeText(std::int64_t bytes, bool exact) {
  if (exact || (bytes < 1024 && bytes > -1024))
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // The bound is 1023.95, not 1024, so a value that would round to "1024.0" moves up a unit. For
  // example, 1048575 bytes is 1023.999 KiB, goes on to 0.99999 MiB and prints "1.0 MiB". unit
  // stops at 5 (EiB).
  while ((value >= 1023.95 || value <= -1023.95) && unit < 5) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

bool ParseSize(const std::string& text, std::int64_t& bytes) {
  double number = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, number);
  // Refuses empty text, text that does not start with a number, and negative values; !(number >=
  // 0) also refuses NaN.
  if (text.empty() || ec != std::errc() || !(number >= 0)) return false;
  std::string unit(ptr, end);
  // One space may stand between the number and the unit, and the unit is compared in upper case,
  // so "2 gib" and "2GiB" are equal.
  if (unit.starts_with(' ')) unit.erase(0, 1);
  for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Short, "B" and "iB" spellings of a prefix all mean the same power of 1024. No unit, or "B",
  // means bytes.
  static const struct {
    const char* name;
    double factor;
  } units[] = {{"", 1},          {"B", 1},          {"K", 1024.0},        {"KB", 1024.0},
               {"KIB", 1024.0},  {"M", 1048576.0},  {"MB", 1048576.0},    {"MIB", 1048576.0},
               {"G", 1073741824.0}, {"GB", 1073741824.0}, {"GIB", 1073741824.0},
               {"T", 1099511627776.0}, {"TB", 1099511627776.0}, {"TIB", 1099511627776.0}};
  for (const auto& u : units) {
    if (unit != u.name) continue;
    const double value = number * u.factor;
    // The 9.0e18 bound keeps the product below the largest int64 (about 9.22e18) before llround.
    // For example, "1.5M" gives 1.5 * 1048576 = 1572864.
    if (value > 9.0e18) return false;
    bytes = static_cast<std::int64_t>(std::llround(value));
    return true;
  }
  // Any other suffix, such as "X" or "KBB", is not a size.
  return false;
}

// Only copy leaves the source files in place; None is no action at all.
bool IsDestructive(PerformAction action) {
  return action != PerformAction::Copy && action != PerformAction::None;
}

// Returns an empty string when the action may go ahead, otherwise the refusal text.
// --allow-inexact always lets the action through.
std::string InexactRefusal(const PerformOptions& perform, int findMode, double similarity) {
  // The window's rule: every action but copy gives files up, and only a byte-for-byte method
  // may do that without the user's word.
  if (perform.AllowInexact ||
      !PerformNeedsContentCheck(static_cast<int>(perform.Action), findMode, similarity))
    return {};
  // A find mode outside the table is named by its number.
  const std::string method = findMode >= 0 && findMode < static_cast<int>(MethodNames().size())
                                 ? MethodNames()[static_cast<std::size_t>(findMode)]
                                 : std::to_string(findMode);
  return PerformNames()[static_cast<std::size_t>(perform.Action)] + ": the method '" + method +
         "' does not compare every byte of the files, so the checked files may differ from the "
         "files kept; use --method binary (or similar-content at --similarity 100), or add "
         "--allow-inexact to act on them anyway";
}

namespace {

// Exact, case-sensitive match. The position found is the value the handlers store.
std::optional<int> IndexOf(const std::vector<std::string>& names, const std::string& word) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == word) return static_cast<int>(i);
  return std::nullopt;
}

// The whole text must be one integer: "3x" and "" give nullopt.
std::optional<long long> WholeNumber(const std::string& text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Builds "a, b, c" for the error texts that list the allowed words.
std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// One option of a command: its name (without "--"), whether it takes a value, and what it sets.
// The handler returns an error text, or an empty string when the value is good.
struct OptionSpec {
  const char* Name;
  bool TakesValue;
  std::function<std::string(CliOptions&, const std::string&)> Apply;
};

// Sets a bool member of CliOptions through a pointer-to-member; the option's value text is
// ignored.
std::string Flag(bool CliOptions::*member, bool value, CliOptions& o) {
  o.*member = value;
  return {};
}

// "2024-05-31", "2024-05-31 13:45", "2024-05-31T13:45:10" (local time) -> date-time.
bool ParseDate(const std::string& text, double& dateTime) {
  // The date part is required. %n records how many characters it used, so the rest of the text can
  // be checked after it.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, used = 0;
  const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used);
  if (n < 3) return false;
  std::size_t pos = static_cast<std::size_t>(used);
  // A time must follow a space or 'T' and needs hours and minutes. Seconds are optional after a
  // further colon, and nothing may come after them.
  if (pos < text.size()) {
    if (text[pos] != ' ' && text[pos] != 'T') return false;
    int more = 0;
    if (std::sscanf(text.c_str() + pos + 1, "%2d:%2d%n", &h, &mi, &more) < 2) return false;
    pos += 1 + static_cast<std::size_t>(more);
    if (pos < text.size()) {
      if (std::sscanf(text.c_str() + pos, ":%2d%n", &sec, &more) < 1) return false;
      pos += static_cast<std::size_t>(more);
    }
    if (pos != text.size() || h > 23 || mi > 59 || sec > 59 || h < 0 || mi < 0 || sec < 0)
      return false;
  }
  // A zero from EncodeDate is taken to mean the date was rejected.
  const double day = EncodeDate(y, mo, d);
  if (day == 0.0) return false;
  // The time is added as a fraction of a day: "2024-05-31 13:45" adds (13*3600 + 45*60)/86400 =
  // 0.5729 to the day number.
  dateTime = day + (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
  return true;
}

// The options of the scan filter.
std::vector<OptionSpec> FilterOptionSpecs() {
  // Factory for options that add one value to a list in the filter; an empty value is refused.
  // Every filter handler except --filter-date-kind also sets Filter.Any.
  auto list = [](std::vector<std::string> FilterOptions::*member, const char* what) {
    return [member, what](CliOptions& o, const std::string& v) -> std::string {
      if (v.empty()) return std::string(what) + ": the value is empty";
      (o.Filter.*member).push_back(v);
      o.Filter.Any = true;
      return {};
    };
  };
  // Factory for size options. The text goes through ParseSize, so "64K" stores 65536.
  auto size = [](std::int64_t FilterOptions::*member, const char* what) {
    return [member, what](CliOptions& o, const std::string& v) -> std::string {
      std::int64_t bytes = 0;
      if (!ParseSize(v, bytes))
        return std::string(what) + ": '" + v + "' is not a size (use e.g. 700, 64K, 1.5M, 2GiB)";
      o.Filter.*member = bytes;
      o.Filter.Any = true;
      return {};
    };
  };
  // Factory for date options: the parsed date goes into one member and the text as typed into
  // another.
  auto date = [](std::string FilterOptions::*text, double FilterOptions::*value, const char* what) {
    return [text, value, what](CliOptions& o, const std::string& v) -> std::string {
      if (!ParseDate(v, o.Filter.*value))
        return std::string(what) + ": '" + v + "' is not a date (use YYYY-MM-DD or 'YYYY-MM-DD HH:MM')";
      o.Filter.*text = v;
      o.Filter.Any = true;
      return {};
    };
  };
  return {
      {"include-only", false,
       [](CliOptions& o, const std::string&) -> std::string {
         o.Filter.IncludeOnly = true;
         o.Filter.Any = true;
         return {};
       }},
      {"ext", true,
       [](CliOptions& o, const std::string& v) -> std::string {
         // "jpg", ".jpg", "*.jpg" and "jpg,png" all name extensions.
         std::size_t start = 0;
         // The loop runs until start passes v.size(), so the last element is read too. A trailing
         // or doubled comma gives an empty element, and the whole value is refused. For example,
         // "*.jpg,.png" stores "jpg" and "png".
         while (start <= v.size()) {
           std::size_t end = v.find(',', start);
           if (end == std::string::npos) end = v.size();
           std::string e = v.substr(start, end - start);
           if (e.starts_with("*")) e.erase(0, 1);
           if (e.starts_with(".")) e.erase(0, 1);
           if (e.empty() || e.find_first_of("/|\"") != std::string::npos)
             return "--ext: '" + v + "' is not a list of extensions (use e.g. jpg or jpg,png)";
           o.Filter.Extensions.push_back(e);
           start = end + 1;
         }
         o.Filter.Any = true;
         return {};
       }},
      {"filter-folder", true, list(&FilterOptions::Folders, "--filter-folder")},
      {"folder-word", true, list(&FilterOptions::FolderWords, "--folder-word")},
      {"name", true, list(&FilterOptions::NameWords, "--name")},
      {"smaller-than", true, size(&FilterOptions::SmallerThan, "--smaller-than")},
      {"bigger-than", true, size(&FilterOptions::BiggerThan, "--bigger-than")},
      {"min-size", true,
       [size](CliOptions& o, const std::string& v) {
         // --min-size fills the same member as --smaller-than, and --max-size the same as
         // --bigger-than. MinMaxUsed is marked so CheckCommand can refuse them together with
         // --include-only.
         o.Filter.MinMaxUsed = true;
         return size(&FilterOptions::SmallerThan, "--min-size")(o, v);
       }},
      {"max-size", true,
       [size](CliOptions& o, const std::string& v) {
         o.Filter.MinMaxUsed = true;
         return size(&FilterOptions::BiggerThan, "--max-size")(o, v);
       }},
      {"older-than", true, date(&FilterOptions::OlderThan, &FilterOptions::OlderDate, "--older-than")},
      {"newer-than", true, date(&FilterOptions::NewerThan, &FilterOptions::NewerDate, "--newer-than")},
      {"filter-date-kind", true,
       [](CliOptions& o, const std::string& v) -> std::string {
         // Sets only DateKind; unlike the other filter options, it does not mark Filter.Any.
         static const std::vector<std::string> kinds{"created", "modified", "accessed"};
         auto i = IndexOf(kinds, v);
         if (!i) return "--filter-date-kind: unknown date kind '" + v + "' (use created, modified or accessed)";
         o.Filter.DateKind = *i;
         return {};
       }},
  };
}

std::vector<OptionSpec> ScanOptionSpecs() {
  // Factory for switches that set a bool member to a fixed value.
  auto flag = [](bool CliOptions::*member, bool value) {
    return [member, value](CliOptions& o, const std::string&) { return Flag(member, value, o); };
  };
  return {
      {"method", true,
       [](CliOptions& o, const std::string& v) -> std::string {
         auto i = IndexOf(MethodNames(), v);
         if (!i) return "--method: unknown method '" + v + "' (use " + JoinNames(MethodNames()) + ")";
         // The stored find mode is the word's index in MethodNames.
         o.FindMode = *i;
         return {};
       }},
      {"similarity", true,
       [](CliOptions& o, const std::string& v) -> std::string {
         double value = 0;
         const char* end = v.data() + v.size();
         auto [ptr, ec] = std::from_chars(v.data(), end, value);
         // from_chars must use the whole text, and the value must be from 30 to 100 inclusive.
         if (v.empty() || ec != std::errc() || ptr != end || !(value >= 30 && value <= 100))
           return "--similarity: '" + v + "' is not a number from 30 to 100";
         // For example, 87.46 becomes round(874.6)/10 = 87.5.
         o.Similarity = std::round(value * 10) / 10;  // one decimal, like the scan window
         o.SimilarityGiven = true;
         return {};
       }},
      {"no-recurse", false, flag(&CliOptions::Recurse, false)},
      {"equal-ext-only", false, flag(&CliOptions::EqualExtOnly, true)},
      {"no-compare-ext", false, flag(&CliOptions::DoNotCompareExt, true)},
      {"match-rotated", false, flag(&CliOptions::MatchRotatedImages, true)},
      {"copy-x-same-name", false, flag(&CliOptions::TreatCopyXAsSameName, true)},
      {"include-zero", false, flag(&CliOptions::IncludeZero, true)},
      {"no-protect", false, flag(&CliOptions::ProtectSystem, false)},
      {"autocheck", true,
       [](CliOptions& o, const std::string& v) -> std::string {
         // A word is tried first, then a whole number below the table size, so "3" and "older"
         // both give rule 3.
         auto i = IndexOf(AutoCheckNames(), v);
         if (!i) {
           auto n = WholeNumber(v);
           if (n && *n >= 0 && *n < static_cast<long long>(AutoCheckNames().size()))
             i = static_cast<int>(*n);
         }
         if (!i)
           return "--autocheck: unknown rule '" + v + "' (use 0 to 9 or " +
                  JoinNames(AutoCheckNames()) + ")";
         o.AutoCheckType = *i;
         return {};
       }},
      {"date-kind", true,
       [](CliOptions& o, const std::string& v) -> std::string {
         static const std::vector<std::string> kinds{"created", "modified", "accessed"};
         auto i = IndexOf(kinds, v);
         if (!i) return "--date-kind: unknown date kind '" + v + "' (use created, modified or accessed)";
         o.DateKind = *i;
         return {};
       }},
      {"export", true,
       [](CliOptions& o, const std::string& v) -> std::string {
         // Each --export adds one target. CheckCommand later looks in each value for "-" standing
         // between semicolons.
         if (v.empty()) return "--export: the target list is empty";
         o.ExportLists.push_back(v);
         return {};
       }},
      {"list", false,
       [](CliOptions& o, const std::string&) -> std::string {
         // --list chooses text only when no format is set yet, so "--format json --list" stays
         // json. -0 and --format replace whatever was set before them.
         if (o.List == ListFormat::None) o.List = ListFormat::Text;
         return {};
       }},
      {"null", false,
       [](CliOptions& o, const std::string&) -> std::string {
         o.List = ListFormat::Null;
         return {};
       }},
      {"format", true,
       [](CliOptions& o, const std::string& v) -> std::string {
         if (v == "json") o.List = ListFormat::Json;
         else if (v == "text") o.List = ListFormat::Text;
         else return "--format: unknown format '" + v + "' (use text or json)";
         return {};
       }},
      {"bytes", false, flag(&CliOptions::ExactBytes, true)},
      {"keep", true,
       [](CliOptions& o, const std::string& v) -> std::string {
         if (v.empty()) return "--keep: the folder name is empty";
         o.KeepFolders.push_back(v);
         return {};
       }},
      {"no-self-scan", true,
       [](CliOptions& o, const std::string& v) -> std::string {
         if (v.empty()) return "--no-self-scan: the folder name is empty";
         o.NoSelfScanFolders.push_back(v);
         return {};
       }},
      {"follow-links", false, flag(&CliOptions::FollowLinks, true)},
      {"no-follow-links", false, flag(&CliOptions::FollowLinks, false)},
      {"progress", false, flag(&CliOptions::Progress, true)},
      {"verbose", false, flag(&CliOptions::Verbose, true)},
      {"no-cache", false, flag(&CliOptions::UseCache, false)},
      {"cache", true,
       [](CliOptions& o, const std::string& v) -> std::string {
         if (v.empty()) return "--cache: the file name is empty";
         o.CacheFile = v;
         return {};
       }},
      {"perform", true,
       [](CliOptions& o, const std::string& v) -> std::string {
         auto i = IndexOf(PerformNames(), v);
         if (!i) return "--perform: unknown action '" + v + "' (use " + JoinNames(PerformNames()) + ")";
         // The position in PerformNames becomes the PerformAction value.
         o.Perform.Action = static_cast<PerformAction>(*i);
         return {};
       }},
  };
}

// The options of the file operations, shared by `scan --perform` and `perform`.
std::vector<OptionSpec> PerformOptionSpecs() {
  // These handlers only record the values. CheckPerform decides, after all words are read, whether
  // they fit the action.
  return {
      {"target", true,
       [](CliOptions& o, const std::string& v) -> std::string {
         if (v.empty()) return "--target: the folder name is empty";
         o.Perform.Target = v;
         return {};
       }},
      {"flat", false,
       [](CliOptions& o, const std::string&) -> std::string {
         o.Perform.KeepFolderStructure = false;
         return {};
       }},
      {"delete-empty-folders", false,
       [](CliOptions& o, const std::string&) -> std::string {
         o.Perform.DeleteEmptyFolders = true;
         return {};
       }},
      {"yes", false,
       [](CliOptions& o, const std::string&) -> std::string {
         o.Perform.Yes = true;
         return {};
       }},
      {"allow-inexact", false,
       [](CliOptions& o, const std::string&) -> std::string {
         o.Perform.AllowInexact = true;
         return {};
       }},
      {"dry-run", false,
       [](CliOptions& o, const std::string&) -> std::string {
         o.Perform.DryRun = true;
         return {};
       }},
      {"no-wait", false,
       [](CliOptions& o, const std::string&) -> std::string {
         o.Perform.NoWait = true;
         return {};
       }},
  };
}

// Help and Version have no name here and give "".
const char* CommandName(Command c) {
  switch (c) {
    case Command::Scan: return "scan";
    case Command::Show: return "show";
    case Command::Export: return "export";
    case Command::Perform: return "perform";
    default: return "";
  }
}

std::optional<Command> CommandFromName(const std::string& word) {
  if (word == "scan") return Command::Scan;
  if (word == "show") return Command::Show;
  if (word == "export") return Command::Export;
  if (word == "perform") return Command::Perform;
  return std::nullopt;
}

// Checks the options of a file operation once all arguments are read.
std::string CheckPerform(const CliOptions& o, bool fromScan) {
  const PerformOptions& p = o.Perform;
  const char* what = fromScan ? "--perform " : "perform ";
  // Without an action, each perform option is an error; only the first one found in this order is
  // reported.
  if (p.Action == PerformAction::None) {
    if (!p.Target.empty()) return "--target needs --perform";
    if (!p.KeepFolderStructure) return "--flat needs --perform";
    if (p.DeleteEmptyFolders) return "--delete-empty-folders needs --perform";
    if (p.Yes) return "--yes needs --perform";
    if (p.AllowInexact) return "--allow-inexact needs --perform";
    if (p.DryRun) return "--dry-run needs --perform";
    if (p.NoWait) return "--no-wait needs --perform";
    return {};
  }
  const std::string name = PerformNames()[static_cast<int>(p.Action)];
  // Only move and copy need a target folder; every other action must have neither --target nor
  // --flat.
  bool needsTarget = p.Action == PerformAction::Move || p.Action == PerformAction::Copy;
  // For actions past index 4 (hardlink and reflink), --flat is refused before the target tests
  // run.
  if (static_cast<int>(p.Action) > 4 && !p.KeepFolderStructure)
    return "--flat: " + std::string(what) + name + " takes no target folder";
  if (needsTarget && p.Target.empty()) return what + name + " needs --target DIR";
  if (!needsTarget && !p.Target.empty()) return "--target: " + std::string(what) + name + " takes no target folder";
  if (!needsTarget && !p.KeepFolderStructure) return "--flat: " + std::string(what) + name + " takes no target folder";
  // From scan, nothing is checked without an auto-check rule, so the action would do nothing. The
  // --autocheck handler stores only 0 to 9, so a negative value means the option was not given.
  if (fromScan && o.AutoCheckType < 0)
    return "--perform needs --autocheck RULE (without it no file is checked)";
  // Every action except copy needs --yes, unless --dry-run is given.
  if (IsDestructive(p.Action) && !p.Yes && !p.DryRun)
    return what + name + " changes or removes files: add --yes to confirm";
  // Only scan --perform runs the inexact-method test here; the perform command gets no refusal
  // from it in this function.
  if (fromScan) return InexactRefusal(p, o.FindMode, o.Similarity);
  return {};
}

std::string CheckCommand(CliOptions& o, const std::vector<std::string>& positional) {
  // extra reports the first positional argument beyond the number the command takes.
  auto extra = [&](std::size_t from) -> std::string {
    if (positional.size() > from)
      return std::string(CommandName(o.Cmd)) + ": unexpected argument '" + positional[from] + "'";
    return {};
  };
  switch (o.Cmd) {
    case Command::Scan:
      if (positional.empty()) return "scan: no folder given";
      // Every positional argument of scan is a folder to scan.
      o.Folders = positional;
      if (o.Perform.Action != PerformAction::None &&
          (o.List == ListFormat::Null || o.List == ListFormat::Json))
        return "--perform writes its messages to standard output, which -0 and --format json "
               "keep for the data: write the data with --export FILE.json instead";
      // "-" as the whole target, or as one element of a ';'-separated list ("-;a", "a;-",
      // "a;-;b"), means standard output, which then must carry nothing else.
      for (const auto& list : o.ExportLists)
        if ((list == "-" || list.starts_with("-;") || list.ends_with(";-") ||
             list.find(";-;") != std::string::npos) &&
            (o.Perform.Action != PerformAction::None || o.List != ListFormat::None))
          return "--export -: standard output takes the CSV alone (no --list, no --perform)";
      // With --include-only the size tests keep what they match: a minimum would turn into
      // a maximum.
      if (o.Filter.IncludeOnly && o.Filter.MinMaxUsed)
        return "--min-size and --max-size leave files out, so they do not go with --include-only "
               "(use --bigger-than and --smaller-than there)";
      // Every file of a group of equal content has the same size: a size rule would check all
      // copies but the last one found, whatever their sizes.
      if (o.FindMode == 1 && (o.AutoCheckType == 1 || o.AutoCheckType == 2))
        return "--autocheck " + AutoCheckNames()[o.AutoCheckType] +
               ": the selected auto-check action is not applicable in equal files scan mode";
      // Only the similar-images method reads the pictures' width and height.
      if (o.AutoCheckType == 9 && o.FindMode != 5)
        return "--autocheck lower-resolution: only --method similar-image knows the pictures' "
               "resolution; use another rule with this method";
      return CheckPerform(o, true);
    case Command::Show:
      if (positional.empty()) return "show: no project file given";
      o.ProjectFile = positional[0];
      return extra(1);
    case Command::Export:
      if (positional.empty()) return "export: no project file given";
      if (positional.size() < 2) return "export: no target file given";
      o.ProjectFile = positional[0];
      o.ExportTarget = positional[1];
      // Only the suffix is checked, and case-sensitively, so "out.CSV" is refused.
      if (!o.ExportTarget.ends_with(".csv") && !o.ExportTarget.ends_with(".xml"))
        return "export: '" + o.ExportTarget + "' must end in .csv or .xml";
      return extra(2);
    case Command::Perform: {
      if (positional.empty()) return "perform: no project file given";
      if (positional.size() < 2)
        return "perform: no action given (use " + JoinNames(PerformNames()) + ")";
      o.ProjectFile = positional[0];
      // The second positional word is the action, looked up in the same table as --perform.
      auto i = IndexOf(PerformNames(), positional[1]);
      if (!i)
        return "perform: unknown action '" + positional[1] + "' (use " + JoinNames(PerformNames()) + ")";
      o.Perform.Action = static_cast<PerformAction>(*i);
      if (auto e = extra(2); !e.empty()) return e;
      return CheckPerform(o, false);
    }
    default:
      // Help and Version arrive here with nothing to check.
      return {};
  }
}

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  ParseResult r;
  CliOptions& o = r.Options;
  // An empty argument list is an error, so RunCli answers it with the usage hint and status 2.
  if (args.empty()) {
    r.Error = "no command given";
    return r;
  }
  const std::string& first = args[0];
  // The help word may be followed by one command name, which becomes HelpTopic; any further words
  // are ignored.
  if (first == "--help" || first == "-h" || first == "help") {
    o.Cmd = Command::Help;
    if (args.size() > 1) {
      if (!CommandFromName(args[1])) {
        r.Error = "help: unknown command '" + args[1] + "'";
        return r;
      }
      o.HelpTopic = args[1];
    }
    return r;
  }
  if (first == "--version") {
    o.Cmd = Command::Version;
    return r;
  }
  auto cmd = CommandFromName(first);
  if (!cmd) {
    r.Error = first.starts_with("-") ? "unknown option '" + first + "'"
                                     : "unknown command '" + first + "'";
    return r;
  }
  o.Cmd = *cmd;

  // Show and export get no option table, so every option except --help is unknown to them.
  std::vector<OptionSpec> specs;
  if (o.Cmd == Command::Scan) {
    specs = ScanOptionSpecs();
    auto filter = FilterOptionSpecs();
    specs.insert(specs.end(), filter.begin(), filter.end());
  }
  if (o.Cmd == Command::Scan || o.Cmd == Command::Perform) {
    auto more = PerformOptionSpecs();
    specs.insert(specs.end(), more.begin(), more.end());
  }
  if (o.Cmd == Command::Perform) {
    // perform also accepts these three scan switches, without the rest of the scan table.
    specs.push_back({"progress", false, [](CliOptions& c, const std::string&) -> std::string {
                       c.Progress = true;
                       return {};
                     }});
    specs.push_back({"bytes", false, [](CliOptions& c, const std::string&) -> std::string {
                       c.ExactBytes = true;
                       return {};
                     }});
    specs.push_back({"no-protect", false, [](CliOptions& c, const std::string&) -> std::string {
                       c.ProtectSystem = false;
                       return {};
                     }});
  }

  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Words not starting with "-", a lone "-", and every word after "--" are positional.
    if (optionsEnded || a == "-" || !a.starts_with("-")) {
      positional.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    // --help or -h anywhere after the command ends parsing and asks for that command's help; the
    // remaining words are not checked.
    if (a == "--help" || a == "-h") {
      o.HelpTopic = CommandName(o.Cmd);
      o.Cmd = Command::Help;
      return r;
    }
    std::string name = a, value;
    bool hasValue = false;
    // -0 is looked up as "null". Any other single-dash word finds no spec, because only "--" words
    // and -0 are searched.
    if (a == "-0") name = "null";  // the one short option besides -h
    if (a.starts_with("--")) {
      name = a.substr(2);
      // "--name=value" is split at the first '='. hasValue records the split, so a switch given a
      // value is refused.
      if (auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        hasValue = true;
      }
    }
    const OptionSpec* spec = nullptr;
    if (a.starts_with("--") || a == "-0")
      for (const auto& s : specs)
        if (name == s.Name) spec = &s;
    if (!spec) {
      r.Error = std::string(CommandName(o.Cmd)) + ": unknown option '" +
                (hasValue ? a.substr(0, a.find('=')) : a) + "'";
      return r;
    }
    if (spec->TakesValue && !hasValue) {
      if (i + 1 >= args.size()) {
        r.Error = "option '--" + name + "' needs a value";
        return r;
      }
      // The value is the next word whatever it looks like, so "--name -x" takes "-x" as the value.
      value = args[++i];
    } else if (!spec->TakesValue && hasValue) {
      r.Error = "option '--" + name + "' takes no value";
      return r;
    }
    if (std::string e = spec->Apply(o, value); !e.empty()) {
      r.Error = e;
      return r;
    }
  }
  // Reached only when every option was accepted. The copies into Perform below are made whether
  // CheckCommand failed or not.
  r.Error = CheckCommand(o, positional);
  // PerformOptions keeps its own copies of these three settings, taken from the values the options
  // left.
  o.Perform.Progress = o.Progress;
  o.Perform.ExactBytes = o.ExactBytes;
  o.Perform.ProtectSystem = o.ProtectSystem;
  return r;
}

}  // namespace veltrosa::cli
