#include "engine/ScanThread.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <set>
#include <unordered_set>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/FindFile.h"
#include "engine/Log.h"
#include "engine/ThreadPool.h"
#include "platform/DirList.h"
#include "platform/KnownFolders.h"
#include "platform/PathCodec.h"
#include "platform/Priority.h"
#include "platform/SystemReport.h"
#include "platform/TextCompare.h"

int ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int n = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(n, 1, 64);
}

// --- the scan -------------------------------------------------------------------------------


void TDFinder::OpenScanLog() {
  // The previous scan's log is closed before this one opens (and empties) the file.
  log_.reset();
  std::u16string folder = Options.LogFolder.empty() ? UserDocumentsFolder() : Options.LogFolder;
  if (folder.empty()) return;
  if (folder.back() != u'/') folder += u'/';
  log_ = std::make_unique<TLog>();
  log_->MessageMode = lmmSimple;
  log_->SetFileName(folder + u"Veltrofind_Log.txt");
  log_->WriteEntry(0, SystemReport());
}

namespace {

// Reads prefix keys while the walk is still running, on the processors the walk leaves idle:
// a record is handed over as soon as its size bucket has a second member (it will then be read
// in preprocessing anyway). A read that fails here is simply made again in preprocessing,
// which decides what leaves the scan.
class TEarlyHasher {
public:
  TEarlyHasher(TDFinder& finder, int threads) : finder_(finder) {
    for (int t = 0; t < threads; ++t) threads_.emplace_back(&TEarlyHasher::Run, this);
  }
  ~TEarlyHasher() { Finish(); }
  TEarlyHasher(const TEarlyHasher&) = delete;
  TEarlyHasher& operator=(const TEarlyHasher&) = delete;

  void Add(TDImage* record) {
    if (closing_.load(std::memory_order_relaxed)) return;
    pending_.push_back(record);
    if (pending_.size() >= 32) Flush();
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
    seen_ = {};  // the handler keeping this object outlives the walk
  }

private:
  void Flush() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      queue_.insert(queue_.end(), pending_.begin(), pending_.end());
    }
    pending_.clear();
    wake_.notify_one();
  }
  void Run() {
    SetCurrentThreadPriority(finder_.Options.Priority);
    std::vector<TDImage*> work;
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
      for (TDImage* r : work) {
        if (closing_.load(std::memory_order_relaxed) || finder_.StopPending()) break;
        bool ok = false;
        try {
          ok = r->ComputePrefixKey(*finder_.MainPool);
        } catch (...) {
        }
        if (!ok) {
          r->PrefixKey = TDImage::PrefixNotRead;  // read again in preprocessing
          continue;
        }
        if (r->Size > TDImage::PrefixSize) HashIfPrefixSeen(r);
      }
    }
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
    try {
      if (first) first->ComputeBlockHashes(*finder_.MainPool, 0);
      r->ComputeBlockHashes(*finder_.MainPool, 0);
    } catch (...) {
    }
  }

  TDFinder& finder_;
  std::mutex seenLock_;
  std::map<std::pair<std::int64_t, std::uint32_t>, TDImage*> seen_;  // first record per key
  std::vector<TDImage*> pending_;  // walk thread only
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<TDImage*> queue_;
  std::atomic<bool> closing_{false};
  std::vector<std::thread> threads_;
};

}  // namespace

// A file bind-mounted onto another name is one file seen twice (same device and inode, one
// link): it is kept once, under the name that is not the mount, so it never pairs with itself.
// Only records of the sizes of mounted files can be such a twin, so only those are looked up.
void TDFinder::DropFilesSeenTwice(const std::vector<const TDImage*>& mounted) {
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
  for (std::size_t i = 0; i < FileList.size(); ++i) {
    if (!drop[i]) continue;
    const auto bucket = SizeBuckets.find(FileList[i]->Size);
    if (bucket != SizeBuckets.end()) {
      auto& list = bucket->second;
      list.erase(std::remove(list.begin(), list.end(), FileList[i].get()), list.end());
    }
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < FileList.size(); ++i)
    if (!drop[i]) FileList[out++] = std::move(FileList[i]);
  FileList.resize(out);
  FileCount.store(static_cast<std::int32_t>(FileList.size()), std::memory_order_relaxed);
}

namespace {

std::u16string ErrorText(int err) { return DecodePath(std::strerror(err)); }

// Why a file that failed to read cannot be read now (EIO when it can be opened again).
int ReadError(const std::u16string& path) {
  const std::string bytes = EncodePath(path);
  const int fd = ::open(bytes.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  ::close(fd);
  return EIO;
}

}  // namespace

void TDFinder::NoteUnreadableFile(const std::u16string& path) {
  const int err = ReadError(path);
  ScanLogLine(u"Cannot read file: " + path + u" (" + ErrorText(err) + u")");
  UnreadableFiles.push_back({path, err});
}

void TDFinder::LogSkippedPaths(const TFindFile& walker) {
  if (!Options.EnableLog) return;
  for (const auto& f : walker.SkippedSystemFolders.Items()) ScanLogLine(u"Skipped (SYS): " + f);
  for (const auto& f : walker.UnreadableFolders)
    ScanLogLine(u"Cannot read folder: " + f.Path + u" (" + ErrorText(f.Error) + u")");
  for (const auto& f : walker.UnreadableFiles)
    ScanLogLine(u"Cannot read file: " + f.Path + u" (" + ErrorText(f.Error) + u")");
}

void TDFinder::Preprocess() {
  Phase.store(phPreprocessing, std::memory_order_relaxed);
  const bool binary = Options.FindMode == fmBinaryEqual;
  std::vector<bool> removed;
  if (binary) {
    removed.assign(FileList.size(), false);
    ReadFirstBlocks();
  }
  // The results are taken up one by one from the last record to the first, exactly as a
  // single thread reading there would: the same records leave the scan, FileCount and the
  // log are the same.
  std::size_t visited = 0;
  for (std::size_t i = FileList.size(); i-- > 0;) {
    if (StopPending()) break;
    Progress.store(static_cast<std::int32_t>(++visited), std::memory_order_relaxed);
    if (!binary) continue;
    TDImage* r = FileList[i].get();
    if (Options.EnableLog) ScanLogLine(u"Processing file: " + r->GetFullName());
    auto bucket = SizeBuckets.find(r->Size);
    if (bucket == SizeBuckets.end() || bucket->second.size() < 2) continue;
    if (r->PrefixKey == TDImage::PrefixFailed) {
      bucket->second.erase(std::find(bucket->second.begin(), bucket->second.end(), r));
      removed[i] = true;
      FileCount.fetch_sub(1, std::memory_order_relaxed);
      NoteUnreadableFile(r->GetFullName());
    }
  }
  if (binary) {
    // Removed records leave FileList in one compaction (same order as one by one).
    std::size_t out = 0;
    for (std::size_t i = 0; i < FileList.size(); ++i)
      if (!removed[i]) FileList[out++] = std::move(FileList[i]);
    FileList.resize(out);
  }
}

void TDFinder::ReadFirstBlocks() {
  // Every record with a same-size partner gets its prefix key (most were read during the
  // walk); block 0 is hashed only for records that share size and prefix key (and extension,
  // with ScanEqualExtOnly) with another one: the others cannot be equal to anything. A read
  // that fails marks the record PrefixFailed, and it leaves the scan.
  std::unique_ptr<TThreadPool> workers;
  if (ProcessorCount > 1)
    workers = std::make_unique<TThreadPool>(ProcessorCount - 1, Options.Priority,
                                            std::chrono::hours(24 * 365));
  std::vector<TDImage*> jobs;
  for (const auto& [size, bucket] : SizeBuckets)
    if (bucket.size() >= 2)
      for (TDImage* r : bucket)
        if (r->PrefixKey == TDImage::PrefixNotRead) jobs.push_back(r);
  auto readPrefix = [&](std::size_t j) {
    if (StopPending()) return;
    try {
      jobs[j]->ComputePrefixKey(*MainPool);
    } catch (...) {
      jobs[j]->PrefixKey = TDImage::PrefixFailed;
    }
  };
  ParallelRange(workers.get(), jobs.size(), 8, readPrefix);
  if (StopPending()) return;

  jobs.clear();
  const bool extOnly = Options.ScanEqualExtOnly;
  std::vector<TDImage*> sorted;
  for (const auto& [size, bucket] : SizeBuckets) {
    if (bucket.size() < 2 || size <= TDImage::PrefixSize) continue;  // block 0 read already
    sorted.assign(bucket.begin(), bucket.end());
    auto less = [extOnly](const TDImage* a, const TDImage* b) {
      if (a->PrefixKey != b->PrefixKey) return a->PrefixKey < b->PrefixKey;
      return extOnly && a->Extension < b->Extension;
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
  }
  auto readBlock0 = [&](std::size_t j) {
    if (StopPending()) return;
    bool ok = false;
    try {
      ok = jobs[j]->ComputeBlockHashes(*MainPool, 0);
    } catch (...) {
    }
    if (!ok) jobs[j]->PrefixKey = TDImage::PrefixFailed;
  };
  ParallelRange(workers.get(), jobs.size(), 8, readBlock0);
}

void TDFinder::ComputeSelfScanZones() {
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

void TDFinder::Prune() {
  FileList.erase(std::remove_if(FileList.begin(), FileList.end(),
                                [](const std::unique_ptr<TDImage>& r) { return r->Group == nullptr; }),
                 FileList.end());
  GroupList.erase(std::remove_if(GroupList.begin(), GroupList.end(),
                                 [](const std::unique_ptr<TDGroup>& g) { return g->size() < 2; }),
                  GroupList.end());
  // The buckets would point at freed records now.
  SizeBuckets = {};
  SelfScanZones.clear();
}

void TDFinder::RunScan(TFindFile& walker, const TScanOptions& options, bool clearStop) {
  if (clearStop) StopRequested.store(false, std::memory_order_relaxed);
  terminated_.store(false, std::memory_order_relaxed);
  Options = options;
  DoNotCompareExt.store(options.DoNotCompareExt, std::memory_order_relaxed);
  Clear(true);
  Progress.store(0, std::memory_order_relaxed);
  FileCount.store(0, std::memory_order_relaxed);
  if (FolderList.empty()) return;

  Phase.store(phCollecting, std::memory_order_relaxed);
  ProcessorCount = ::ProcessorCount();
  if (Options.EnableLog) OpenScanLog();
  ScanLogLine(u"Retreiving file list...");

  TByteArrayPool mainPool(static_cast<std::size_t>(ProcessorCount) + 1,
                          static_cast<std::size_t>(TDImage::BlockSize));
  MainPool = &mainPool;
  struct PoolReset {
    TDFinder* finder;
    ~PoolReset() { finder->MainPool = nullptr; }
  } poolReset{this};

  // The walk.
  walker.Recurse = Options.Recurse;
  walker.SetFilters({u"*.*"});
  walker.Abort = false;
  walker.OnNewPath = [this](const std::u16string&, int, bool& abort) { abort = StopPending(); };
  std::vector<std::u16string> roots;
  for (const auto& f : FolderList) roots.push_back(f.Folder);
  PrepareRoots(roots);
  walker.Filter = Options.Filter.get();
  walker.ProtectSystemFolders = Options.ProtectSysFiles;
  walker.FollowFolderLinks = Options.FollowFolderLinks;
  walker.SkipZeroFiles = Options.SkipZeroFiles;
  const bool normalize = Options.FindMode == fmSameSizeAndName;
  const bool buckets = Options.FindMode == fmBinaryEqual;
  // Shared with the handler, which the walker keeps after the scan (it is finished by then).
  std::shared_ptr<TEarlyHasher> early;
  if (buckets && ProcessorCount > 1) early = std::make_shared<TEarlyHasher>(*this, ProcessorCount - 1);
  // Files with something mounted on them: they may be another listed file seen twice.
  auto mounted = std::make_shared<std::vector<const TDImage*>>();
  walker.OnNewFileEvent = [this, normalize, buckets, early, mounted](const TSharedFolder& folder,
                                                                     const TDirEntry& e) {
    auto record = std::make_unique<TDImage>(folder, normalize, e.Name, e.Size, e.CreationTime,
                                            e.LastAccessTime, e.LastWriteTime);
    if (e.MountRoot && e.LinkCount == 1) mounted->push_back(record.get());
    if (buckets) {
      auto& bucket = SizeBuckets[e.Size];
      bucket.push_back(record.get());
      if (early && e.Size > 0 && bucket.size() >= 2) {
        if (bucket.size() == 2) early->Add(bucket[0]);
        early->Add(record.get());
      }
    }
    FileList.push_back(std::move(record));
    FileCount.store(static_cast<std::int32_t>(FileList.size()), std::memory_order_relaxed);
  };
  if (Options.ProtectSysFiles)
    walker.Attributes &= ~static_cast<std::uint32_t>(ffSystem);
  else
    walker.Attributes |= ffSystem;
  walker.Folders.clear();
  for (const auto& r : roots)
    if (IsDirectoryPath(r)) walker.Folders.push_back(r);
  if (!walker.Folders.empty()) walker.Execute();
  if (early) early->Finish();
  if (!mounted->empty()) DropFilesSeenTwice(*mounted);
  mounted->clear();

  ScanLogLine(u"File list retreived.");
  LogSkippedPaths(walker);
  Phase.store(phIdle, std::memory_order_relaxed);
  walker.Files.clear();
  FileCount.store(static_cast<std::int32_t>(FileList.size()), std::memory_order_relaxed);
  if (!StopRequested.load(std::memory_order_relaxed)) ScanLogLine(u"Starting scan...");

  Preprocess();
  if (!Terminated()) {
    FileCount.store(static_cast<std::int32_t>(FileList.size()), std::memory_order_relaxed);
    ComputeSelfScanZones();
    switch (Options.FindMode) {
      case fmSameSizeAndName:
      case fmSameSize: EqualSizePass(); break;
      case fmBinaryEqual: SizeBucketPass(); break;
      case fmSimilarContent: SimilarContentPass(); break;
      case fmSimilarNames: SimilarNamePass(); break;
      default: Phase.store(phPreparingResults, std::memory_order_relaxed); break;
    }
    Prune();
  }
  walker.OnNewPath = nullptr;
  if (StopRequested.load(std::memory_order_relaxed)) ScanLogLine(u"Aborted by user");
}

// --- TDFinderThread -------------------------------------------------------------------------

TDFinderThread::TDFinderThread(TDFinder& finder, TFindFile& walker, TScanOptions options)
    : finder_(finder), walker_(walker), options_(std::move(options)) {}

TDFinderThread::~TDFinderThread() {
  if (thread_.joinable()) {
    if (!Finished()) Stop();
    thread_.join();
  }
}

void TDFinderThread::Start() {
  if (thread_.joinable()) return;
  StopRequested.store(false, std::memory_order_relaxed);
  thread_ = std::thread(&TDFinderThread::Execute, this);
}

void TDFinderThread::Stop() {
  StopRequested.store(true, std::memory_order_relaxed);
  finder_.SetPaused(false);
}

void TDFinderThread::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TDFinderThread::Execute() {
  SetCurrentThreadPriority(options_.Priority);
  try {
    finder_.RunScan(walker_, options_, false);
  } catch (...) {
    // A failure the passes do not handle ends the scan with what it found so far.
  }
  finished_.store(true, std::memory_order_release);
  if (OnTerminate) OnTerminate();
}
