#pragma once
// Where the file operations plug into veltrosa-cli. The options are parsed and checked by
// CliOptions (action, --target, --flat, --delete-empty-folders, --yes; destructive actions
// never get here without --yes). Until the file operations land, CliMain.cpp holds stubs
// that say "not available yet"; the real definitions replace that block.
#include "cli/CliOptions.h"

class TDFinder;

namespace veltrosa::cli {

// `veltrosa-cli perform PROJECT.vltr ACTION ...`: act on the checked files of the project
// (options.ProjectFile, options.Perform) and write the updated result back to it.
int RunPerformProjectCommand(const CliOptions& options);

// `scan ... --autocheck RULE --perform ACTION ...`: act on the checked files of the finished
// scan. Called after the exports are written, not after a stopped scan. Returns the exit status.
int RunScanPerform(TDFinder& finder, const CliOptions& options);

}  // namespace veltrosa::cli
