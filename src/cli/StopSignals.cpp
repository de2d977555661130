#include "cli/StopSignals.h"

#include <time.h>

#include <atomic>
#include <csignal>
#include <cstdint>

#include "checking/DeleteFilesUnit.h"
#include "engine/DFinder.h"

namespace veltrosa::cli {

namespace {

std::atomic<int> g_signal{0};
std::atomic<int> g_stops{0};
// Monotonic milliseconds of the last counted stop, modulo 2^32 (differences stay right).
std::atomic<std::uint32_t> g_lastStop{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the handler may only touch lock-free atomics");

constexpr std::uint32_t kSameStopMs = 1000;  // signals within a second count as one

std::uint32_t MonotonicMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);  // async-signal-safe
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

extern "C" void OnStopSignal(int sig) { DeliverStopSignal(sig); }

}  // namespace

void DeliverStopSignal(int sig) {
  const std::uint32_t now = MonotonicMilliseconds();
  int expected = 0;
  const bool first = g_signal.compare_exchange_strong(expected, sig);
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
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // One handler at a time: the two signals do not interleave in the counting above.
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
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
