#pragma once
// TDFinderThread: runs one scan of a TDFinder on its own thread. The options are a value
// taken from the settings when the scan starts. Pause and stop are checks in the scan's
// loops: a paused scan holds no lock, a stop ends it cleanly with the groups found so far.
// Outcome() tells how the scan ended: completed, stopped, or failed with a message.
#include <atomic>
#include <functional>
#include <stop_token>
#include <thread>

#include "engine/DFinder.h"

class TFindFile;

class TDFinderThread {
public:
  TDFinderThread(TDFinder& finder, TFindFile& walker, TScanOptions options);
  // Waits for the scan to end (stopping it first when it still runs).
  ~TDFinderThread();
  TDFinderThread(const TDFinderThread&) = delete;
  TDFinderThread& operator=(const TDFinderThread&) = delete;

  // Called on the scan thread when the scan has ended; the windows move it to their own
  // thread.
  std::function<void()> OnTerminate;

  void Start();
  void Pause() { finder_.SetPaused(true); }
  void Resume() { finder_.SetPaused(false); }
  bool Paused() const { return finder_.Paused(); }
  // Requests a stop on this scan's own stop source and unpauses the scan, so a paused scan
  // goes on to notice it. A stop before Start ends the scan at once when it starts.
  void Stop();
  // True once Stop was called: the scan is ending (or has ended) as stopped.
  bool Stopping() const { return stop_.stop_requested(); }
  // Waits until the scan has ended.
  void WaitFor();
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // How the scan ended; valid once Finished() (or after WaitFor).
  const TScanOutcome& Outcome() const { return outcome_; }

private:
  void Execute();

  TDFinder& finder_;
  TFindFile& walker_;
  TScanOptions options_;
  std::stop_source stop_;  // this scan's only: a new scan thread object starts unstopped
  std::thread thread_;
  TScanOutcome outcome_;
  std::atomic<bool> finished_{false};
};

// Logical processors available to this process (1..64).
int ProcessorCount();
