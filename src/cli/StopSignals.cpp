#include "cli/StopSignals.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace veltrosa::cli {

namespace {

std::atomic<int> g_signal{0};
std::atomic<int> g_stops{0};
// Monotonic milliseconds of the last counted stop, modulo 2^32 (differences stay right).
std::atomic<std::uint32_t> g_lastStop{0};

constexpr std::uint32_t kSameStopMs = 1000;  // signals within a second count as one

// The stop source of the running run, named by StopOnSignals; under g_runLock, which keeps it
// from going away while a signal requests the stop.
std::mutex g_runLock;
std::stop_source* g_run = nullptr;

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
  // Like the Stop buttons: a stop of the running scan or file operation. This runs on the
  // watcher thread (sigwait), not in an asynchronous signal handler, so it may take a lock
  // and call request_stop, which is not async-signal-safe (it takes the source's own lock and
  // runs the stop callbacks, such as waking a paused scan). A run that starts later sees
  // g_signal when it names its source.
  const std::lock_guard guard(g_runLock);
  if (g_run) g_run->request_stop();
}

StopOnSignals::StopOnSignals(std::stop_source& source) {
  const std::lock_guard guard(g_runLock);
  g_run = &source;
  // g_signal is set before DeliverStopSignal takes the lock: a signal either finds the source
  // here or is seen by this check.
  if (StopSignal() != 0) source.request_stop();
}

StopOnSignals::~StopOnSignals() {
  const std::lock_guard guard(g_runLock);
  g_run = nullptr;
}

void IgnoreBrokenPipe() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

void InstallStopSignals() {
  // The signals are taken by one watcher thread with sigwait, never by a handler that would
  // interrupt the scan's reads and waits (and could only do async-signal-safe things): they
  // stay blocked in this thread and in every thread started from here on (call this before
  // any other thread starts).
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
