#include "cli/ProjectCommands.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/CliOutput.h"
#include "engine/DFinder.h"
#include "platform/PathCodec.h"
#include "project/Project.h"

namespace veltrosa::cli {

namespace {

// Reads a whole file; on failure an error line naming the file.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + Quoted(path) + ": " + ErrnoText(errno ? errno : ENOENT);
    return false;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) {
    error = "cannot read " + Quoted(path) + ": " + ErrnoText(errno ? errno : EIO);
    return false;
  }
  bytes = std::move(buf).str();
  return true;
}

}  // namespace

int RunShowCommand(const CliOptions& o) {
  std::string bytes, error;
  if (!ReadWholeFile(o.ProjectFile, bytes, error)) {
    PrintError(error);
    return 1;
  }
  std::u16string xml, problem;
  if (!DecodeProjectFile(bytes, xml, problem)) {
    PrintError(Quoted(o.ProjectFile) + " is not a project file: " + Narrow(problem));
    return 1;
  }
  WriteOut(EncodePath(xml));
  WriteOut("\n");
  return FinishOut();
}

int RunExportCommand(const CliOptions& o) {
  TDFinder finder;
  TProject project(finder);
  std::u16string error;
  if (!project.Open(DecodePath(o.ProjectFile), error)) {
    PrintError(Narrow(error));
    return 1;
  }
  std::u16string target = DecodePath(o.ExportTarget);
  bool ok = o.ExportTarget.ends_with(".csv") ? project.ExportCsv(target, error)
                                             : project.ExportXml(target, error);
  if (!ok) {
    PrintError(Narrow(error));
    return 1;
  }
  return 0;
}

}  // namespace veltrosa::cli
