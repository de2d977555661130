#pragma once
// `show` and `export`: the commands that work on a saved project file.
#include "cli/CliOptions.h"

namespace veltrosa::cli {

int RunShowCommand(const CliOptions& options);
int RunExportCommand(const CliOptions& options);

}  // namespace veltrosa::cli
