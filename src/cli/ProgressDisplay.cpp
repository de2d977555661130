#include "cli/ProgressDisplay.h"

#include "cli/CliOutput.h"

#include <algorithm>
#include <cmath>

namespace veltrosa::cli {

namespace {
// Plain-line mode: at most one line per phase every this long.
constexpr auto kPlainInterval = std::chrono::seconds(5);
}  // namespace

std::string ProgressText(const ProgressSample& s) {
  switch (s.Phase) {
    case 0:
      return "Collecting files: " + std::to_string(s.FileCount) + " found";
    case 1: {
      int pct = s.FileCount > 0
                    ? static_cast<int>(std::lround(100.0 * s.Progress / s.FileCount))
                    : 0;
      return "Preprocessing: " + std::to_string(std::clamp(pct, 0, 100)) + "% of " +
             Counted(s.FileCount, "file", "files");
    }
    case 2:
      return "Comparing " + Counted(s.FileCount, "file", "files") + ": " +
             std::to_string(std::clamp(s.Progress + 1, 0, 100)) + "%";
    case 3:
    case 4:
      return "Preparing results";
    default:
      return "Starting";
  }
}

ProgressDisplay::ProgressDisplay(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

void ProgressDisplay::Write(const std::string& text) {
  if (terminal_) {
    // Back to the line start and clear it; the cursor stays on the line.
    std::fprintf(out_, "\r\x1b[K%s", text.c_str());
    lineOpen_ = true;
  } else {
    std::fprintf(out_, "%s\n", text.c_str());
  }
  std::fflush(out_);
}

void ProgressDisplay::Update(const ProgressSample& s, std::chrono::steady_clock::time_point now) {
  // The controller passes through -1 between collecting and preprocessing: not worth a line.
  if (s.Phase < 0 && lastPhase_ >= 0) return;
  std::string text = ProgressText(s);
  if (text == lastText_) return;
  bool due = terminal_ || s.Phase != lastPhase_ || now - lastTime_ >= kPlainInterval;
  if (!due) return;
  Write(text);
  lastText_ = std::move(text);
  lastPhase_ = s.Phase;
  lastTime_ = now;
}

void ProgressDisplay::Note(const std::string& line) {
  if (lineOpen_) std::fputs("\r\x1b[K", out_);
  std::fprintf(out_, "%s\n", line.c_str());
  lineOpen_ = false;
  lastText_.clear();  // redraw the progress on the next update
  std::fflush(out_);
}

void ProgressDisplay::Finish() {
  if (lineOpen_) {
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
  }
  lineOpen_ = false;
}

}  // namespace veltrosa::cli
