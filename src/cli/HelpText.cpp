/*
 * Builds the help and version text of veltrosa-cli from fixed string constants. HelpText chooses
 * one command's text by its topic and always adds the exit-status note once, at the end. Any other
 * topic, empty or unknown, gets the whole manual: the overview, then the four command texts.
 * VersionText and UsageHint each build a single line from the program name.
 */
#include "cli/HelpText.h"

namespace veltrosa::cli {

namespace {

// Printed only by VersionText, after the program name.
constexpr const char* kVersion = "0.1.0";

// Ends with a blank line, so that kScan follows it directly in the full help without an added
// separator.
constexpr const char* kOverview =
    "Usage: veltrosa-cli COMMAND [OPTION]... ARGUMENT...\n"
    "Find duplicate files without the window, and work with saved projects.\n"
    "\n"
    "Commands:\n"
    "  scan FOLDER...                  scan folders, print a summary, write exports\n"
    "  show PROJECT.vltr               print the decoded XML of a project file\n"
    "  export PROJECT.vltr TARGET      convert a project to .csv or .xml\n"
    "  perform PROJECT.vltr ACTION     act on the checked files of a saved project\n"
    "\n"
    "  -h, --help                      show this help (COMMAND --help: that command's)\n"
    "      --version                   show the version\n"
    "\n";

// Ends with a single newline and no blank line. The full help adds the "\n" that separates it from
// kShow, and on its own it is followed by kExit.
constexpr const char* kScan =
    "veltrosa-cli scan [OPTION]... FOLDER...\n"
    "Scan the folders (and their subfolders) for duplicate files, print a summary line and\n"
    "write the result to the export targets.\n"
    "\n"
    "  --method METHOD        how files are compared (default binary):\n"
    "                           size-name        same file size and name\n"
    "                           binary           100% equal, binary comparison\n"
    "                           similar-content  similar binary content (slow)\n"
    "                           similar-name     similar file names\n"
    "                           size             same file size\n"
    "  --similarity PERCENT   lowest similarity for the similar-* methods, 30 to 100\n"
    "                         (default 95)\n"
    "  --no-recurse           scan only the given folders, not their subfolders\n"
    "  --equal-ext-only       compare only files with the same extension\n"
    "  --no-compare-ext       similar-name: leave the extension out of the name compared\n"
    "  --copy-x-same-name     size-name: \"report - Copy (2).txt\" matches \"report.txt\"\n"
    "  --include-zero         include zero-byte files (left out by default)\n"
    "  --no-protect           also scan system folders (/usr, /etc, ...; pseudo file\n"
    "                         systems such as /proc are never scanned)\n"
    "  --autocheck RULE       check the copies to remove in every group; RULE is a number\n"
    "                         or a name:\n"
    "                           0 none          check nothing\n"
    "                           1 smaller       keep the biggest file\n"
    "                           2 bigger        keep the smallest file\n"
    "                           3 older         keep the newest file\n"
    "                           4 newer         keep the oldest file\n"
    "                           5 shorter-name  keep the longest name\n"
    "                           6 longer-name   keep the shortest name\n"
    "                           7 shorter-path  keep the longest folder path\n"
    "                           8 longer-path   keep the shortest folder path\n"
    "                         Among files with the same value the last one found is kept.\n"
    "                         Rules 1 and 2 are refused with --method binary (the files of\n"
    "                         a group all have the same size). No exclusions apply.\n"
    "  --date-kind KIND       date of rules 3 and 4: created (default), modified, accessed\n"
    "  --export LIST          write the result to every target of the ';'-separated list;\n"
    "                         the extension selects the format: .csv, .xml, or .vltr (a\n"
    "                         project to open in the window); {DATE} and {TIME} in a name\n"
    "                         become the current date and time. Other targets are skipped\n"
    "                         with a warning. Exports carry the check states of --autocheck.\n"
    "                         A target whose folder is missing or not writable is reported\n"
    "                         before the scan and left out; the others are written, and the\n"
    "                         exit status is 1 (--perform then does not run).\n"
    "  --progress             show the phase, file count and percent on stderr\n"
    "  --verbose              list the folders and files the scan left out (system\n"
    "                         folders, folders and files that could not be read)\n"
    "  --perform ACTION       after --autocheck, act on the checked files: trash, delete,\n"
    "                         move, copy or link (replace by a symbolic link to the kept\n"
    "                         file); see 'veltrosa-cli perform --help' for the options\n"
    "                         --target DIR, --flat, --delete-empty-folders, --yes and\n"
    "                         --allow-inexact\n"
    "\n"
    "The summary line reads \"N duplicate groups, M files, X bytes in duplicates\": M counts\n"
    "every file of every group, X the bytes that removing all but the biggest file of each\n"
    "group would free (hard links share their data, which counts once); then the time taken.\n"
    "Lines after it count what the scan left out: system folders (scanned with --no-protect),\n"
    "and folders and files that could not be read (no permission, or a path longer than the\n"
    "system allows); --verbose lists them.\n"
    "\n"
    "Ctrl-C (SIGINT) or SIGTERM stops the scan like the Stop button: the groups found so far\n"
    "are reported and exported, and the exit status is 130 (143 for SIGTERM). Signals within\n"
    "a second of the first count as one; a later one stops the current step again at once.\n"
    "The result found so far is never thrown away.\n";

// Ends with a newline, so the "\n" added in the full help leaves exactly one blank line before
// kExport.
constexpr const char* kShow =
    "veltrosa-cli show PROJECT.vltr\n"
    "Print the decoded XML text of a project file on stdout.\n";

constexpr const char* kExport =
    "veltrosa-cli export PROJECT.vltr TARGET\n"
    "Convert a project file to CSV or XML; the extension of TARGET (.csv or .xml) selects the\n"
    "format. An existing TARGET is replaced.\n";

// Last of the command texts in the full help, so kExit follows it directly there as well as on its
// own.
constexpr const char* kPerform =
    "veltrosa-cli perform PROJECT.vltr ACTION [OPTION]...\n"
    "Act on the checked files of a saved project, like the Perform command of the window,\n"
    "and write the updated result back to the project file.\n"
    "\n"
    "  ACTION                    trash   move to the desktop trash (can be restored)\n"
    "                            delete  delete permanently\n"
    "                            move    move into --target DIR\n"
    "                            copy    copy into --target DIR\n"
    "                            link    replace by a symbolic link to the file kept in\n"
    "                                    its group\n"
    "  --target DIR              destination of move and copy\n"
    "  --flat                    put the files straight into DIR instead of keeping their\n"
    "                            folder structure below it\n"
    "  --delete-empty-folders    remove folders left empty (never a scanned folder itself)\n"
    "  --yes                     confirm: trash, delete, move and link refuse to run\n"
    "                            without it\n"
    "  --allow-inexact           let trash, delete and link act on a result whose method\n"
    "                            does not compare contents (all but binary)\n"
    "Nothing is done to the last copy: a file is only given up while an unchecked file of\n"
    "its group is still there as scanned and is another file; delete and link of a binary\n"
    "result compare the bytes first.\n";

// The leading "\n" gives the blank line that separates the exit statuses from whichever command
// text comes before. Each HelpText result contains this text once.
constexpr const char* kExit =
    "\n"
    "Exit status: 0 done, 1 error (one line on stderr), 2 wrong usage, 130 stopped by\n"
    "Ctrl-C (128 + the signal number for other stop signals).\n";

}  // namespace

// The comparisons are exact and case-sensitive. "scan" gives kScan plus kExit, while "Scan" or an
// unknown command falls through to the full help rather than to an error.
std::string HelpText(const std::string& topic) {
  if (topic == "scan") return std::string(kScan) + kExit;
  if (topic == "show") return std::string(kShow) + kExit;
  if (topic == "export") return std::string(kExport) + kExit;
  if (topic == "perform") return std::string(kPerform) + kExit;
  // Order of the full help: overview, scan, show, export, perform, with one blank line between the
  // command texts. For example, kShow's final newline plus the added "\n" gives that blank line,
  // and kExit supplies the last one.
  return std::string(kOverview) + kScan + "\n" + kShow + "\n" + kExport + "\n" + kPerform + kExit;
}

// One line ending in a newline: the program name, a space and kVersion.
std::string VersionText() { return std::string("veltrosa-cli ") + kVersion + "\n"; }

// Unlike VersionText, the result has no trailing newline, so the caller must end the line. The
// topic is inserted as given, without checking it: "perform" yields "Try 'veltrosa-cli perform
// --help'.", and an empty topic points at the general help.
std::string UsageHint(const std::string& topic) {
  return topic.empty() ? "Try 'veltrosa-cli --help'." : "Try 'veltrosa-cli " + topic + " --help'.";
}

}  // namespace veltrosa::cli
