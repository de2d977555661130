// The passes of "Similar Binary Content (slow)" and "Similar File Names".
// 64-bit file sizes and offsets also in 32-bit builds.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "engine/SimilarPasses.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/DFinder.h"
#include "engine/Diff.h"
#include "engine/NameSimilarity.h"
#include "engine/ThreadPool.h"
#include "platform/PathCodec.h"

namespace {

std::atomic<std::uint64_t> lastVisited{0}, lastMeasured{0};

void PublishCounters(const TSimilarPassCounters& c) {
  lastVisited.store(c.PairsVisited, std::memory_order_relaxed);
  lastMeasured.store(c.PairsMeasured, std::memory_order_relaxed);
}

// The name keys of all records in one buffer: FileName, without its extension when asked,
// ASCII lower-cased. Record k's key is Text[Start[k] .. Start[k + 1]).
struct TNameKeys {
  std::u16string Text;
  std::vector<std::size_t> Start;
  std::vector<std::size_t> Lengths;

  void Build(const std::vector<std::unique_ptr<TDImage>>& files, bool dropExtension) {
    Text.clear();
    Start.assign(1, 0);
    Lengths.clear();
    Start.reserve(files.size() + 1);
    Lengths.reserve(files.size());
    for (const auto& r : files) {
      std::u16string_view name = r->FileName;
      if (dropExtension) {
        const std::size_t dot = name.rfind(u'.');
        if (dot != std::u16string_view::npos) name = name.substr(0, dot);
      }
      for (char16_t c : name)
        Text.push_back((c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c);
      Start.push_back(Text.size());
      Lengths.push_back(name.size());
    }
  }
  std::u16string_view Key(std::size_t k) const {
    return std::u16string_view(Text).substr(Start[k], Start[k + 1] - Start[k]);
  }
  // Equal numbers for equal keys.
  std::vector<std::size_t> Classes() const {
    const std::size_t n = Lengths.size();
    std::vector<std::size_t> order(n), classes(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = k;
    std::sort(order.begin(), order.end(),
              [this](std::size_t x, std::size_t y) { return Key(x) < Key(y); });
    for (std::size_t k = 0; k < n; ++k)
      classes[order[k]] = (k > 0 && Key(order[k]) == Key(order[k - 1])) ? classes[order[k - 1]] : k;
    return classes;
  }
};

// Keys and their index, rebuilt when "Do not compare file extensions" changes.
void IndexNames(const std::vector<std::unique_ptr<TDImage>>& files, bool dropExtension,
                TNameKeys& keys, TNameLengthIndex& index) {
  keys.Build(files, dropExtension);
  const std::vector<std::size_t> classes = keys.Classes();
  index.Build(keys.Lengths, &classes);
}

// One queued comparison: made by the scan thread, freed by the job.
struct TComparer {
  TDFinder* Finder;
  TDImage* A;
  TDImage* B;
  TByteArrayPool* MainPool;
  TByteArrayPool* BytePool;
  TIntArrayPool* IntPool;
  double Threshold;
};

// Run by a worker: measures the pair and groups it when it reaches the threshold. A file that
// cannot be read, a stop and a job the pool gave up all leave the pair ungrouped.
void ComparePairJob(void* data) {
  const std::unique_ptr<TComparer> job(static_cast<TComparer*>(data));
  if (StopRequested.load(std::memory_order_relaxed)) return;
  float x;
  try {
    x = job->A->BinarySimilarity(*job->B, *job->MainPool, *job->BytePool, *job->IntPool,
                                 job->Threshold);
  } catch (...) {
    return;
  }
  if (TThreadPool::CurrentJobAbandoned()) return;
  if (x >= job->Threshold) job->Finder->AddPair(job->A, job->B, x, true);
}

// True when the path names an existing regular file (links followed). `path` is scratch.
bool FileStillExists(const TDImage& r, std::string& path) {
  path.clear();
  EncodePathInto(r.Folder.str(), path);
  EncodePathInto(r.FileName, path);
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

TSimilarPassCounters LastSimilarPassCounters() {
  return {lastVisited.load(std::memory_order_relaxed), lastMeasured.load(std::memory_order_relaxed)};
}

namespace {

// The pair loop of the similar-content pass, with its worker pool and buffer pools; returns
// when every queued comparison has ended.
void RunContentPairs(TDFinder& f) {
  const int workers = f.ProcessorCount < 1 ? 1 : f.ProcessorCount;
  const auto N = static_cast<std::size_t>(workers);
  // The main pool of the scan serves the equal-content shortcut; a pass run on its own
  // (benchmarks) gets one of the same size.
  std::unique_ptr<TByteArrayPool> ownMainPool;
  TByteArrayPool* mainPool = f.MainPool;
  if (!mainPool) {
    ownMainPool = std::make_unique<TByteArrayPool>(N + 1, std::size_t(TDImage::BlockSize));
    mainPool = ownMainPool.get();
  }
  // Declared before the worker pool, so the pool (which waits for its jobs) goes first.
  TByteArrayPool bytePool(4 * N, DiffBufferLength);
  TIntArrayPool intPool(8 * N, DiffBufferLength);
  TThreadPool workerPool(workers, f.Options.Priority);
  f.Progress.store(1, std::memory_order_relaxed);
  f.Phase.store(phComparing, std::memory_order_relaxed);

  const std::size_t n = f.FileList.size();
  const double threshold = f.Options.Similarity / 100.0;
  const std::uint64_t pairCount = n < 2 ? 1 : std::uint64_t(n) * (n - 1) / 2;
  std::uint64_t taken = 0;
  std::int32_t lastProgress = 1;
  std::string pathA, pathB;
  TSimilarPassCounters counters;

  for (std::size_t i = 0; i < n; ++i) {
    if (f.CheckStop()) break;
    TDImage* a = f.FileList[i].get();
    for (std::size_t j = i + 1; j < n; ++j) {
      if (f.CheckStop()) break;
      // Trunc((100 k + 100) / P), k = pairs taken up before this one; written on change.
      const auto progress = static_cast<std::int32_t>((100 * taken + 100) / pairCount);
      ++taken;
      if (progress != lastProgress) {
        f.Progress.store(progress, std::memory_order_relaxed);
        lastProgress = progress;
      }
      ++counters.PairsVisited;
      TDImage* b = f.FileList[j].get();
      if (f.SelfScanBlocked(i, j)) continue;
      if (StopRequested.load(std::memory_order_relaxed)) continue;
      if (!FileStillExists(*a, pathA) || !FileStillExists(*b, pathB)) continue;
      if (a->Size <= 0 || b->Size <= 0) continue;
      if (f.Options.ScanEqualExtOnly && a->Extension != b->Extension) continue;
      bool sameGroup;
      {
        // Workers change groups under the lock; reading them without it would be a data race.
        std::lock_guard<std::mutex> guard(f.Lock);
        sameGroup = a->SameGroup(*b);
      }
      if (sameGroup) continue;
      const double smaller = static_cast<double>(std::min(a->Size, b->Size));
      const double larger = static_cast<double>(std::max(a->Size, b->Size));
      if (smaller / larger < threshold || StopRequested.load(std::memory_order_relaxed)) continue;

      ++counters.PairsMeasured;
      if (f.Options.EnableLog)
        f.ScanLogLine(u"Computing diff between: " + a->GetFullName() + u" and " +
                      b->GetFullName());
      auto job = std::make_unique<TComparer>(
          TComparer{&f, a, b, mainPool, &bytePool, &intPool, threshold});
      workerPool.QueueWork(&ComparePairJob, job.get());
      job.release();  // the job frees it
    }
    if (f.Terminated()) break;
  }
  PublishCounters(counters);
}

}  // namespace

// Every pair i < j of FileList goes through the pre-tests in order on the scan thread; the
// pairs that pass are measured on the worker pool, which makes this thread wait while all
// workers are busy. The workers form the groups through AddPair under the lock.
void TDFinder::SimilarContentPass() {
  RunContentPairs(*this);
  // The worker pool is gone: every comparison has ended, the groups are complete.
  Phase.store(phPreparingResults, std::memory_order_relaxed);
}

// The result is that of the plain double loop over FileList (every pair i < j in order, the
// length pre-test first), but only pairs that can reach the threshold are visited: the records
// are indexed by key length (and by key, for lengths at which no edit is allowed), and for each
// record the later records of the admissible lengths are merged back into FileList order. A
// pair left out could not have matched, and a pair that does not match changes nothing.
void TDFinder::SimilarNamePass() {
  Phase.store(phComparing, std::memory_order_relaxed);
  Progress.store(1, std::memory_order_relaxed);
  const std::size_t n = FileList.size();
  const double threshold = Options.Similarity / 100.0;
  const bool exactOnly = Options.Similarity == 100.0;
  TSimilarPassCounters counters;

  bool dropExtension = DoNotCompareExt.load(std::memory_order_relaxed);
  TNameKeys keys;
  TNameLengthIndex index;
  IndexNames(FileList, dropExtension, keys, index);
  std::vector<std::size_t> row;  // the edit-distance row, reused by every pair
  std::vector<std::uint8_t> grouped(n);  // per record: has a group (only ever set)
  for (std::size_t k = 0; k < n; ++k) grouped[k] = FileList[k]->Group != nullptr;
  // Edits allowed at each longer-key length, worked out once.
  std::vector<std::ptrdiff_t> allowed;
  auto allowedEdits = [&](std::size_t longer) {
    while (allowed.size() <= longer) allowed.push_back(NameMaxDistance(allowed.size(), threshold));
    return allowed[longer];
  };

  for (std::size_t i = 0; i < n; ++i) {
    if (CheckStop()) break;
    SetPassProgress(i, n);
    // The option is read live: a change takes effect from the next record on.
    const bool drop = DoNotCompareExt.load(std::memory_order_relaxed);
    if (drop != dropExtension) {
      dropExtension = drop;
      IndexNames(FileList, dropExtension, keys, index);
    }
    TDImage* a = FileList[i].get();
    const std::u16string_view ka = keys.Key(i);
    index.BeginReachable(i, ka.size(), threshold);
    // Once a has a group, partners that have one too are jumped over (the pair would be
    // skipped anyway); until then every candidate counts, a grouped one may take a in.
    for (std::size_t j; grouped[i] ? index.NextUnmarked(j, grouped) : index.Next(j);) {
      if (CheckStop()) break;
      ++counters.PairsVisited;
      TDImage* b = FileList[j].get();
      if (Options.ScanEqualExtOnly && a->Extension != b->Extension) continue;
      if (a->Group && b->Group) continue;
      if (SelfScanBlocked(i, j)) continue;
      ++counters.PairsMeasured;
      const std::u16string_view kb = keys.Key(j);
      double r;
      if (exactOnly) {
        r = SameTextAsciiFold(ka, kb) ? 1.0 : 0.0;
      } else {
        // NameSimilarity, computed only as far as needed to know the pair reaches the
        // threshold: 1 - distance / longer length (1.0 for equal keys, also empty ones).
        const std::size_t longer = std::max(ka.size(), kb.size());
        const std::ptrdiff_t most = allowedEdits(longer);
        if (most < 0) continue;
        const std::size_t d = NameEditDistanceWithin(ka, kb, static_cast<std::size_t>(most), row);
        if (d > static_cast<std::size_t>(most)) continue;
        r = longer == 0 ? 1.0 : 1.0 - static_cast<double>(d) / static_cast<double>(longer);
      }
      if (r >= threshold) {
        a->Similarity = static_cast<float>(r);
        b->Similarity = static_cast<float>(r);
        AddPair(a, b, static_cast<float>(r), false);
        grouped[i] = a->Group != nullptr;
        grouped[j] = b->Group != nullptr;
      }
    }
    if (Terminated()) break;
  }
  PublishCounters(counters);
  Phase.store(phPreparingResults, std::memory_order_relaxed);
}
