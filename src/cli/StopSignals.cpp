#include "cli/StopSignals.h"

#include <atomic>
#include <csignal>

#include "checking/DeleteFilesUnit.h"
#include "engine/DFinder.h"

namespace veltrosa::cli {

namespace {

std::atomic<int> g_signal{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler may only touch lock-free atomics");

extern "C" void OnStopSignal(int sig) {
  if (g_signal.exchange(sig) != 0) {
    // Second signal: the user means it. End with the signal's default action.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  // Like the Stop buttons: of the scan, and of the file operation run.
  StopRequested.store(true, std::memory_order_relaxed);
  OperationStopRequested.store(true, std::memory_order_relaxed);
}

}  // namespace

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
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int StopSignal() { return g_signal.load(std::memory_order_relaxed); }

int StopExitStatus() {
  int sig = StopSignal();
  return sig ? 128 + sig : 0;
}

void ResetStopSignal() { g_signal.store(0); }

}  // namespace veltrosa::cli
