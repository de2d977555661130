#pragma once
// Scan progress on stderr: phase, file count and percent. On a terminal one line is redrawn in
// place; otherwise (a log file, a pipe) plain lines are written when the phase changes and at
// most every few seconds in between, so logs stay short.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace veltrosa::cli {

// The counters of the scan controller at one moment.
struct ProgressSample {
  std::int32_t Phase = -1;
  std::int32_t Progress = 0;
  std::int32_t FileCount = 0;
  // The similarity passes: pairs compared of the pairs to compare (0: not known), groups so far.
  std::uint64_t PairsDone = 0;
  std::uint64_t PairsTotal = 0;
  std::uint64_t Groups = 0;
};

// The text of one sample, e.g. "Collecting files: 1234 found", "Comparing: 37%"; with pair
// counts "Comparing 50 files: 37%, pairs 370 of 1225, 4 groups".
std::string ProgressText(const ProgressSample& s);
// ", about 3 min left" for an estimate in seconds.
std::string TimeLeftText(double seconds);

class ProgressDisplay {
public:
  ProgressDisplay(std::FILE* out, bool terminal);
  // Shows the sample when it is due (call it often; it decides what to print).
  void Update(const ProgressSample& s, std::chrono::steady_clock::time_point now);
  // A line of its own (e.g. "stopping..."), not overwritten by the next update.
  void Note(const std::string& line);
  // Clears the redrawn line (terminal) before the summary is printed.
  void Finish();

private:
  void Write(const std::string& text);
  std::FILE* out_;
  bool terminal_;
  bool lineOpen_ = false;
  std::int32_t lastPhase_ = -100;
  std::string lastText_;
  std::chrono::steady_clock::time_point lastTime_{};
  // Where the pair count of the comparing phase started, for the estimate of the time left.
  bool pairsStarted_ = false;
  std::uint64_t pairsFrom_ = 0;
  std::chrono::steady_clock::time_point pairsSince_{};
};

}  // namespace veltrosa::cli
