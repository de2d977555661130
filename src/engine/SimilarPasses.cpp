// The passes of "Similar Binary Content (slow)" and "Similar File Names".
// 64-bit file sizes and offsets also in 32-bit builds.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "engine/SimilarPasses.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "engine/ScanPipeline.h"
#include "engine/Diff.h"
#include "engine/NameSimilarity.h"
#include "engine/SuffixCache.h"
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
  // Character counts and lengths of the keys in the order of the length index (by slot, see
  // TNameLengthIndex::RecordAt), for the count filter: the walk reads them one after another.
  std::vector<TNameHistogram> HistogramsBySlot;
  std::vector<std::size_t> LengthsBySlot;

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
  keys.HistogramsBySlot.resize(index.RecordCount());
  keys.LengthsBySlot.resize(index.RecordCount());
  for (std::size_t slot = 0; slot < index.RecordCount(); ++slot) {
    NameHistogram(keys.Key(index.RecordAt(slot)), keys.HistogramsBySlot[slot]);
    keys.LengthsBySlot[slot] = keys.Lengths[index.RecordAt(slot)];
  }
}

// True when the path names an existing regular file (links followed). `path` is scratch.
bool FileStillExists(const TDImage& r, std::string& path) {
  path.clear();
  EncodePathInto(r.Folder.str(), path);
  EncodePathInto(r.FileName, path);
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::atomic<std::size_t> cacheBudget{0};
std::mutex cacheFiguresLock;
TSuffixCacheFigures cacheFigures;

}  // namespace

TSimilarPassCounters LastSimilarPassCounters() {
  return {lastVisited.load(std::memory_order_relaxed), lastMeasured.load(std::memory_order_relaxed)};
}

void SetSuffixCacheBudget(std::size_t bytes) { cacheBudget.store(bytes, std::memory_order_relaxed); }

TSuffixCacheFigures LastSuffixCacheFigures() {
  std::lock_guard<std::mutex> guard(cacheFiguresLock);
  return cacheFigures;
}

namespace {

// The pairs that pass the cheap pre-tests (both sizes above 0, size quotient, equal
// extensions when asked): the pass's pairs to compare, counted without visiting them.
std::uint64_t CountContentCandidates(const TScanContext& f, double threshold) {
  std::vector<const TDImage*> records;
  records.reserve(f.FileList.size());
  for (const auto& r : f.FileList)
    if (r->Size > 0) records.push_back(r.get());
  const bool byExtension = f.Options.ScanEqualExtOnly;
  std::sort(records.begin(), records.end(), [&](const TDImage* x, const TDImage* y) {
    if (byExtension && !x->SameExtension(*y)) return x->CompareExtension(*y) < 0;
    return x->Size < y->Size;
  });
  // For each record, the later ones (larger or equal sizes) whose quotient still passes.
  std::uint64_t total = 0;
  std::size_t hi = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    hi = std::max(hi, k + 1);
    const auto fits = [&](std::size_t j) {
      if (byExtension && !records[j]->SameExtension(*records[k])) return false;
      return !(static_cast<double>(records[k]->Size) / static_cast<double>(records[j]->Size) <
               threshold);
    };
    while (hi < records.size() && fits(hi)) ++hi;
    total += hi - k - 1;
  }
  return total;
}

// One pair of the reorder window: queued by the scan thread, measured by a worker, applied
// by the scan thread in the order the pairs were queued.
struct TPairSlot {
  TDImage* A = nullptr;
  TDImage* B = nullptr;
  std::uint32_t IndexA = 0, IndexB = 0;
  float Similarity = 0;  // below 0: nothing to apply (failed, stopped, or skipped)
  bool Done = false;
};

// The measuring side of the pass: N workers take the queued pairs in order; results are
// handed back through the window. The scan thread blocks while the window is full.
class TContentWindow {
public:
  TContentWindow(TScanContext& f, std::size_t slots, TByteArrayPool& mainPool, TSuffixCache& cache,
                 double threshold)
      : f_(f), slots_(slots), mainPool_(mainPool), cache_(cache), threshold_(threshold) {}

  // Worker loop: one per worker thread, until Close and nothing left.
  void Work() {
    // Without its scratch a worker still takes its pairs (the queue must drain), measuring none.
    std::unique_ptr<TPairScratch, void (*)(TPairScratch*)> scratch(nullptr, DeletePairScratch);
    try {
      scratch.reset(NewPairScratch());
    } catch (...) {
      f_.ReportFailure(CurrentExceptionFailure());
    }
    for (;;) {
      std::size_t k;
      {
        std::unique_lock<std::mutex> guard(lock_);
        queued_.wait(guard, [&] { return next_ < tail_ || closed_; });
        if (next_ == tail_) break;
        k = next_++;
      }
      TPairSlot& slot = slots_[k % slots_.size()];
      float similarity = -1;
      if (scratch) {
        try {
          similarity = Measure(slot, *scratch);
        } catch (...) {
          f_.ReportFailure(CurrentExceptionFailure());
        }
      }
      slot.Similarity = similarity;
      bool wake;
      {
        std::lock_guard<std::mutex> guard(lock_);
        slot.Done = true;
        wake = ++done_ >= wakeAt_;
      }
      if (wake) measured_.notify_one();
    }
  }

  // Scan thread: queues a pair, first applying finished results and waiting for room.
  void Queue(TDImage* a, TDImage* b, std::size_t i, std::size_t j) {
    Drain(false);
    std::unique_lock<std::mutex> guard(lock_);
    while (tail_ - head_ == slots_.size()) {
      guard.unlock();
      if (!Drain(true)) {
        guard.lock();
        continue;
      }
      guard.lock();
    }
    TPairSlot& slot = slots_[tail_ % slots_.size()];
    slot = TPairSlot{a, b, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), 0, false};
    ++tail_;
    guard.unlock();
    queued_.notify_one();
  }

  // Scan thread: no more pairs; applies every result still to come.
  void Close() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      closed_ = true;
    }
    queued_.notify_all();
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (head_ == tail_) return;
      }
      Drain(true);
    }
  }

private:
  // A pair needs measuring only while it can still change the groups: a pair of two grouped
  // records changes nothing (groups are never merged), and records only ever join groups.
  float Measure(const TPairSlot& slot, TPairScratch& scratch) {
    if (f_.Stopping()) return -1;
    {
      std::lock_guard<std::mutex> guard(f_.Lock);
      if (slot.A->Group && slot.B->Group) return -1;
    }
    const TDiffOutcome out = CachedBinarySimilarity(*slot.A, *slot.B, slot.IndexA, slot.IndexB,
                                                    mainPool_, cache_, scratch, threshold_,
                                                    f_.StopToken());
    // A file that cannot be read, or a stop: the pair stays ungrouped.
    if (out.End == TDiffEnd::Failed || out.End == TDiffEnd::Stopped) return -1;
    return out.Similarity;
  }

  // Applies the finished results at the head of the window, in queue order; with wait, first
  // waits until the head one is finished. False when waiting found nothing to apply.
  bool Drain(bool wait) {
    std::size_t from, to;
    {
      std::unique_lock<std::mutex> guard(lock_);
      if (wait) {
        // The head result, and half of the window: the scan thread wakes once per batch of
        // results, not once per pair, and the workers keep the other half to measure.
        wakeAt_ = std::min(tail_, head_ + std::max<std::size_t>(1, slots_.size() / 2));
        measured_.wait(guard, [&] {
          return head_ == tail_ || (slots_[head_ % slots_.size()].Done && done_ >= wakeAt_);
        });
        wakeAt_ = kNoWake;
      }
      from = head_;
      to = head_;
      while (to < tail_ && slots_[to % slots_.size()].Done) ++to;
    }
    for (std::size_t k = from; k < to; ++k) {
      const TPairSlot& slot = slots_[k % slots_.size()];
      if (slot.Similarity >= threshold_) {
        // A group that cannot be formed fails the scan; the window still drains, so the
        // workers waiting on it can end.
        try {
          f_.AddPair(slot.A, slot.B, slot.Similarity, true);
        } catch (...) {
          f_.ReportFailure(CurrentExceptionFailure());
        }
        f_.PairProgress.GroupsFound.store(f_.GroupList.size(), std::memory_order_relaxed);
      }
    }
    f_.PairProgress.PairsDone.fetch_add(to - from, std::memory_order_relaxed);
    std::lock_guard<std::mutex> guard(lock_);
    head_ = to;
    return to > from;
  }

  TScanContext& f_;
  std::vector<TPairSlot> slots_;
  TByteArrayPool& mainPool_;
  TSuffixCache& cache_;
  const double threshold_;
  std::mutex lock_;
  std::condition_variable queued_, measured_;
  std::size_t head_ = 0;  // next result to apply
  std::size_t next_ = 0;  // next pair to hand to a worker
  std::size_t tail_ = 0;  // next free slot
  std::size_t done_ = 0;  // pairs measured so far
  static constexpr std::size_t kNoWake = ~std::size_t(0);
  std::size_t wakeAt_ = kNoWake;  // the scan thread waits until done_ reaches this
  bool closed_ = false;
};

// The pair loop of the similar-content pass: pre-tests on the scan thread in FileList order,
// measurements on the workers, results applied in the order the pairs were queued, so the
// groups are those of one worker measuring the pairs one after another.
void RunContentPairs(TScanContext& f) {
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
  f.Progress.store(1, std::memory_order_relaxed);
  f.Phase.store(phComparing, std::memory_order_relaxed);

  const std::size_t n = f.FileList.size();
  const double threshold = f.Options.Similarity / 100.0;
  f.PairProgress.Reset();
  f.PairProgress.PairsTotal.store(CountContentCandidates(f, threshold), std::memory_order_relaxed);

  std::vector<std::uint32_t> chunkCounts(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::int64_t size = std::max<std::int64_t>(f.FileList[k]->Size, 0);
    chunkCounts[k] = static_cast<std::uint32_t>((size + DiffChunkSize - 1) / DiffChunkSize);
  }
  const std::size_t budget = cacheBudget.load(std::memory_order_relaxed);
  TSuffixCache cache(budget ? budget : TSuffixCache::DefaultBudget(), chunkCounts);
  TContentWindow window(f, 64 * N, *mainPool, cache, threshold);
  {
    // Declared after the window, so the pool (which waits for its workers) goes first.
    TThreadPool workerPool(workers, f.Options.Priority);
    const TJobProc work = [](void* w) { static_cast<TContentWindow*>(w)->Work(); };
    for (int w = 0; w < workers; ++w) workerPool.QueueWork(work, &window);

    const std::uint64_t pairCount = n < 2 ? 1 : std::uint64_t(n) * (n - 1) / 2;
    std::uint64_t taken = 0, nextChange = 0;
    std::string pathA, pathB;
    TSimilarPassCounters counters;
    for (std::size_t i = 0; i < n; ++i) {
      if (f.CheckStop()) break;
      TDImage* a = f.FileList[i].get();
      int aExists = -1;  // checked once per record, when a pair first needs it
      for (std::size_t j = i + 1; j < n; ++j) {
        if (f.CheckStop()) break;
        // Trunc((100 k + 100) / P), k = pairs taken up before this one; written on change.
        if (taken >= nextChange) {
          const auto progress = static_cast<std::int32_t>((100 * taken + 100) / pairCount);
          f.Progress.store(progress, std::memory_order_relaxed);
          // The first k at which the quotient reaches progress + 1.
          const std::uint64_t reach = std::uint64_t(progress + 1) * pairCount;
          nextChange = reach <= 100 ? 0 : (reach - 100 + 99) / 100;
        }
        ++taken;
        ++counters.PairsVisited;
        TDImage* b = f.FileList[j].get();
        // The cheap tests first; the outcome is the same in any order.
        if (a->Size <= 0 || b->Size <= 0) continue;
        if (f.Options.ScanEqualExtOnly && !a->SameExtension(*b)) continue;
        const double smaller = static_cast<double>(std::min(a->Size, b->Size));
        const double larger = static_cast<double>(std::max(a->Size, b->Size));
        if (smaller / larger < threshold) continue;
        // A candidate: counted as done here unless it is queued (then when applied).
        // Only this thread changes groups, so they are read without the lock.
        if (f.SelfScanBlocked(i, j) || f.Stopping() ||
            (a->Group && b->Group)) {
          f.PairProgress.PairsDone.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        if (aExists < 0) aExists = FileStillExists(*a, pathA) ? 1 : 0;
        if (!aExists || !FileStillExists(*b, pathB)) {
          f.PairProgress.PairsDone.fetch_add(1, std::memory_order_relaxed);
          continue;
        }
        ++counters.PairsMeasured;
        if (f.Options.EnableLog)
          f.ScanLogLine(u"Computing diff between: " + a->GetFullName() + u" and " +
                        b->GetFullName());
        window.Queue(a, b, i, j);
      }
      if (f.Terminated()) break;
    }
    window.Close();
    PublishCounters(counters);
  }
  std::lock_guard<std::mutex> guard(cacheFiguresLock);
  cacheFigures = {cache.BudgetBytes(), cache.PeakBytes(), cache.Sorts(), cache.Hits()};
}

}  // namespace

// Every pair i < j of FileList goes through the pre-tests in order on the scan thread; the
// pairs that pass are measured on the worker pool and their results applied in that order.
void SimilarContentPass(TScanContext& f) {
  RunContentPairs(f);
  // The worker pool is gone: every comparison has ended, the groups are complete.
  f.Phase.store(phPreparingResults, std::memory_order_relaxed);
}

namespace {

// One match found by a worker: record j reaches the threshold with record i, at r.
struct TNameMatch {
  std::size_t J;
  double R;
};

// The workers of the similar-names pass. Records are taken in batches: every processor (the
// scan thread too) finds the matches of the batch's records, each with its own copy of the
// index and the group marks as they were when the batch began; then the scan thread applies
// the matches in FileList order, exactly as the double loop would, skipping pairs that have
// both records grouped by then. Marks only ever get added, so a pair a worker skips because
// both were already grouped would have been skipped by the loop too.
class TNameWorkers {
public:
  TNameWorkers(TScanContext& f, const TNameKeys& keys, const std::vector<std::uint8_t>& grouped,
               std::size_t workers, double threshold)
      : f_(f), keys_(keys), grouped_(grouped), threshold_(threshold),
        exactOnly_(f.Options.Similarity == 100.0), indexes_(workers), rows_(workers) {}

  void SetIndex(const TNameLengthIndex& index) {
    for (auto& copy : indexes_) copy = index;
  }

  // Finds the matches of records [begin, end); results[k - begin] gets record k's, and
  // candidates[k - begin] how many later records its walk offered.
  void RunBatch(TThreadPool* pool, std::size_t begin, std::size_t end) {
    const std::size_t count = end - begin;
    if (results_.size() < count) results_.resize(count);
    if (candidates_.size() < count) candidates_.resize(count);
    for (std::size_t k = 0; k < count; ++k) results_[k].clear();
    begin_ = begin;
    next_.store(begin, std::memory_order_relaxed);
    end_ = end;
    // One index copy per thread: each slot is taken by one thread, and Work(slot) takes
    // records until none is left.
    const std::size_t slots = pool ? std::min<std::size_t>(indexes_.size(), count + 1) : 1;
    auto work = [this](std::size_t slot) {
      try {
        Work(slot);
      } catch (...) {
        f_.ReportFailure(CurrentExceptionFailure());
      }
    };
    ParallelRange(pool, slots, 1, work);
  }

  const std::vector<TNameMatch>& Matches(std::size_t i) const { return results_[i - begin_]; }
  std::uint64_t Candidates(std::size_t i) const { return candidates_[i - begin_]; }
  TSimilarPassCounters Counters() const {
    return {visited_.load(std::memory_order_relaxed), measured_.load(std::memory_order_relaxed)};
  }

private:
  void Work(std::size_t slot) {
    TNameLengthIndex& index = indexes_[slot];
    std::vector<std::size_t>& row = rows_[slot];
    std::uint64_t visited = 0, measured = 0;
    for (;;) {
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= end_ || f_.Stopping()) break;
      FindMatches(i, index, row, visited, measured);
    }
    visited_.fetch_add(visited, std::memory_order_relaxed);
    measured_.fetch_add(measured, std::memory_order_relaxed);
  }

  // The inner loop of the double loop for record i, without changing any group.
  void FindMatches(std::size_t i, TNameLengthIndex& index,
                   std::vector<std::size_t>& row, std::uint64_t& visited,
                   std::uint64_t& measured) {
    const std::u16string_view ka = keys_.Key(i);
    index.BeginReachable(i, ka.size(), threshold_);
    candidates_[i - begin_] = index.Remaining();
    const bool aGrouped = grouped_[i] != 0;
    // Once a has a group, partners that have one too are jumped over (the pair would be
    // skipped anyway). The candidates come one length after another; the few matches are put
    // back into list order. Slots beyond the length lists are in the equal-key lists: same
    // key, so the same length and counts as record i.
    TNameHistogram ha;
    NameHistogram(ka, ha);
    const std::size_t lengthSlots = index.RecordCount();
    for (std::size_t j, at; aGrouped ? index.NextUnmarkedInAnyOrder(j, at, grouped_)
                                     : index.NextInAnyOrder(j, at);) {
      if (at < lengthSlots)
        TryPair(i, j, row, visited, measured, ha, keys_.HistogramsBySlot[at], keys_.LengthsBySlot[at]);
      else
        TryPair(i, j, row, visited, measured, ha, ha, ka.size());
    }
    std::vector<TNameMatch>& out = results_[i - begin_];
    std::sort(out.begin(), out.end(), [](const TNameMatch& x, const TNameMatch& y) { return x.J < y.J; });
  }

  // The per-pair tests and the measure of one candidate pair.
  // The per-pair tests and the measure of one candidate pair. ha and hb are the character
  // counts of the two keys and lb the length of j's key, from the walk: the count filter runs
  // first, on data read in walk order, and only the pairs it keeps read j's record and key.
  // Every test only rules the pair out, so their order does not change the result.
  void TryPair(std::size_t i, std::size_t j, std::vector<std::size_t>& row,
               std::uint64_t& visited, std::uint64_t& measured, const TNameHistogram& ha,
               const TNameHistogram& hb, std::size_t lb) {
    ++visited;
    const std::u16string_view ka = keys_.Key(i);
    std::size_t D = 0, longer = 0;
    if (!exactOnly_) {
      // NameSimilarity, computed only as far as needed to know the pair reaches the
      // threshold: 1 - distance / longer length (1.0 for equal keys, also empty ones).
      longer = std::max(ka.size(), lb);
      const std::ptrdiff_t most = AllowedEdits(longer);
      if (most < 0) return;
      D = static_cast<std::size_t>(most);
      if (NameHistogramDistance(ha, hb) > 2 * D) return;
    }
    const TDImage* a = f_.FileList[i].get();
    const TDImage* b = f_.FileList[j].get();
    if (f_.Options.ScanEqualExtOnly && !a->SameExtension(*b)) return;
    if (grouped_[i] && grouped_[j]) return;
    if (f_.SelfScanBlocked(i, j)) return;
    const std::u16string_view kb = keys_.Key(j);
    double r;
    if (exactOnly_) {
      ++measured;
      r = SameTextAsciiFold(ka, kb) ? 1.0 : 0.0;
    } else {
      ++measured;
      const std::size_t d = NameEditDistanceWithin(ka, kb, D, row);
      if (d > D) return;
      r = longer == 0 ? 1.0 : 1.0 - static_cast<double>(d) / static_cast<double>(longer);
    }
    if (r >= threshold_) results_[i - begin_].push_back({j, r});
  }
  // Edits allowed at each longer-key length, worked out once (before the workers start).
  std::ptrdiff_t AllowedEdits(std::size_t longer) const {
    return longer < allowed_.size() ? allowed_[longer] : NameMaxDistance(longer, threshold_);
  }

public:
  void PrepareAllowed(std::size_t longest) {
    allowed_.clear();
    for (std::size_t L = 0; L <= longest; ++L) allowed_.push_back(NameMaxDistance(L, threshold_));
  }

private:
  TScanContext& f_;
  const TNameKeys& keys_;
  const std::vector<std::uint8_t>& grouped_;
  const double threshold_;
  const bool exactOnly_;
  std::vector<TNameLengthIndex> indexes_;
  std::vector<std::vector<std::size_t>> rows_;
  std::vector<std::ptrdiff_t> allowed_;
  std::vector<std::vector<TNameMatch>> results_;
  std::vector<std::uint64_t> candidates_;
  std::size_t begin_ = 0, end_ = 0;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::uint64_t> visited_{0}, measured_{0};
};

// Candidates of every record: the pass's pairs to compare.
std::uint64_t CountNameCandidates(const TNameKeys& keys, TNameLengthIndex& index,
                                  double threshold) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < keys.Lengths.size(); ++i) {
    index.BeginReachable(i, keys.Lengths[i], threshold);
    total += index.Remaining();
  }
  return total;
}

}  // namespace

// The result is that of the plain double loop over FileList (every pair i < j in order, the
// length pre-test first), but only pairs that can reach the threshold are visited: the records
// are indexed by key length (and by key, for lengths at which no edit is allowed), and for each
// record the later records of the admissible lengths are walked; a character count rules out
// most of them before the distance, and the matches are put back into FileList order. A pair
// left out could not have matched, and a pair that does not match changes nothing. The matches
// are found in parallel and applied in FileList order (TNameWorkers).
void SimilarNamePass(TScanContext& f) {
  f.Phase.store(phComparing, std::memory_order_relaxed);
  f.Progress.store(1, std::memory_order_relaxed);
  const std::size_t n = f.FileList.size();
  const double threshold = f.Options.Similarity / 100.0;
  const std::size_t workers = static_cast<std::size_t>(f.ProcessorCount < 1 ? 1 : f.ProcessorCount);
  f.PairProgress.Reset();

  bool dropExtension = f.DoNotCompareExt.load(std::memory_order_relaxed);
  TNameKeys keys;
  TNameLengthIndex index;
  std::vector<std::uint8_t> grouped(n);  // per record: has a group (only ever set)
  for (std::size_t k = 0; k < n; ++k) grouped[k] = f.FileList[k]->Group != nullptr;
  TNameWorkers finder(f, keys, grouped, workers, threshold);
  auto rebuild = [&] {
    IndexNames(f.FileList, dropExtension, keys, index);
    std::size_t longest = 0;
    for (std::size_t L : keys.Lengths) longest = std::max(longest, L);
    finder.PrepareAllowed(longest);
    f.PairProgress.PairsTotal.store(CountNameCandidates(keys, index, threshold),
                                  std::memory_order_relaxed);
    finder.SetIndex(index);
  };
  rebuild();
  std::unique_ptr<TThreadPool> pool;
  if (workers > 1) pool = std::make_unique<TThreadPool>(static_cast<int>(workers - 1), f.Options.Priority);

  // Small batches at first (the marks of early groups help the next ones), larger later.
  const std::size_t batchMax = 256 * workers;
  std::size_t batch = 16;
  for (std::size_t i = 0; i < n;) {
    if (f.CheckStop()) break;
    const std::size_t end = std::min(n, i + batch);
    finder.RunBatch(pool.get(), i, end);
    batch = std::min(batchMax, batch * 2);
    for (; i < end; ++i) {
      if (f.CheckStop()) break;
      f.SetPassProgress(i, n);
      // The option is read live: a change takes effect from the next record on, whose
      // matches are then found again with the new keys.
      if (f.DoNotCompareExt.load(std::memory_order_relaxed) != dropExtension) {
        dropExtension = !dropExtension;
        rebuild();
        break;
      }
      TDImage* a = f.FileList[i].get();
      for (const TNameMatch& m : finder.Matches(i)) {
        TDImage* b = f.FileList[m.J].get();
        if (a->Group && b->Group) continue;
        a->Similarity = static_cast<float>(m.R);
        b->Similarity = static_cast<float>(m.R);
        f.AddPair(a, b, static_cast<float>(m.R), false);
        grouped[i] = a->Group != nullptr;
        grouped[m.J] = b->Group != nullptr;
      }
      f.PairProgress.PairsDone.fetch_add(finder.Candidates(i), std::memory_order_relaxed);
      f.PairProgress.GroupsFound.store(f.GroupList.size(), std::memory_order_relaxed);
    }
    if (f.Terminated()) break;
  }
  PublishCounters(finder.Counters());
  f.Phase.store(phPreparingResults, std::memory_order_relaxed);
}
