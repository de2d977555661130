#pragma once
// Command-line parsing of veltrosa-cli: turns argv into one checked request, or into a usage
// error that names the bad argument. No I/O here, so every case is testable on its own.
#include <cstdint>
#include <string>
#include <vector>

namespace veltrosa::cli {

enum class Command { Help, Version, Scan, Show, Export, Perform };

// The file operations of `--perform` and `perform`, in the order of the "PerformAction" setting.
enum class PerformAction { None = -1, Trash = 0, Delete = 1, Move = 2, Copy = 3, Link = 4 };

struct PerformOptions {
  PerformAction Action = PerformAction::None;
  std::string Target;               // --target DIR (bytes as typed)
  bool KeepFolderStructure = true;  // --flat turns it off
  bool DeleteEmptyFolders = false;
  bool Yes = false;                 // destructive actions refuse to run without it
  bool AllowInexact = false;        // --allow-inexact: trash, delete or link on a result whose
                                    // method does not compare contents
};

struct CliOptions {
  Command Cmd = Command::Help;
  std::string HelpTopic;            // "scan", "show", ... for `COMMAND --help`; empty for all

  // scan
  std::vector<std::string> Folders;  // bytes as typed
  int FindMode = 1;                  // 0 size-name, 1 binary, 2 similar-content, 3 similar-name, 4 size
  double Similarity = 95;            // percent, 30..100, one decimal
  bool Recurse = true;
  bool EqualExtOnly = false;
  bool DoNotCompareExt = false;
  bool TreatCopyXAsSameName = false;
  bool IncludeZero = false;
  bool ProtectSystem = true;
  int AutoCheckType = -1;            // -1: no --autocheck given (nothing is checked)
  int DateKind = 0;                  // 0 created, 1 modified, 2 accessed
  std::string ExportList;            // ';'-separated targets
  bool Progress = false;
  bool Verbose = false;              // list the skipped and unreadable folders and files
  PerformOptions Perform;

  // show, export, perform
  std::string ProjectFile;
  std::string ExportTarget;
};

// Either a request or a usage error (exit status 2). Error texts name the offending argument:
// "unknown option '--recuse'", "--similarity: '120' is not a number from 30 to 100".
struct ParseResult {
  CliOptions Options;
  std::string Error;
  bool Ok() const { return Error.empty(); }
};

ParseResult ParseCommandLine(const std::vector<std::string>& args);  // args without argv[0]

// Names accepted on the command line, for help texts and completion.
const std::vector<std::string>& MethodNames();      // index = FindMode
const std::vector<std::string>& AutoCheckNames();   // index = AutoCheckType
const std::vector<std::string>& PerformNames();     // index = PerformAction
bool IsDestructive(PerformAction action);
// The refusal of an action that gives up files on a result whose method (FindMode) does not
// compare contents, unless --allow-inexact was given; empty when the action may run.
std::string InexactRefusal(const PerformOptions& perform, int findMode);

}  // namespace veltrosa::cli
