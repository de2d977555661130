#pragma once
// SIGINT and SIGTERM stop a running scan or file operation the way the Stop buttons do: the
// scan ends with the groups found so far and the exports are still written; the operation
// leaves the files not handled yet checked. A second signal ends the program at once.
namespace veltrosa::cli {

// SIGPIPE ignored: output to a closed pipe becomes a write error we handle, not a crash.
void IgnoreBrokenPipe();
// Installs the stop handlers (for the commands that can stop cleanly: scan, perform).
void InstallStopSignals();
// The first stop signal received (SIGINT or SIGTERM), or 0.
int StopSignal();
// Exit status for a run ended by that signal: 128 + its number (130 for SIGINT).
int StopExitStatus();
// For tests: forget a received signal.
void ResetStopSignal();

}  // namespace veltrosa::cli
