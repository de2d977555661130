#pragma once
// SIGINT and SIGTERM stop a running scan the way the Stop button does: the scan ends with the
// groups found so far and the exports are still written. They stop a file operation the same
// way: tasks already running finish, the files not handled stay checked. A second signal ends the program at
// once. SIGPIPE is ignored, so output to a closed pipe is an error we can report, not a crash.
namespace veltrosa::cli {

// Installs the handlers (once per process).
void InstallStopSignals();
// The first stop signal received (SIGINT or SIGTERM), or 0.
int StopSignal();
// Exit status for a run ended by that signal: 128 + its number (130 for SIGINT).
int StopExitStatus();
// For tests: forget a received signal.
void ResetStopSignal();

}  // namespace veltrosa::cli
