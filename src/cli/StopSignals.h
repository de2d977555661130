#pragma once
// SIGINT and SIGTERM stop a running scan or file operation the way the Stop buttons do: the
// scan ends with the groups found so far and the exports are still written; the operation
// leaves the files not handled yet checked. Signals within a second of the first count as one
// (`timeout` and a terminal may deliver the same stop twice); a later one stops the current
// step again at once, and never throws the result away.
namespace veltrosa::cli {

// SIGPIPE ignored: output to a closed pipe becomes a write error we handle, not a crash.
void IgnoreBrokenPipe();
// Installs the stop handlers (for the commands that can stop cleanly: scan, perform).
void InstallStopSignals();
// The first stop signal received (SIGINT or SIGTERM), or 0.
int StopSignal();
// How many stops were asked for: signals within a second of the first one count as one.
int StopCount();
// Exit status for a run ended by that signal: 128 + its number (130 for SIGINT).
int StopExitStatus();
// For tests: forget a received signal.
void ResetStopSignal();
// What the watcher does with one signal (for tests: as if it had arrived).
void DeliverStopSignal(int sig);

}  // namespace veltrosa::cli
