#include "cli/CliOptions.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <optional>

namespace veltrosa::cli {

const std::vector<std::string>& MethodNames() {
  static const std::vector<std::string> names{"size-name", "binary", "similar-content",
                                               "similar-name", "size"};
  return names;
}

const std::vector<std::string>& AutoCheckNames() {
  static const std::vector<std::string> names{"none",        "smaller",      "bigger",
                                               "older",       "newer",        "shorter-name",
                                               "longer-name", "shorter-path", "longer-path"};
  return names;
}

const std::vector<std::string>& PerformNames() {
  static const std::vector<std::string> names{"trash", "delete", "move", "copy", "link"};
  return names;
}

bool IsDestructive(PerformAction action) {
  return action != PerformAction::Copy && action != PerformAction::None;
}

std::string InexactRefusal(const PerformOptions& perform, int findMode) {
  const bool givesUpFiles = perform.Action == PerformAction::Trash ||
                            perform.Action == PerformAction::Delete ||
                            perform.Action == PerformAction::Link;
  if (!givesUpFiles || findMode == 1 || perform.AllowInexact) return {};
  const std::string method = findMode >= 0 && findMode < static_cast<int>(MethodNames().size())
                                 ? MethodNames()[static_cast<std::size_t>(findMode)]
                                 : std::to_string(findMode);
  return PerformNames()[static_cast<std::size_t>(perform.Action)] + ": the method '" + method +
         "' does not compare file contents, so the checked files may differ from the files kept; "
         "use --method binary, or add --allow-inexact to act on them anyway";
}

namespace {

std::optional<int> IndexOf(const std::vector<std::string>& names, const std::string& word) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == word) return static_cast<int>(i);
  return std::nullopt;
}

std::optional<long long> WholeNumber(const std::string& text) {
  long long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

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

std::string Flag(bool CliOptions::*member, bool value, CliOptions& o) {
  o.*member = value;
  return {};
}

std::vector<OptionSpec> ScanOptionSpecs() {
  auto flag = [](bool CliOptions::*member, bool value) {
    return [member, value](CliOptions& o, const std::string&) { return Flag(member, value, o); };
  };
  return {
      {"method", true,
       [](CliOptions& o, const std::string& v) -> std::string {
         auto i = IndexOf(MethodNames(), v);
         if (!i) return "--method: unknown method '" + v + "' (use " + JoinNames(MethodNames()) + ")";
         o.FindMode = *i;
         return {};
       }},
      {"similarity", true,
       [](CliOptions& o, const std::string& v) -> std::string {
         double value = 0;
         const char* end = v.data() + v.size();
         auto [ptr, ec] = std::from_chars(v.data(), end, value);
         if (v.empty() || ec != std::errc() || ptr != end || !(value >= 30 && value <= 100))
           return "--similarity: '" + v + "' is not a number from 30 to 100";
         o.Similarity = std::round(value * 10) / 10;  // one decimal, like the scan window
         return {};
       }},
      {"no-recurse", false, flag(&CliOptions::Recurse, false)},
      {"equal-ext-only", false, flag(&CliOptions::EqualExtOnly, true)},
      {"no-compare-ext", false, flag(&CliOptions::DoNotCompareExt, true)},
      {"copy-x-same-name", false, flag(&CliOptions::TreatCopyXAsSameName, true)},
      {"include-zero", false, flag(&CliOptions::IncludeZero, true)},
      {"no-protect", false, flag(&CliOptions::ProtectSystem, false)},
      {"autocheck", true,
       [](CliOptions& o, const std::string& v) -> std::string {
         auto i = IndexOf(AutoCheckNames(), v);
         if (!i) {
           auto n = WholeNumber(v);
           if (n && *n >= 0 && *n <= 8) i = static_cast<int>(*n);
         }
         if (!i)
           return "--autocheck: unknown rule '" + v + "' (use 0 to 8 or " +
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
         if (v.empty()) return "--export: the target list is empty";
         o.ExportList = v;
         return {};
       }},
      {"progress", false, flag(&CliOptions::Progress, true)},
      {"verbose", false, flag(&CliOptions::Verbose, true)},
      {"perform", true,
       [](CliOptions& o, const std::string& v) -> std::string {
         auto i = IndexOf(PerformNames(), v);
         if (!i) return "--perform: unknown action '" + v + "' (use " + JoinNames(PerformNames()) + ")";
         o.Perform.Action = static_cast<PerformAction>(*i);
         return {};
       }},
  };
}

// The options of the file operations, shared by `scan --perform` and `perform`.
std::vector<OptionSpec> PerformOptionSpecs() {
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
  };
}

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
  if (p.Action == PerformAction::None) {
    if (!p.Target.empty()) return "--target needs --perform";
    if (!p.KeepFolderStructure) return "--flat needs --perform";
    if (p.DeleteEmptyFolders) return "--delete-empty-folders needs --perform";
    if (p.Yes) return "--yes needs --perform";
    if (p.AllowInexact) return "--allow-inexact needs --perform";
    return {};
  }
  const std::string name = PerformNames()[static_cast<int>(p.Action)];
  bool needsTarget = p.Action == PerformAction::Move || p.Action == PerformAction::Copy;
  if (needsTarget && p.Target.empty()) return what + name + " needs --target DIR";
  if (!needsTarget && !p.Target.empty()) return "--target: " + std::string(what) + name + " takes no target folder";
  if (!needsTarget && !p.KeepFolderStructure) return "--flat: " + std::string(what) + name + " takes no target folder";
  if (fromScan && o.AutoCheckType < 0)
    return "--perform needs --autocheck RULE (without it no file is checked)";
  if (IsDestructive(p.Action) && !p.Yes)
    return what + name + " changes or removes files: add --yes to confirm";
  if (fromScan) return InexactRefusal(p, o.FindMode);
  return {};
}

std::string CheckCommand(CliOptions& o, const std::vector<std::string>& positional) {
  auto extra = [&](std::size_t from) -> std::string {
    if (positional.size() > from)
      return std::string(CommandName(o.Cmd)) + ": unexpected argument '" + positional[from] + "'";
    return {};
  };
  switch (o.Cmd) {
    case Command::Scan:
      if (positional.empty()) return "scan: no folder given";
      o.Folders = positional;
      // Every file of a group of equal content has the same size: a size rule would check all
      // copies but the last one found, whatever their sizes.
      if (o.FindMode == 1 && (o.AutoCheckType == 1 || o.AutoCheckType == 2))
        return "--autocheck " + AutoCheckNames()[o.AutoCheckType] +
               ": the selected auto-check action is not applicable in equal files scan mode";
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
      if (!o.ExportTarget.ends_with(".csv") && !o.ExportTarget.ends_with(".xml"))
        return "export: '" + o.ExportTarget + "' must end in .csv or .xml";
      return extra(2);
    case Command::Perform: {
      if (positional.empty()) return "perform: no project file given";
      if (positional.size() < 2)
        return "perform: no action given (use " + JoinNames(PerformNames()) + ")";
      o.ProjectFile = positional[0];
      auto i = IndexOf(PerformNames(), positional[1]);
      if (!i)
        return "perform: unknown action '" + positional[1] + "' (use " + JoinNames(PerformNames()) + ")";
      o.Perform.Action = static_cast<PerformAction>(*i);
      if (auto e = extra(2); !e.empty()) return e;
      return CheckPerform(o, false);
    }
    default:
      return {};
  }
}

}  // namespace

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  ParseResult r;
  CliOptions& o = r.Options;
  if (args.empty()) {
    r.Error = "no command given";
    return r;
  }
  const std::string& first = args[0];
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

  std::vector<OptionSpec> specs;
  if (o.Cmd == Command::Scan) specs = ScanOptionSpecs();
  if (o.Cmd == Command::Scan || o.Cmd == Command::Perform) {
    auto more = PerformOptionSpecs();
    specs.insert(specs.end(), more.begin(), more.end());
  }

  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (optionsEnded || a == "-" || !a.starts_with("-")) {
      positional.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      o.HelpTopic = CommandName(o.Cmd);
      o.Cmd = Command::Help;
      return r;
    }
    std::string name = a, value;
    bool hasValue = false;
    if (a.starts_with("--")) {
      name = a.substr(2);
      if (auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        hasValue = true;
      }
    }
    const OptionSpec* spec = nullptr;
    if (a.starts_with("--"))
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
  r.Error = CheckCommand(o, positional);
  return r;
}

}  // namespace veltrosa::cli
