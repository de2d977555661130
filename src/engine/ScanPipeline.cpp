// The scan, top to bottom: TDFinder::RunScan runs the steps of ScanPipeline.h in order over a
// scan context; each step follows below in that order. The passes of the methods are in
// ExactPasses.cpp and SimilarPasses.cpp.
#include "engine/ScanPipeline.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>

#include "engine/FindFile.h"
#include "engine/ScanThread.h"
#include "engine/SimilarImagePass.h"
#include "engine/SizeTable.h"
#include "engine/ThreadPool.h"
#include "platform/DirList.h"
#include "platform/FileDescriptor.h"
#include "platform/FileTime.h"
#include "platform/PathCodec.h"
#include "platform/Priority.h"
#include "platform/TextCompare.h"

namespace {

void LogSkippedPaths(TScanContext& scan, const TFindFile& walker);

std::function<void(std::string_view)>& StepHook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

void EnterStep(std::string_view step) {
  if (const auto& hook = StepHook()) hook(step);
}

std::int64_t WallClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The content methods open the fingerprint cache (when asked to) and start loading it while
// the walk runs; a cache that cannot be used leaves its warning and the scan reads the files.
void OpenFingerprintCache(TScanContext& scan) {
  const int mode = scan.Options.FindMode;
  if (!scan.Options.UseCache ||
      (mode != fmBinaryEqual && mode != fmSimilarContent && mode != fmSimilarImages))
    return;
  if (mode == fmSimilarImages)
    scan.Cache = std::make_unique<TScanCache>(scan.Options.Cache, WallClockNs(), TImageCacheTag{});
  else
    scan.Cache = std::make_unique<TScanCache>(scan.Options.Cache, WallClockNs());
  if (!scan.Cache->Active()) {
    scan.CacheWarning = scan.Cache->Warning();
    scan.Cache.reset();
  }
}

// After the pass: what the scan learned goes to the cache's writer, unless the pass handed it
// over already (a failed scan writes nothing).
void StoreFingerprints(TScanContext& scan) {
  if (!scan.Cache || scan.Failed()) return;
  if (scan.Options.FindMode == fmSimilarImages) scan.Cache->StoreImages();
  scan.Cache->Store();
}

// At the end: waits (a bounded time) for the writer, and takes the cache's one warning. A
// scan that failed after its hashes were handed over stops the writer.
void CloseFingerprintCache(TScanContext& scan) {
  if (!scan.Cache) return;
  scan.Cache->Finish(scan.Failed());
  scan.CacheWarning = scan.Cache->Warning();
  scan.Cache.reset();
}

// The steps of one scan. A stop or a failure reported by a step ends the loops of the steps
// that follow at their first check.
void RunSteps(TScanContext& scan, TFindFile& walker) {
  // A method this build cannot run fails before the walk, not after it.
  if (scan.Options.FindMode == fmSimilarImages && !SimilarImagesAvailable()) {
    SimilarImagePass(scan);
    return;
  }
  scan.Phase.store(phCollecting, std::memory_order_relaxed);
  OpenFingerprintCache(scan);
  if (scan.Options.EnableLog) scan.OpenScanLog();
  scan.ScanLogLine(u"Retrieving file list...");
  EnterStep("walk");
  Walk(scan, walker);
  scan.ScanLogLine(u"File list retrieved.");
  LogSkippedPaths(scan, walker);
  // Between the walk and preprocessing the phase reads idle for a moment although the scan
  // runs: readers of the lists wait for the end of the scan, not for the phase.
  scan.Phase.store(phIdle, std::memory_order_relaxed);
  walker.Files.clear();
  scan.FileCount.store(static_cast<std::int32_t>(scan.FileList.size()), std::memory_order_relaxed);
  if (!scan.Stopping()) scan.ScanLogLine(u"Starting scan...");

  EnterStep("preprocess");
  if (scan.Cache && scan.Options.FindMode != fmSimilarImages) scan.Cache->FillAll();
  Preprocess(scan);
  if (scan.Terminated()) return;
  scan.FileCount.store(static_cast<std::int32_t>(scan.FileList.size()), std::memory_order_relaxed);
  ComputeSelfScanZones(scan);
  EnterStep("pass");
  RunMethodPass(scan);
  StoreFingerprints(scan);
  EnterStep("prune");
  Prune(scan);
  CloseFingerprintCache(scan);
}

// What a failed scan leaves: the groups formed until then, and only their records. Without a
// context the scan failed before it began, and the lists are still empty.
void KeepGroupedRecords(TDFinder& finder, TScanContext* scan) {
  if (scan && scan->Cache) scan->Cache->LetRecordsGo(true);
  if (scan) Prune(*scan);
  finder.FileCount.store(static_cast<std::int32_t>(finder.FileList.size()), std::memory_order_relaxed);
}

}  // namespace

void SetScanStepHook(std::function<void(std::string_view step)> hook) { StepHook() = std::move(hook); }

TScanOutcome TDFinder::RunScan(TFindFile& walker, const TScanOptions& options, std::stop_token stop) {
  DoNotCompareExt.store(options.DoNotCompareExt, std::memory_order_relaxed);
  Clear(true);
  FileList.CarryPictureSizes(options.FindMode == fmSimilarImages);
  Progress.store(0, std::memory_order_relaxed);
  FileCount.store(0, std::memory_order_relaxed);
  lastOutcome_ = {};
  if (FolderList.empty()) {
    if (stop.stop_requested()) lastOutcome_.End = TScanEnd::Stopped;
    return lastOutcome_;
  }

  std::unique_ptr<TScanContext> scan;
  TResult failure;
  try {
    scan = std::make_unique<TScanContext>(*this, options, ::ProcessorCount(), stop);
    RunSteps(*scan, walker);
    failure = scan->Failure();
    lastOutcome_.CacheWarning = scan->CacheWarning;
  } catch (...) {
    failure = CurrentExceptionFailure();
  }
  if (!failure.ok()) {
    if (scan) scan->ScanLogLine(u"Scan failed: " + failure.Message);
    KeepGroupedRecords(*this, scan.get());
    lastOutcome_.End = TScanEnd::Failed;
    lastOutcome_.Error = std::move(failure);
  } else if (stop.stop_requested()) {
    scan->ScanLogLine(u"Aborted by user");
    lastOutcome_.End = TScanEnd::Stopped;
  }
  return lastOutcome_;
}

// --- walk ------------------------------------------------------------------------------------

namespace {

// Reads prefix keys while the walk is still running, on the processors the walk leaves idle:
// a record is handed over as soon as its size bucket has a second member (it will then be read
// in preprocessing anyway). A read that fails here is simply made again in preprocessing,
// which decides what leaves the scan.
class TEarlyHasher {
public:
  TEarlyHasher(TScanContext& scan, int threads) : scan_(scan) {
    for (int t = 0; t < threads; ++t) threads_.emplace_back(&TEarlyHasher::Run, this);
  }
  ~TEarlyHasher() { Finish(); }
  TEarlyHasher(const TEarlyHasher&) = delete;
  TEarlyHasher& operator=(const TEarlyHasher&) = delete;

  // `slot`: the record's link to the fingerprint cache (null without a cache).
  void Add(TDImage* record, TCacheSlot* slot) {
    if (!Taking()) return;
    pending_.push_back({record, slot});
    if (pending_.size() >= 32) Flush();
  }
  // False once the hasher closed, or once the fingerprint cache turned out to know nearly every
  // file: the look-ups after the walk, in the cache's own order, then cost less than one here
  // per record, and the few files the cache lacks are read in preprocessing.
  bool Taking() const {
    return !closing_.load(std::memory_order_relaxed) && !cacheServes_.load(std::memory_order_relaxed);
  }
  // Drops what was not read yet and waits for the threads.
  void Finish() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      closing_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    seen_ = {};
  }

private:
  struct TJob {
    TDImage* Record;
    TCacheSlot* Slot;
  };
  static constexpr std::size_t MaxQueued = 16384;
  void Flush() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Threads that fall behind the walk get no more than MaxQueued records to come: on a
      // tree of small files of few sizes nearly every record would wait here, 16 bytes each,
      // and what is still queued when the walk ends is dropped anyway. A record left out is
      // read in preprocessing, as it would have been without this hasher.
      const std::size_t room = MaxQueued - std::min(MaxQueued, queue_.size());
      queue_.insert(queue_.end(), pending_.begin(),
                    pending_.begin() + static_cast<std::ptrdiff_t>(std::min(room, pending_.size())));
    }
    pending_.clear();
    wake_.notify_one();
  }
  void Run() {
    SetCurrentThreadPriority(scan_.Options.Priority);
    std::vector<TJob> work;
    for (;;) {
      {
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [&] { return closing_ || !queue_.empty(); });
        if (closing_) return;
        // Take a share and leave the rest to the other threads.
        const std::size_t take = std::min<std::size_t>(queue_.size(), 8);
        work.assign(queue_.end() - static_cast<std::ptrdiff_t>(take), queue_.end());
        queue_.resize(queue_.size() - take);
      }
      for (auto [r, slot] : work) {
        if (closing_.load(std::memory_order_relaxed) || scan_.StopPending()) break;
        bool ok = false;
        try {
          if (slot) NoteLookUp(scan_.Cache->Fill(*slot));
          ok = r->ComputePrefixKey(*scan_.MainPool);
          if (ok && r->Size > TDImage::PrefixSize) HashIfPrefixSeen(r);
        } catch (...) {
          scan_.ReportFailure(CurrentExceptionFailure());
          return;
        }
        if (!ok) r->PrefixKey = TDImage::PrefixNotRead;  // read again in preprocessing
      }
    }
  }

  // Decides once, after the first kJudgeAfter look-ups, whether the cache serves the tree.
  void NoteLookUp(bool hit) {
    if (hit) hits_.fetch_add(1, std::memory_order_relaxed);
    if (lookUps_.fetch_add(1, std::memory_order_relaxed) + 1 == kJudgeAfter)
      cacheServes_.store(hits_.load(std::memory_order_relaxed) * 10 >= kJudgeAfter * 9,
                         std::memory_order_relaxed);
  }

  // Block 0 is needed once a second record of the same size has the same prefix key: it is
  // read here for both (reading it for a record that later turns out alone does no harm, the
  // comparison then simply uses it).
  void HashIfPrefixSeen(TDImage* r) {
    TDImage* first = nullptr;
    bool seen = false;
    {
      std::lock_guard<std::mutex> guard(seenLock_);
      const auto key = std::make_pair(r->Size, r->PrefixKey);
      auto [at, inserted] = seen_.try_emplace(key, r);
      if (!inserted) {
        seen = true;
        first = std::exchange(at->second, nullptr);
      }
    }
    if (!seen) return;
    if (first) first->ComputeBlockHashes(*scan_.MainPool, 0);
    r->ComputeBlockHashes(*scan_.MainPool, 0);
  }

  TScanContext& scan_;
  std::mutex seenLock_;
  std::map<std::pair<std::int64_t, std::uint32_t>, TDImage*> seen_;  // first record per key
  std::vector<TJob> pending_;  // walk thread only
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<TJob> queue_;
  std::atomic<bool> closing_{false};
  static constexpr std::uint32_t kJudgeAfter = 2048;
  std::atomic<std::uint32_t> lookUps_{0}, hits_{0};
  std::atomic<bool> cacheServes_{false};
  std::vector<std::thread> threads_;
};

// Lets go of the walker's handlers (they refer to the scan) when the walk ends in any way.
struct TWalkerHandlersReset {
  TFindFile& walker;
  std::unique_ptr<TEarlyHasher>& early;
  ~TWalkerHandlersReset() {
    if (early) early->Finish();
    walker.OnNewFileEvent = nullptr;
    walker.OnNewPath = nullptr;
  }
};

std::u16string ErrorText(int err) { return DecodePath(std::strerror(err)); }

void LogSkippedPaths(TScanContext& scan, const TFindFile& walker) {
  if (!scan.Options.EnableLog) return;
  for (const auto& f : walker.SkippedSystemFolders.Items()) scan.ScanLogLine(u"Skipped (SYS): " + f);
  for (const auto& f : walker.UnreadableFolders)
    scan.ScanLogLine(u"Cannot read folder: " + f.Path + u" (" + ErrorText(f.Error) + u")");
  for (const auto& f : walker.UnreadableFiles)
    scan.ScanLogLine(u"Cannot read file: " + f.Path + u" (" + ErrorText(f.Error) + u")");
}

}  // namespace

void Walk(TScanContext& scan, TFindFile& walker) {
  walker.Recurse = scan.Options.Recurse;
  walker.SetFilters({u"*.*"});
  walker.Abort = false;
  std::unique_ptr<TEarlyHasher> early;
  TWalkerHandlersReset reset{walker, early};
  walker.OnNewPath = [&scan](const std::u16string&, int, bool& abort) { abort = scan.StopPending(); };
  std::vector<std::u16string> roots;
  for (const auto& f : scan.FolderList) roots.push_back(f.Folder);
  PrepareRoots(roots);
  walker.Filter = scan.Options.Filter.get();
  walker.ProtectSystemFolders = scan.Options.ProtectSysFiles;
  walker.FollowFolderLinks = scan.Options.FollowFolderLinks;
  walker.SkipZeroFiles = scan.Options.SkipZeroFiles;
  walker.ListThreads = scan.ProcessorCount > 1 ? 2 : 0;
  const bool buckets = scan.Options.FindMode == fmBinaryEqual;
  if (buckets && scan.ProcessorCount > 1)
    early = std::make_unique<TEarlyHasher>(scan, scan.ProcessorCount - 1);
  // Files with something mounted on them: they may be another listed file seen twice.
  std::vector<const TDImage*> mounted;
  // For the early hasher: the first record of each size until a second one comes. The size
  // buckets themselves are built after the walk.
  TFirstOfSize firstOfSize;
  TScanCache* cache = scan.Cache.get();
  walker.OnNewFileEvent = [&scan, &early, &mounted, cache, &firstOfSize](
                              const TSharedFolder& folder, const TDirEntry& e) {
    const auto index = static_cast<std::uint32_t>(scan.FileList.size());
    TDImage* record = scan.FileList.Add(folder, e.Name, e.Size, e.CreationTime, e.LastAccessTime,
                                        e.LastWriteTime);
    record->SingleLink = e.LinkCount == 1;
    if (e.MountRoot && e.LinkCount == 1) mounted.push_back(record);
    TCacheSlot* slot = cache ? cache->Note(record, e) : nullptr;
    if (early && e.Size > 0 && early->Taking()) {
      std::uint32_t first = 0;
      const TFirstOfSize::TSeen seen = firstOfSize.Note(e.Size, index, scan.FileList, first);
      if (seen == TFirstOfSize::TSeen::Second)
        early->Add(scan.FileList[first].get(), cache ? cache->WalkSlot(first) : nullptr);
      if (seen != TFirstOfSize::TSeen::First) early->Add(record, slot);
    }
    scan.FileCount.store(static_cast<std::int32_t>(scan.FileList.size()), std::memory_order_relaxed);
  };
  if (scan.Options.ProtectSysFiles)
    walker.Attributes &= ~static_cast<std::uint32_t>(ffSystem);
  else
    walker.Attributes |= ffSystem;
  walker.Folders.clear();
  for (const auto& r : roots)
    if (IsDirectoryPath(r)) walker.Folders.push_back(r);
  if (!walker.Folders.empty()) walker.Execute();
  if (early) early->Finish();
  firstOfSize.Clear();
  if (!mounted.empty()) DropFilesSeenTwice(scan, mounted);
  if (buckets) FillSizeBuckets(scan);
  if (cache && scan.Options.FindMode == fmSimilarImages)
    cache->KeepImageSlots(scan.FileList, !mounted.empty());
  else if (cache)
    cache->KeepCandidates(scan.FileList, !mounted.empty());
}

// Only sizes held by two records or more get a bucket: a lone file has nothing to pair with.
void FillSizeBuckets(TScanContext& scan) {
  scan.SizeBuckets.Build(scan.FileList);
  if (scan.Cache) scan.Cache->NoteSharedSizes(scan.SizeBuckets.Sizes());
}

// A file bind-mounted onto another name is one file seen twice (same device and inode, one
// link): it is kept once, under the name that is not the mount, so it never pairs with itself.
// Only records of the sizes of mounted files can be such a twin, so only those are looked up.
void DropFilesSeenTwice(TScanContext& scan, const std::vector<const TDImage*>& mounted) {
  auto& FileList = scan.FileList;
  std::unordered_set<std::int64_t> sizes;
  std::unordered_set<const TDImage*> isMounted(mounted.begin(), mounted.end());
  for (const TDImage* r : mounted) sizes.insert(r->Size);
  struct Seen {
    std::uint64_t device, inode;
    std::size_t index;
  };
  std::vector<Seen> seen;
  for (std::size_t i = 0; i < FileList.size(); ++i) {
    const TDImage* r = FileList[i].get();
    if (!sizes.count(r->Size)) continue;
    TDirEntry entry;
    if (StatPath(r->GetFullName(), entry) != 0 || entry.LinkCount != 1) continue;
    seen.push_back({entry.Device, entry.Inode, i});
  }
  // Mounted names last, so the file's own name is the one kept.
  std::stable_sort(seen.begin(), seen.end(), [&](const Seen& a, const Seen& b) {
    return isMounted.count(FileList[a.index].get()) < isMounted.count(FileList[b.index].get());
  });
  std::vector<bool> drop(FileList.size(), false);
  std::set<std::pair<std::uint64_t, std::uint64_t>> kept;
  bool any = false;
  for (const Seen& s : seen)
    if (!kept.insert({s.device, s.inode}).second) drop[s.index] = any = true;
  if (!any) return;
  std::size_t out = 0;
  for (std::size_t i = 0; i < FileList.size(); ++i)
    if (!drop[i]) FileList[out++] = std::move(FileList[i]);
  FileList.resize(out);
  scan.FileCount.store(static_cast<std::int32_t>(FileList.size()), std::memory_order_relaxed);
}

// --- preprocess ------------------------------------------------------------------------------

namespace {

// Why a file that failed to read cannot be read now (EIO when it can be opened again).
int ReadError(const std::u16string& path) {
  const std::string bytes = EncodePath(path);
  const TFileDescriptor fd(::open(bytes.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  return fd ? EIO : errno;
}

// Records a file that left the scan unread (UnreadableFiles and the scan log).
void NoteUnreadableFile(TScanContext& scan, const std::u16string& path) {
  const int err = ReadError(path);
  scan.ScanLogLine(u"Cannot read file: " + path + u" (" + ErrorText(err) + u")");
  scan.UnreadableFiles.push_back({path, err});
}

// Part of preprocessing in the exact scan: prefix keys of the records with a same-size
// partner, and block 0 of those that share their key with another one.
void ReadFirstBlocks(TScanContext& scan) {
  // Every record with a same-size partner gets its prefix key (most were read during the
  // walk); block 0 is hashed only for records that share size and prefix key (and extension,
  // with ScanEqualExtOnly) with another one: the others cannot be equal to anything. A read
  // that fails marks the record PrefixFailed, and it leaves the scan.
  std::unique_ptr<TThreadPool> workers;
  if (scan.ProcessorCount > 1)
    workers = std::make_unique<TThreadPool>(scan.ProcessorCount - 1, scan.Options.Priority,
                                            std::chrono::hours(24 * 365));
  // The reads go in rounds of at most kRound records: a list of every record of a large tree
  // would cost 8 bytes a record at the scan's peak of memory.
  constexpr std::size_t kRound = std::size_t{1} << 16;
  std::vector<TDImage*> jobs;
  auto run = [&](auto& read) {
    ParallelRange(workers.get(), jobs.size(), 8, read);
    jobs.clear();
  };
  auto readPrefix = [&](std::size_t j) {
    if (scan.StopPending()) return;
    try {
      jobs[j]->ComputePrefixKey(*scan.MainPool);
    } catch (...) {
      scan.ReportFailure(CurrentExceptionFailure());
    }
  };
  const auto& buckets = scan.SizeBuckets;
  for (std::size_t bucket = 0; bucket < buckets.Count(); ++bucket) {
    for (const std::uint32_t p : buckets.Members(bucket))
      if (TDImage* r = scan.FileList[p].get(); r->PrefixKey == TDImage::PrefixNotRead) jobs.push_back(r);
    if (jobs.size() >= kRound) run(readPrefix);
    if (scan.StopPending()) return;
  }
  run(readPrefix);
  if (scan.StopPending()) return;

  auto readBlock0 = [&](std::size_t j) {
    if (scan.StopPending()) return;
    bool ok = false;
    try {
      ok = jobs[j]->ComputeBlockHashes(*scan.MainPool, 0);
    } catch (...) {
      scan.ReportFailure(CurrentExceptionFailure());
      return;
    }
    if (!ok) jobs[j]->PrefixKey = TDImage::PrefixFailed;
  };
  const bool extOnly = scan.Options.ScanEqualExtOnly;
  std::vector<TDImage*> sorted;
  for (std::size_t bucket = 0; bucket < buckets.Count(); ++bucket) {
    if (buckets.Size(bucket) <= TDImage::PrefixSize) continue;  // block 0 read already
    sorted.clear();
    for (const std::uint32_t p : buckets.Members(bucket)) sorted.push_back(scan.FileList[p].get());
    auto less = [extOnly](const TDImage* a, const TDImage* b) {
      if (a->PrefixKey != b->PrefixKey) return a->PrefixKey < b->PrefixKey;
      return extOnly && a->CompareExtension(*b) < 0;
    };
    std::sort(sorted.begin(), sorted.end(), less);
    for (std::size_t s = 0; s < sorted.size();) {
      std::size_t e = s + 1;
      while (e < sorted.size() && !less(sorted[s], sorted[e])) ++e;
      if (e - s >= 2 && sorted[s]->PrefixKey >= TDImage::PrefixFirstKey)
        jobs.insert(jobs.end(), sorted.begin() + static_cast<std::ptrdiff_t>(s),
                    sorted.begin() + static_cast<std::ptrdiff_t>(e));
      s = e;
    }
    if (jobs.size() >= kRound) run(readBlock0);
    if (scan.StopPending()) return;
  }
  run(readBlock0);
}

}  // namespace

void Preprocess(TScanContext& scan) {
  auto& FileList = scan.FileList;
  scan.Phase.store(phPreprocessing, std::memory_order_relaxed);
  const bool binary = scan.Options.FindMode == fmBinaryEqual;
  // Records still in each size bucket while the results are taken up (a record that failed
  // leaves its bucket; a record left alone in its bucket is no longer read).
  std::vector<std::uint32_t> left;
  if (binary) {
    ReadFirstBlocks(scan);
    left.resize(scan.SizeBuckets.Count());
    for (std::size_t b = 0; b < left.size(); ++b)
      left[b] = static_cast<std::uint32_t>(scan.SizeBuckets.Members(b).size());
  }
  // The results are taken up one by one from the last record to the first, exactly as a
  // single thread reading there would: the same records leave the scan, FileCount and the
  // log are the same.
  std::vector<std::uint32_t> removed;  // descending positions
  std::size_t visited = 0;
  for (std::size_t i = FileList.size(); i-- > 0;) {
    if (scan.StopPending()) break;
    scan.Progress.store(static_cast<std::int32_t>(++visited), std::memory_order_relaxed);
    if (!binary) continue;
    TDImage* r = FileList[i].get();
    if (scan.Options.EnableLog) scan.ScanLogLine(u"Processing file: " + r->GetFullName());
    const std::size_t bucket = scan.SizeBuckets.Find(r->Size);
    if (bucket == scan.SizeBuckets.Count() || left[bucket] < 2) continue;
    if (r->PrefixKey == TDImage::PrefixFailed) {
      --left[bucket];
      removed.push_back(static_cast<std::uint32_t>(i));
      if (scan.Cache) scan.Cache->Forget(r);
      scan.FileCount.fetch_sub(1, std::memory_order_relaxed);
      NoteUnreadableFile(scan, r->GetFullName());
    }
  }
  if (removed.empty()) return;
  // Removed records leave FileList and the buckets in one compaction (same order as one by one).
  std::reverse(removed.begin(), removed.end());
  std::size_t out = 0, next = 0;
  for (std::size_t i = 0; i < FileList.size(); ++i) {
    if (next < removed.size() && removed[next] == i)
      ++next;
    else
      FileList[out++] = std::move(FileList[i]);
  }
  FileList.resize(out);
  scan.SizeBuckets.RemovePositions(removed);
}

// --- self-scan zones -------------------------------------------------------------------------

void ComputeSelfScanZones(TScanContext& scan) {
  const auto& FolderList = scan.FolderList;
  const auto& FileList = scan.FileList;
  auto& SelfScanZones = scan.SelfScanZones;
  SelfScanZones.clear();
  std::vector<std::size_t> flagged;
  for (std::size_t f = 0; f < FolderList.size(); ++f)
    if ((FolderList[f].Flags & FolderFlagNoSelfScan) && !FolderList[f].Folder.empty())
      flagged.push_back(f);
  if (flagged.empty()) return;
  // A record's zone is the outermost flagged folder holding it: two records below one flagged
  // folder then share a zone, since the flagged folders holding one record form a chain.
  SelfScanZones.assign(FileList.size(), -1);
  const std::u16string* lastFolder = nullptr;
  std::int32_t lastZone = -1;
  for (std::size_t i = 0; i < FileList.size(); ++i) {
    const std::u16string& folder = FileList[i]->Folder.str();
    if (&folder != lastFolder) {
      lastFolder = &folder;
      lastZone = -1;
      std::size_t best = 0;
      for (std::size_t f : flagged) {
        const std::u16string& entry = FolderList[f].Folder;
        if (StartsPath(entry, folder) && (lastZone < 0 || entry.size() < best)) {
          lastZone = static_cast<std::int32_t>(f);
          best = entry.size();
        }
      }
    }
    SelfScanZones[i] = lastZone;
  }
}

// --- the method's pass -----------------------------------------------------------------------

void RunMethodPass(TScanContext& scan) {
  switch (scan.Options.FindMode) {
    case fmSameSizeAndName:
    case fmSameSize: EqualSizePass(scan); break;
    case fmBinaryEqual: SizeBucketPass(scan); break;
    case fmSimilarContent: SimilarContentPass(scan); break;
    case fmSimilarNames: SimilarNamePass(scan); break;
    case fmSimilarImages: SimilarImagePass(scan); break;
    default: scan.Phase.store(phPreparingResults, std::memory_order_relaxed); break;
  }
}

// --- prune -----------------------------------------------------------------------------------

void Prune(TScanContext& scan) {
  if (scan.Cache) scan.Cache->LetRecordsGo(scan.Failed());  // its writer reads the records
  std::erase_if(scan.FileList, [](const std::unique_ptr<TDImage>& r) { return r->Group == nullptr; });
  std::erase_if(scan.GroupList, [](const std::unique_ptr<TDGroup>& g) { return g->size() < 2; });
  // The buckets' positions no longer match the list.
  scan.SizeBuckets.clear();
  scan.SelfScanZones.clear();
}

// --- order -----------------------------------------------------------------------------------
// On request of the window, after the scan: the records inside every group by a grid column,
// then the groups by their first records, so each group stays together.

namespace {

float ShownSimilarity(const TDImage* r) { return r->Similarity == 0.0f ? 1.0f : r->Similarity; }

// The ascending record comparison of a column (1..7, 9); 0 for equal keys.
int CompareRecords(int column, const TDImage* a, const TDImage* b) {
  switch (column) {
    case 1: return CompareTextLocale(a->FileName, b->FileName);
    case 2: return CompareTextLocale(a->Folder.str(), b->Folder.str());
    case 3: return a->Size < b->Size ? -1 : (a->Size > b->Size ? 1 : 0);
    case 4: return CompareFileTimes(a->CreatedTime, b->CreatedTime);
    case 5: return CompareFileTimes(a->ModifiedTime, b->ModifiedTime);
    case 6: return CompareFileTimes(a->AccessedTime, b->AccessedTime);
    case 7: {
      // Trunc((a - b) * 100): similarities less than 0.01 apart compare equal.
      const double d = (static_cast<double>(ShownSimilarity(a)) - ShownSimilarity(b)) * 100.0;
      return static_cast<int>(d);
    }
    case 9: {  // resolution
      const std::uint64_t x = a->Pixels(), y = b->Pixels();
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: return 0;
  }
}

bool SortsRecords(int column) { return (column >= 1 && column <= 7) || column == 9; }
bool SortsGroups(int column) {
  return column == 1 || column == 2 || column == 3 || column == 5 || column == 7 || column == 8 ||
         column == 9;
}

}  // namespace

void TDFinder::SortGroups(int column, bool descending) {
  SortDescending = descending;
  if (column < 1 || column > 9) return;
  auto ordered = [descending](int c) { return descending ? c > 0 : c < 0; };
  if (SortsRecords(column)) {
    for (auto& group : GroupList) {
      auto& list = *group;
      std::stable_sort(list.begin(), list.end(), [&](const TDImage* a, const TDImage* b) {
        return ordered(CompareRecords(column, a, b));
      });
    }
  }
  if (SortsGroups(column)) {
    std::stable_sort(GroupList.begin(), GroupList.end(),
                     [&](const std::unique_ptr<TDGroup>& x, const std::unique_ptr<TDGroup>& y) {
                       if (x->empty() || y->empty()) return false;  // equal to every group
                       const int c = column == 8
                                         ? (x->GroupNumber > y->GroupNumber) - (x->GroupNumber < y->GroupNumber)
                                         : CompareRecords(column, x->front(), y->front());
                       return ordered(c);
                     });
  }
}
