#pragma once
// TDFinder: the folders to scan, the file records and duplicate groups a scan leaves, and the
// progress counters of the running scan. The scan's steps are in ScanPipeline.h.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "cache/FingerprintCache.h"
#include "engine/DImage.h"
#include "engine/RecordList.h"
#include "engine/SimilarPasses.h"
#include "platform/DirList.h"
#include "platform/Result.h"

class TFilter;
class TFindFile;

// Folder flag bits of FolderList.
enum : std::uint32_t {
  FolderFlagExcluded = 1u << 0,    // excluded from auto-check
  FolderFlagNoSelfScan = 1u << 1,  // files below this folder are never compared with each other
};

// One entry of the folder list: a folder ending with '/', and its flag word.
struct TFolderItem {
  std::u16string Folder;
  std::uint32_t Flags = 0;
};

// Comparison methods ("FindMode").
enum : int {
  fmSameSizeAndName = 0,
  fmBinaryEqual = 1,
  fmSimilarContent = 2,
  fmSimilarNames = 3,
  fmSameSize = 4,
  fmSimilarImages = 5,  // pictures compared by a perceptual fingerprint (SimilarImagePass)
};

// Phases of a scan (Phase).
enum : int {
  phIdle = -1,
  phCollecting = 0,
  phPreprocessing = 1,
  phComparing = 2,
  phPreparingResults = 3,
  phDone = 4,
};

// The options of one scan, taken from the settings when the scan starts: the engine never
// reads the settings store. Every option reaches the scan through here; DoNotCompareExt is
// copied into the live flag TDFinder::DoNotCompareExt when the scan starts, and the window may
// change that flag while the scan runs.
struct TScanOptions {
  int FindMode = fmSameSizeAndName;
  double Similarity = 95.0;  // percent, 30..100
  bool Recurse = true;
  bool ScanEqualExtOnly = false;
  // Similar images: a picture also matches the turned (90, 180, 270 degrees) and mirrored
  // forms of another.
  bool MatchRotatedImages = false;
  bool TreatCopyXAsSameName = false;
  bool DoNotCompareExt = false;
  bool SkipZeroFiles = true;
  bool ProtectSysFiles = true;
  bool FollowFolderLinks = true;  // walk the folders that links below the roots lead to
  bool EnableLog = false;
  int Priority = 2;  // 0 Idle .. 5 Highest
  // A copy of the scan filter; applied when present and enabled.
  std::shared_ptr<const TFilter> Filter;
  // Where the scan log goes (the Documents folder); empty = the platform's Documents folder.
  std::u16string LogFolder;
  // The fingerprint cache of the content methods (binary and similar content, similar
  // images): remembered block hashes and picture fingerprints save reads, the results are the
  // same. Off unless a front end turns it on.
  bool UseCache = false;
  TFingerprintCacheOptions Cache;
};

// How a scan ended. Completed: every step ran. Stopped: a stop was requested on the scan's token;
// the lists hold the groups found until then. Failed: a step could not go on (out of memory,
// no thread could be started, ...); Error says why, and the lists hold the groups found until
// then, which are not complete.
enum class TScanEnd { Completed, Stopped, Failed };

struct TScanOutcome {
  TScanEnd End = TScanEnd::Completed;
  TResult Error;  // set when Failed
  // Set when the fingerprint cache could not be used (the scan then read the files): what
  // happened and what to do, for the window's status line or the CLI's error output.
  std::u16string CacheWarning;
};

// The result of the scans: the folders to scan, every file record, the duplicate groups, the
// progress counters. RunScan runs the scan's steps (ScanPipeline.cpp) over it; TDFinderThread
// (ScanThread.h) runs that on its own thread.
//
// What another thread may read while a scan runs: Phase, Progress, FileCount and PairProgress,
// at any time (relaxed atomics, written by the scan). FolderList, FileList, GroupList and
// UnreadableFiles belong to the scan while it runs: read or change them only when Phase is
// phIdle or phDone with no scan running (after TDFinderThread::Finished() or RunScan's return).
// DoNotCompareExt may be written at any time (read live by the similar-names pass).
class TDFinder {
public:
  TDFinder() = default;
  ~TDFinder() = default;
  TDFinder(const TDFinder&) = delete;
  TDFinder& operator=(const TDFinder&) = delete;

  std::vector<TFolderItem> FolderList;
  // Every record of the scan in walker order; after a scan only the grouped ones.
  TRecordList FileList;
  // The groups, in creation order until SortGroups reorders them.
  std::vector<std::unique_ptr<TDGroup>> GroupList;

  // Progress counters, written by the scan thread, read by the window without a lock.
  std::atomic<std::int32_t> Phase{phIdle};
  std::atomic<std::int32_t> Progress{0};
  std::atomic<std::int32_t> FileCount{0};
  // Pairs compared and groups found by the similarity passes, read like the counters above.
  TPairProgress PairProgress;

  bool SortDescending = false;

  // Files that left the last scan because they could not be read (the exact comparison reads
  // every candidate's first bytes in preprocessing), in the order they were dropped.
  std::vector<TSkippedPath> UnreadableFiles;

  // "Do not compare file extensions": read live by the similar-names pass.
  std::atomic<bool> DoNotCompareExt{false};

  // --- the scan ---
  // The whole scan in the calling thread (TDFinderThread runs it on its own thread): walk,
  // preprocess, the method's pass, prune. A stop requested on `stop` (before or during the
  // run) ends it as TScanEnd::Stopped with the groups found so far; the default token never
  // stops. Never throws: a failure ends the scan as TScanEnd::Failed.
  TScanOutcome RunScan(TFindFile& walker, const TScanOptions& options, std::stop_token stop = {});
  // How the last scan ended (Completed before any scan).
  const TScanOutcome& LastOutcome() const { return lastOutcome_; }

  // Pause of the running scan: a check in the loops, so a paused scan holds no lock.
  void SetPaused(bool paused);
  bool Paused() const { return paused_.load(std::memory_order_relaxed); }
  // Waits while the scan is paused and no stop is requested on `stop` (a stop wakes the wait).
  void WaitWhilePaused(const std::stop_token& stop);
  // How many threads of the scan the pause holds now (any thread may read it).
  int HeldByPause() const { return heldByPause_.load(std::memory_order_acquire); }

  // --- queries and list operations ---
  // Empties the records and groups; the folder list too unless keepFolders.
  void Clear(bool keepFolders);
  // Removes the record from FileList (freeing it); FileCount - 1.
  void RemoveFile(TDImage* record);
  // The group-forming rule: a joins b's group, b joins a's, or both open a new group
  // (a with similarity 1.0, b with s). Groups are never merged. Not locked: a pass whose
  // workers form groups goes through TScanContext::AddPair.
  void AddPair(TDImage* a, TDImage* b, float s);
  bool AnyUserChecked() const;
  std::int64_t GroupedFileCount() const;
  void CheckedTotals(std::int64_t& checkedBytes, std::int64_t& checkedCount,
                     std::int64_t& totalBytes, std::int64_t& totalCount) const;
  // True when a FolderList entry with flag bit `bit` holds the path (exact folder prefix).
  bool IsInFlaggedFolder(const std::u16string& path, int bit) const;
  // Group numbers of the non-empty groups whose records are all checked, comma-separated.
  std::u16string FullyCheckedGroups() const;
  // Reorders the records of every group and the groups by a grid column (1..8).
  void SortGroups(int column, bool descending);

private:
  TScanOutcome lastOutcome_;
  std::atomic<bool> paused_{false};
  std::atomic<int> heldByPause_{0};
  std::mutex pauseLock_;
  // _any: its wait wakes on a stop request as well as on a notify.
  std::condition_variable_any pauseWake_;
};
