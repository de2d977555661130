// Stop signals reach the stop source of the run that is going on, and only that one.
#include <signal.h>

#include <stop_token>

#include <gtest/gtest.h>

#include "cli/StopSignals.h"

namespace {

using namespace veltrosa::cli;

struct SignalReset {
  SignalReset() { ResetStopSignal(); }
  ~SignalReset() { ResetStopSignal(); }
};

TEST(StopSignals, ASignalStopsTheRunningRunOnly) {
  SignalReset reset;
  std::stop_source idle;  // never named: no signal reaches it
  std::stop_source ended;
  { const StopOnSignals watch(ended); }
  std::stop_source running;
  {
    const StopOnSignals watch(running);
    EXPECT_FALSE(running.stop_requested());
    DeliverStopSignal(SIGINT);
    EXPECT_TRUE(running.stop_requested());
  }
  EXPECT_FALSE(idle.stop_requested());
  EXPECT_FALSE(ended.stop_requested());
  EXPECT_EQ(StopSignal(), SIGINT);
  EXPECT_EQ(StopExitStatus(), 130);
}

// A run that starts after a Ctrl-C (the perform step after the exports, say) starts stopped.
TEST(StopSignals, ARunNamedAfterASignalStartsStopped) {
  SignalReset reset;
  DeliverStopSignal(SIGTERM);
  std::stop_source later;
  const StopOnSignals watch(later);
  EXPECT_TRUE(later.stop_requested());
  EXPECT_EQ(StopCount(), 1);
}

}  // namespace
