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
};

// The text of one sample, e.g. "Collecting files: 1234 found", "Comparing: 37%".
std::string ProgressText(const ProgressSample& s);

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
};

}  // namespace veltrosa::cli
