#pragma once
// Command-line parsing of veltrosa-cli: turns argv into one checked request, or into a usage
// error that names the bad argument. No I/O here, so every case is testable on its own.
#include <cstdint>
#include <string>
#include <vector>

namespace veltrosa::cli {

enum class Command { Help, Version, Scan, Show, Export, Perform };

// The file operations of `--perform` and `perform`, in the order of the "PerformAction" setting.
enum class PerformAction {
  None = -1, Trash = 0, Delete = 1, Move = 2, Copy = 3, Link = 4, HardLink = 5, Reflink = 6
};

struct PerformOptions {
  PerformAction Action = PerformAction::None;
  std::string Target;               // --target DIR (bytes as typed)
  bool KeepFolderStructure = true;  // --flat turns it off
  bool DeleteEmptyFolders = false;
  bool Yes = false;                 // destructive actions refuse to run without it
  bool AllowInexact = false;        // --allow-inexact: any action but copy on a result whose
                                    // method did not compare every byte
  bool DryRun = false;              // --dry-run: report every action and skip, touch nothing
  bool Progress = false;            // --progress: files done, bytes and the current file
  bool ExactBytes = false;          // --bytes: the summary in bytes
  bool NoWait = false;              // --no-wait: refuse when another operation runs
  bool ProtectSystem = true;        // perform: leave files in system folders alone
};

// The scan filter as typed: every option maps onto a field of the filter the window edits.
// Repeated options add up (more extensions, folders or words).
struct FilterOptions {
  bool Any = false;                 // some filter option was given
  bool IncludeOnly = false;         // --include-only; default: matches are excluded
  std::vector<std::string> Extensions;    // "jpg", "tar.gz" (without "*.")
  std::vector<std::string> Folders;       // bytes as typed
  std::vector<std::string> FolderWords;
  std::vector<std::string> NameWords;
  std::int64_t SmallerThan = -1;    // bytes; -1 off
  std::int64_t BiggerThan = -1;
  bool MinMaxUsed = false;          // --min-size / --max-size (exclude mode only)
  std::string OlderThan, NewerThan;  // "YYYY-MM-DD[ HH:MM[:SS]]" local time; empty off
  double OlderDate = 0, NewerDate = 0;
  int DateKind = 1;                 // 0 created, 1 modified (default), 2 accessed
};

// How --list prints the groups.
enum class ListFormat { None, Text, Null, Json };

struct CliOptions {
  Command Cmd = Command::Help;
  std::string HelpTopic;            // "scan", "show", ... for `COMMAND --help`; empty for all

  // scan
  std::vector<std::string> Folders;  // bytes as typed
  int FindMode = 1;                  // 0 size-name, 1 binary, 2 similar-content, 3 similar-name, 4 size,
                                     // 5 similar-image
  double Similarity = 95;            // percent, 30..100, one decimal
  bool SimilarityGiven = false;      // --similarity given (else similar-image takes 90)
  bool MatchRotatedImages = false;   // similar-image: also turned and mirrored copies
  bool Recurse = true;
  bool EqualExtOnly = false;
  bool DoNotCompareExt = false;
  bool TreatCopyXAsSameName = false;
  bool IncludeZero = false;
  bool ProtectSystem = true;
  int AutoCheckType = -1;            // -1: no --autocheck given (nothing is checked)
  int DateKind = 0;                  // 0 created, 1 modified, 2 accessed
  std::vector<std::string> ExportLists;  // ';'-separated target lists, one per --export
  bool Progress = false;
  ListFormat List = ListFormat::None;     // --list, -0/--null, --format json
  bool ExactBytes = false;                // --bytes: sizes in bytes instead of KiB, MiB...
  std::vector<std::string> KeepFolders;       // --keep DIR: folder flag "excluded from auto-check"
  std::vector<std::string> NoSelfScanFolders; // --no-self-scan DIR
  bool FollowLinks = true;                // --no-follow-links: folder links are not walked
  FilterOptions Filter;
  bool Verbose = false;              // list the skipped and unreadable folders and files
  bool UseCache = true;              // --no-cache: no fingerprint cache
  std::string CacheFile;             // --cache FILE (bytes as typed); empty: the default one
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
// "1.5 GiB" (binary units, one decimal from KiB up), or "12345 bytes" with exact.
std::string SizeText(std::int64_t bytes, bool exact);
// "10M", "1.5GiB", "700", "4 KiB" -> bytes; false for anything else.
bool ParseSize(const std::string& text, std::int64_t& bytes);
bool IsDestructive(PerformAction action);
// The refusal of an action that gives up files (all but copy) on a result whose method
// (FindMode, at this similarity) did not compare every byte, unless --allow-inexact was
// given; empty when the action may run.
std::string InexactRefusal(const PerformOptions& perform, int findMode, double similarity);

}  // namespace veltrosa::cli
