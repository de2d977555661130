#include "cli/ProjectCommands.h"

#include <sys/stat.h>

#include <cerrno>
#include <iterator>
#include <cstdint>

#include "cli/CliOutput.h"
#include "engine/DFinder.h"
#include "platform/PathCodec.h"
#include "project/FileImage.h"
#include "project/Project.h"

namespace veltrosa::cli {

namespace {

// Reads a whole project file (a regular file within the size limit of projects); on failure
// an error line naming the file.
bool ReadProjectBytes(const std::string& path, std::string& bytes, std::string& error) {
  const TResult read = ReadWholeFile(DecodePath(path), bytes, MaxProjectFileSize);
  if (!read) error = "cannot read " + Quoted(path) + ": " + Narrow(read.Message);
  return read.ok();
}

// True when target names the same file as project (through a symbolic link or another hard
// link too): writing the export there would replace the project by its own export.
bool IsTheProjectItself(const std::string& project, const std::string& target) {
  struct stat p {}, t {};
  return ::stat(project.c_str(), &p) == 0 && ::stat(target.c_str(), &t) == 0 &&
         p.st_dev == t.st_dev && p.st_ino == t.st_ino;
}

}  // namespace

int RunShowCommand(const CliOptions& o) {
  std::string bytes, error;
  if (!ReadProjectBytes(o.ProjectFile, bytes, error)) {
    PrintError(error);
    return 1;
  }
  std::u16string xml;
  if (const TResult decoded = DecodeProjectFile(bytes, xml); !decoded) {
    PrintError(Quoted(o.ProjectFile) + " is not a project file: " + Narrow(decoded.Message));
    return 1;
  }
  WriteOut(EncodePath(xml));
  WriteOut("\n");
  return FinishOut();
}

int RunExportCommand(const CliOptions& o) {
  if (IsTheProjectItself(o.ProjectFile, o.ExportTarget)) {
    PrintError("export: the target " + Quoted(o.ExportTarget) + " is the project file " +
               Quoted(o.ProjectFile) + " itself; choose another target. Nothing was written.");
    return 1;
  }
  TDFinder finder;
  TProject project(finder);
  if (const TResult opened = project.Open(DecodePath(o.ProjectFile)); !opened) {
    PrintError(Narrow(opened.Message));
    return 1;
  }
  std::u16string target = DecodePath(o.ExportTarget);
  const TResult written = o.ExportTarget.ends_with(".csv") ? project.ExportCsv(target)
                                                           : project.ExportXml(target);
  if (!written) {
    PrintError(Narrow(written.Message));
    return 1;
  }
  return 0;
}

}  // namespace veltrosa::cli
