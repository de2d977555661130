#pragma once
// Runs one scan on its own thread, as the window does, and waits for its end.
#include <future>

#include "engine/DFinder.h"
#include "engine/FindFile.h"
#include "engine/ScanThread.h"

inline TScanOutcome RunScanOnThread(TDFinder& finder, TFindFile& walker, const TScanOptions& options) {
  TDFinderThread thread(finder, walker, options);
  std::promise<void> ended;
  thread.OnTerminate = [&] { ended.set_value(); };
  thread.Start();
  ended.get_future().wait();
  thread.WaitFor();
  return thread.Outcome();
}
