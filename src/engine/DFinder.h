#pragma once
// The scan controller (TDFinder): the folders to scan, every file record, the duplicate
// groups, the progress counters, and the passes of the comparison methods. The scan thread
// (TDFinderThread, ScanThread.h) drives one scan on it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/DImage.h"
#include "engine/MemPools.h"
#include "engine/SimilarPasses.h"
#include "platform/DirList.h"

class TFilter;
class TFindFile;
class TLog;

// Program-wide stop flag of the scan: written by the window, polled by the walker, the
// passes and the workers.
extern std::atomic<bool> StopRequested;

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
};

class TDFinder {
public:
  TDFinder();
  ~TDFinder();
  TDFinder(const TDFinder&) = delete;
  TDFinder& operator=(const TDFinder&) = delete;

  std::vector<TFolderItem> FolderList;
  // Every record of the scan in walker order; after a scan only the grouped ones.
  std::vector<std::unique_ptr<TDImage>> FileList;
  // The groups, in creation order until SortGroups reorders them.
  std::vector<std::unique_ptr<TDGroup>> GroupList;

  // Progress counters, written by the scan thread, read by the window without a lock.
  std::atomic<std::int32_t> Phase{phIdle};
  std::atomic<std::int32_t> Progress{0};
  std::atomic<std::int32_t> FileCount{0};
  // Pairs compared and groups found by the similarity passes, read like the counters above.
  TPairProgress PairProgress;

  // Taken by AddPair when worker threads call it.
  std::mutex Lock;
  bool SortDescending = false;
  std::int32_t SortGroupIndex = -1;
  // "100% Equal - Binary Comparison" only: the records of each size in walker order.
  std::unordered_map<std::int64_t, std::vector<TDImage*>> SizeBuckets;

  // Files that left the last scan because they could not be read (the exact comparison reads
  // every candidate's first bytes in preprocessing), in the order they were dropped.
  std::vector<TSkippedPath> UnreadableFiles;

  // "Do not compare file extensions": read live by the similar-names pass.
  std::atomic<bool> DoNotCompareExt{false};

  // --- queries and list operations ---
  // Empties the records, groups and buckets; the folder list too unless keepFolders.
  void Clear(bool keepFolders);
  // Removes the record from its size bucket and from FileList (freeing it); FileCount - 1.
  void RemoveFile(TDImage* record);
  // The group-forming rule: a joins b's group, b joins a's, or both open a new group
  // (a with similarity 1.0, b with s). Groups are never merged.
  void AddPair(TDImage* a, TDImage* b, float s, bool takeLock);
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

  // --- scan context: valid while a scan runs (for the passes) ---
  TScanOptions Options;
  int ProcessorCount = 1;
  TByteArrayPool* MainPool = nullptr;  // buffers of 1048576 bytes
  // Per FileList position: the self-scan zone of the record (-1: none). Two records of the
  // same zone lie below one folder entry flagged FolderFlagNoSelfScan and are never compared.
  std::vector<std::int32_t> SelfScanZones;

  // Stop and pause check of the loops: waits while the scan is paused; true when the scan
  // must stop (and marks it terminated).
  bool CheckStop();
  // Waits while the scan is paused; true when a stop was asked for (marks nothing).
  bool StopPending();
  bool Terminated() const { return terminated_.load(std::memory_order_relaxed); }
  // True when FileList[i] and FileList[j] must not be compared (self-scan disabled).
  bool SelfScanBlocked(std::size_t i, std::size_t j) const {
    return !SelfScanZones.empty() && SelfScanZones[i] >= 0 && SelfScanZones[i] == SelfScanZones[j];
  }
  // Progress of the passes before record i of n: Trunc(100 * i / n - 2).
  void SetPassProgress(std::size_t i, std::size_t n);
  // One line to the scan log, when logging is on and the log is open.
  void ScanLogLine(const std::u16string& text);

  // Pause of the running scan: a check in the loops, so a paused scan holds no lock.
  void SetPaused(bool paused);
  bool Paused() const { return paused_.load(std::memory_order_relaxed); }

  // --- the passes (phase 2) ---
  void SizeBucketPass();      // "100% Equal - Binary Comparison"
  void EqualSizePass();       // "Same File Size" and "Same File Size and Name"
  void SimilarContentPass();  // "Similar Binary Content (slow)"
  void SimilarNamePass();     // "Similar File Names"

  // The whole scan in the calling thread (TDFinderThread runs it on its own thread). With
  // clearStop, StopRequested is cleared first; TDFinderThread clears it before its thread
  // starts instead, so that a stop right after the start is not lost.
  void RunScan(TFindFile& walker, const TScanOptions& options, bool clearStop = true);

  // After the walk: of the records naming one single-link file twice (a file bind-mounted
  // onto another name; mounted lists the records with something mounted on them), only one
  // stays.
  void DropFilesSeenTwice(const std::vector<const TDImage*>& mounted);

  // Steps of the scan, public for the passes and their tests:
  // phase 1 (in "100% Equal - Binary Comparison" the first bytes of every file that has a
  // same-size partner, block 0 where they match another file's; unreadable ones leave the scan),
  void Preprocess();
  // fills SelfScanZones from FolderList and FileList,
  void ComputeSelfScanZones();
  // deletes the records without a group and the groups of fewer than two records.
  void Prune();
  // Part of phase 1 in the exact scan: prefix keys of the records with a same-size partner,
  // and block 0 of those that share their key with another one.
  void ReadFirstBlocks();

private:
  void OpenScanLog();
  // Records a file that left the scan unread (UnreadableFiles and the scan log).
  void NoteUnreadableFile(const std::u16string& path);
  // The walker's skipped and unreadable folders and files, to the scan log.
  void LogSkippedPaths(const TFindFile& walker);

  std::atomic<bool> terminated_{false};
  std::atomic<bool> paused_{false};
  std::mutex pauseLock_;
  std::condition_variable pauseWake_;
  std::unique_ptr<TLog> log_;
};
