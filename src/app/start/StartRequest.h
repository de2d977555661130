#pragma once
// What a start of the program asks for: folders for the folder list, a project to open, and
// the export switches ("-exp TARGETS", "-s"). A second start hands its folders and project to
// the running window as a short message (InstanceChannel); both ends read paths the same way.
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// The program's arguments sorted out. Paths are absolute and cleaned, decoded losslessly
// (file names that are not UTF-8 survive the trip through QString).
struct TStartArguments {
  QStringList Paths;
  // "-exp", its targets and "-s" as given, in their order, for the export after a scan.
  std::vector<std::u16string> Switches;
  // Options the program does not know.
  QStringList Errors;
};

// Reads the arguments (without the program name) as bytes; relative paths are taken from
// workingDir. "-exp" takes the next argument as its target list; after "--" every argument is
// a path.
TStartArguments ParseStartArguments(const std::vector<std::string>& args, const std::string& workingDir);

// The paths sorted into what the window does with them.
struct TStartRequest {
  QStringList Folders;  // existing folders, each once, in the order given
  QString Project;      // a project file (.vltr), empty when none
  QStringList Errors;   // a sentence per path that is neither, for the window to show
};

// Sorts absolute paths: a folder goes to the folder list, a file ending in ".vltr" is the
// project (only the first one), anything else is an error that says what to do instead.
TStartRequest ClassifyStartPaths(const QStringList& paths);

// The message a second start sends: a header line, the count, and each absolute path
// NUL-terminated as the bytes of its name.
std::string EncodeOpenMessage(const QStringList& paths);

// What DecodeOpenMessage made of a message so far.
enum class TOpenMessageState { Incomplete, Complete, Invalid };
// Reads a message; Complete fills paths. Anything but absolute paths, more than
// kMaxOpenPaths of them or more than kMaxOpenMessageBytes is Invalid.
TOpenMessageState DecodeOpenMessage(const std::string& message, QStringList& paths);
inline constexpr int kMaxOpenPaths = 4096;
inline constexpr std::size_t kMaxOpenMessageBytes = 1 << 20;
