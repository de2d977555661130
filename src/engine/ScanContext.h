#pragma once
// TScanContext: what the steps of one scan work on. The records, groups and progress counters
// are the finder's (references); the options, the size buckets, the self-scan zones, the main
// buffer pool, the scan log and the stop, pause and failure state belong to the scan and end
// with it. The steps and passes (ScanPipeline.h) are functions over it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/DFinder.h"
#include "engine/MemPools.h"
#include "engine/ScanCache.h"
#include "engine/SizeBuckets.h"
#include "platform/Result.h"

class TLog;

class TScanContext {
public:
  // processorCount: the threads the passes may use (1..64); the main pool gets one buffer per
  // thread and one more. stop: the scan's stop token (the default one never stops).
  TScanContext(TDFinder& finder, const TScanOptions& options, int processorCount,
               std::stop_token stop = {});
  ~TScanContext();
  TScanContext(const TScanContext&) = delete;
  TScanContext& operator=(const TScanContext&) = delete;

  // --- the finder's lists and counters ---
  const std::vector<TFolderItem>& FolderList;
  TRecordList& FileList;
  std::vector<std::unique_ptr<TDGroup>>& GroupList;
  std::vector<TSkippedPath>& UnreadableFiles;
  std::atomic<std::int32_t>& Phase;
  std::atomic<std::int32_t>& Progress;
  std::atomic<std::int32_t>& FileCount;
  TPairProgress& PairProgress;
  // "Do not compare file extensions", read live by the similar-names pass.
  const std::atomic<bool>& DoNotCompareExt;

  // --- the scan's own state ---
  TScanOptions Options;
  int ProcessorCount = 1;
  TByteArrayPool* MainPool = nullptr;  // buffers of 1048576 bytes
  // "100% Equal - Binary Comparison" only: the FileList positions of each size two records or
  // more share, in list order.
  TSizeBuckets SizeBuckets;
  // Per FileList position: the self-scan zone of the record (-1: none). Two records of the
  // same zone lie below one folder entry flagged FolderFlagNoSelfScan and are never compared.
  std::vector<std::int32_t> SelfScanZones;
  // The fingerprint cache, while the scan uses it (content methods with UseCache).
  std::unique_ptr<TScanCache> Cache;
  std::u16string CacheWarning;
  // Taken by AddPair when worker threads form groups.
  std::mutex Lock;

  // The group-forming rule of the finder (TDFinder::AddPair), under Lock when takeLock.
  void AddPair(TDImage* a, TDImage* b, float s, bool takeLock);
  // True when FileList[i] and FileList[j] must not be compared (self-scan disabled).
  bool SelfScanBlocked(std::size_t i, std::size_t j) const {
    return !SelfScanZones.empty() && SelfScanZones[i] >= 0 && SelfScanZones[i] == SelfScanZones[j];
  }

  // Stop and pause check of the loops: waits while the scan is paused; true when the scan
  // must stop (a stop was asked for, or a step failed) and marks it terminated.
  bool CheckStop();
  // Waits while the scan is paused; true when the scan must stop (marks nothing).
  bool StopPending();
  // True when a stop was requested on the scan's token (no wait, no failure check): for the
  // inner loops and the pair measures.
  bool Stopping() const { return stop_.stop_requested(); }
  const std::stop_token& StopToken() const { return stop_; }
  bool Terminated() const { return terminated_.load(std::memory_order_relaxed); }

  // A step that cannot go on reports why (any thread; the first report counts); the scan then
  // stops at its next check and ends as failed.
  void ReportFailure(TResult failure);
  bool Failed() const { return failed_.load(std::memory_order_acquire); }
  TResult Failure() const;

  // Progress of the passes before record i of n: Trunc(100 * i / n - 2).
  void SetPassProgress(std::size_t i, std::size_t n);

  // The scan log ("Veltrofind_Log.txt" in the log folder), opened when logging is on.
  void OpenScanLog();
  // One line to the scan log, when logging is on and the log is open.
  void ScanLogLine(const std::u16string& text);

private:
  TDFinder& finder_;
  std::stop_token stop_;
  std::unique_ptr<TByteArrayPool> mainPool_;
  std::unique_ptr<TLog> log_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> failed_{false};
  mutable std::mutex failureLock_;
  TResult failure_;
};

// Inside a catch block: the caught exception as a failure of the scan (out of memory, a
// thread that could not be started, ...).
TResult CurrentExceptionFailure();
