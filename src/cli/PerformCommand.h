#pragma once
// The file operations of veltrosa-cli: `scan ... --perform ACTION` acts on the checked files of
// the finished scan, `perform PROJECT.vltr ACTION` on those of a saved project, which then
// gets the updated result written back. Both run the same operation as the window's
// "Perform" (TDeleteFilesRun); its messages go to stdout, one line each.
#include "cli/CliOptions.h"

class TDFinder;

namespace veltrosa::cli {

// `veltrosa-cli perform PROJECT.vltr ACTION ...`. Returns the exit status.
int RunPerformProjectCommand(const CliOptions& options);

// `scan ... --perform ACTION ...` on the finished scan. Returns the exit status.
int RunScanPerform(TDFinder& finder, const CliOptions& options);

// The shared core: runs the operation on the checked files of finder, made by the method
// findMode at similarity (every action but copy on a method that did not compare every byte
// needs --allow-inexact). fromProject: the entries come from a project file and are checked to lie
// inside its folder list. changed tells whether the result lost files (so a project needs
// writing). The caller holds the operation lock (platform/OperationLock.h) unless it is a
// dry run. Returns the exit status: 0 when every checked file was handled, 1 when the run
// could not start or some files failed (those stay checked in the result), 2 for a refusal.
int PerformOnResult(TDFinder& finder, const PerformOptions& perform, int findMode, double similarity,
                    bool fromProject, bool& changed);

}  // namespace veltrosa::cli
