#pragma once
// SIGINT and SIGTERM stop a running scan or file operation the way the Stop buttons do: the
// scan ends with the groups found so far and the exports are still written; the operation
// leaves the files not handled yet checked. Signals within a second of the first count as one
// (`timeout` and a terminal may deliver the same stop twice); a later one stops the current
// step again at once, and never throws the result away.
//
// Each run (the scan, the file operation) owns its std::stop_source and names it to the
// signals for as long as it runs:
//   std::stop_source stop;
//   const StopOnSignals watch(stop);
//   finder.RunScan(walker, options, stop.get_token());
#include <stop_token>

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
// While it lives, stop signals request a stop on `source` (the running command's). A stop
// signal that came before it was made requests the stop at once, so a run started after a
// Ctrl-C ends at its first check. One at a time; it must not outlive the source.
class StopOnSignals {
public:
  explicit StopOnSignals(std::stop_source& source);
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;
};

// For tests: forget a received signal.
void ResetStopSignal();
// What the watcher does with one signal (for tests: as if it had arrived).
void DeliverStopSignal(int sig);

}  // namespace veltrosa::cli
