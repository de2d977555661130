#include "cli/StopSignals.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "checking/DeleteFilesUnit.h"
#include "engine/DFinder.h"

namespace veltrosa::cli {

namespace {

std::atomic<int> g_signal{0};
std::atomic<int> g_stops{0};
// Monotonic milliseconds of the last counted stop, modulo 2^32 (differences stay right).
std::atomic<std::uint32_t> g_lastStop{0};

constexpr std::uint32_t kSameStopMs = 1000;  // signals within a second count as one

std::uint32_t MonotonicMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

}  // namespace

void DeliverStopSignal(int sig) {
  const std::uint32_t now = MonotonicMilliseconds();
  int expected = 0;
  const bool first = g_signal.compare_exchange_strong(expected, sig);  // one watcher: no race
  if (!first && now - g_lastStop.load() < kSameStopMs) return;  // the same stop, delivered twice
  g_lastStop.store(now);
  g_stops.fetch_add(1);
  // Like the Stop buttons, of the scan and of the file operation run. A later stop sets them
  // again: a step that started since the first one (the scan clears its flag when it starts)
  // ends at once too.
  StopRequested.store(true, std::memory_order_relaxed);
  OperationStopRequested.store(true, std::memory_order_relaxed);
}

void IgnoreBrokenPipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

void InstallStopSignals() {
  // The signals are taken by one watcher thread with sigwait, never by a handler that would
  // interrupt the scan's reads and waits: they stay blocked in this thread and in every thread
  // started from here on (call this before any other thread starts).
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread([stops] {
    for (;;) {
      int sig = 0;
      if (sigwait(&stops, &sig) == 0) DeliverStopSignal(sig);
    }
  }).detach();
}

int StopSignal() { return g_signal.load(std::memory_order_relaxed); }

int StopCount() { return g_stops.load(std::memory_order_relaxed); }

int StopExitStatus() {
  int sig = StopSignal();
  return sig ? 128 + sig : 0;
}

void ResetStopSignal() {
  g_signal.store(0);
  g_stops.store(0);
  g_lastStop.store(0);
}

}  // namespace veltrosa::cli
