/*
 * Runs one TDFinder scan on its own std::thread and counts the processors a scan may use. Execute
 * stores the outcome, then publishes finished_ with a release store before calling OnTerminate;
 * Finished reads it with acquire, so Outcome is complete once Finished is true.
 */
#include "engine/ScanThread.h"

#include <sched.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/Priority.h"

// Uses the affinity mask's count, falling back to hardware_concurrency when that fails or gives 0,
// and clamps to 1..64; a count of 0 from both gives 1.
int ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int n = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(n, 1, 64);
}

// --- TDFinderThread -------------------------------------------------------------------------

TDFinderThread::TDFinderThread(TDFinder& finder, TFindFile& walker, TScanOptions options)
    : finder_(finder), walker_(walker), options_(std::move(options)) {}

TDFinderThread::~TDFinderThread() {
  if (thread_.joinable()) {
    // Stopping first keeps the join from waiting out an unfinished scan.
    if (!Finished()) Stop();
    thread_.join();
  }
}

void TDFinderThread::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread(&TDFinderThread::Execute, this);
}

void TDFinderThread::Stop() {
  stop_.request_stop();
  finder_.SetPaused(false);
}

void TDFinderThread::WaitFor() {
  // Joining from the scan thread itself, as an OnTerminate handler would, throws
  // std::system_error, so that case returns without waiting.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TDFinderThread::Execute() {
  SetCurrentThreadPriority(options_.Priority);
  // RunScan does not throw: a failure ends the scan as failed, with its message.
  outcome_ = finder_.RunScan(walker_, options_, stop_.get_token());
  finished_.store(true, std::memory_order_release);
  if (OnTerminate) OnTerminate();
}
