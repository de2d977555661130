/*
 * Tests two things. ProgressText turns a phase, a progress value and a count into one line of
 * text. ProgressDisplay writes those lines to a stdio file. Written as plain lines, updates are
 * dropped while the phase is unchanged and little time has passed. Written for a terminal, each
 * update redraws one line with a carriage return and an erase-line escape. Capture gives each test
 * a temporary file it can read back.
 */
#include "cli/ProgressDisplay.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

using namespace veltrosa::cli;
using Clock = std::chrono::steady_clock;

namespace {

TEST(ProgressDisplay, TextOfEachPhase) {
  EXPECT_EQ(ProgressText({-1, 0, 0}), "Starting");
  EXPECT_EQ(ProgressText({0, 0, 1234}), "Collecting files: 1234 found");
  // One of three files shows as 33%, so the percentage is rounded down rather than to the nearest
  // value.
  EXPECT_EQ(ProgressText({1, 1, 3}), "Preprocessing: 33% of 3 files");
  EXPECT_EQ(ProgressText({1, 0, 0}), "Preprocessing: 0% of 0 files");
  // The noun is singular only when the count is exactly 1, in both the preprocessing and comparing
  // texts.
  EXPECT_EQ(ProgressText({1, 1, 1}), "Preprocessing: 100% of 1 file");
  EXPECT_EQ(ProgressText({2, 5, 1}), "Comparing 1 file: 6%");
  // A negative progress value shows as 0% instead of a negative percentage.
  EXPECT_EQ(ProgressText({2, -2, 50}), "Comparing 50 files: 0%");  // passes start at -2
  // A progress value of 99 in the comparing phase reads as 100%.
  EXPECT_EQ(ProgressText({2, 99, 50}), "Comparing 50 files: 100%");
  EXPECT_EQ(ProgressText({3, 0, 50}), "Preparing results");
}

// Captures what the display writes.
struct Capture {
  Capture() : file(std::tmpfile()) {}
  ~Capture() { std::fclose(file); }
  // Flushing first makes stdio's buffered output reach the file, and rewinding reads it from the
  // start, so Text returns everything written so far.
  std::string Text() {
    std::fflush(file);
    std::rewind(file);
    std::string s;
    int c;
    while ((c = std::fgetc(file)) != EOF) s += static_cast<char>(c);
    return s;
  }
  std::FILE* file;
};

TEST(ProgressDisplay, PlainLinesOnPhaseChangeAndEveryFewSeconds) {
  Capture cap;
  ProgressDisplay d(cap.file, false);
  // The clock starts at its epoch; only the differences between the passed time points matter to
  // the throttling.
  Clock::time_point t{};
  d.Update({0, 0, 10}, t);
  d.Update({0, 0, 20}, t + std::chrono::seconds(1));   // too soon: dropped
  d.Update({0, 0, 30}, t + std::chrono::seconds(6));   // due again
  d.Update({-1, 0, 30}, t + std::chrono::seconds(6));  // between phases: not shown
  d.Update({1, 15, 30}, t + std::chrono::seconds(6));  // new phase: shown at once
  // Finish adds nothing in plain mode, since every shown line already ended with a newline.
  d.Finish();
  EXPECT_EQ(cap.Text(),
            "Collecting files: 10 found\nCollecting files: 30 found\nPreprocessing: 50% of 30 files\n");
}

TEST(ProgressDisplay, TerminalRedrawsOneLine) {
  Capture cap;
  ProgressDisplay d(cap.file, true);
  Clock::time_point t{};
  d.Update({0, 0, 1}, t);
  // Both updates carry the same time point, yet each one is drawn, so terminal mode does not
  // throttle here.
  d.Update({0, 0, 2}, t);
  // The note replaces the drawn line and ends with a newline, so it stays on screen and the next
  // update starts a fresh line.
  d.Note("Stopping");
  d.Update({0, 0, 2}, t);
  // In terminal mode Finish only erases the progress line, leaving no progress text behind.
  d.Finish();
  EXPECT_EQ(cap.Text(),
            "\r\x1b[KCollecting files: 1 found\r\x1b[KCollecting files: 2 found\r\x1b[KStopping\n"
            "\r\x1b[KCollecting files: 2 found\r\x1b[K");
}

}  // namespace
