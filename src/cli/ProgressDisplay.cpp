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
    case 2: {
      std::string text = "Comparing " + Counted(s.FileCount, "file", "files") + ": " +
                         std::to_string(std::clamp(s.Progress + 1, 0, 100)) + "%";
      if (s.PairsTotal > 0)
        text += ", pairs " + std::to_string(s.PairsDone) + " of " + std::to_string(s.PairsTotal) +
                ", " + std::to_string(s.Groups) + (s.Groups == 1 ? " group" : " groups");
      return text;
    }
    case 3:
    case 4:
      return "Preparing results";
    default:
      return "Starting";
  }
}

std::string TimeLeftText(double seconds) {
  const auto s = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
  if (s < 60) return ", about " + std::to_string(s) + " s left";
  if (s < 3600) return ", about " + std::to_string((s + 30) / 60) + " min left";
  const long long minutes = (s + 30) / 60;
  return ", about " + std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) +
         " min left";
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
  // The time left, from the pace of the pairs since the pass began (shown after a few seconds).
  if (s.Phase == 2 && s.PairsTotal > 0) {
    if (!pairsStarted_) {
      pairsStarted_ = true;
      pairsFrom_ = s.PairsDone;
      pairsSince_ = now;
    }
    const double elapsed = std::chrono::duration<double>(now - pairsSince_).count();
    const std::uint64_t done = s.PairsDone - std::min(s.PairsDone, pairsFrom_);
    if (elapsed >= 3.0 && done > 0 && s.PairsDone < s.PairsTotal)
      text += TimeLeftText(elapsed * static_cast<double>(s.PairsTotal - s.PairsDone) /
                           static_cast<double>(done));
  } else if (s.Phase != 2) {
    pairsStarted_ = false;
  }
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
