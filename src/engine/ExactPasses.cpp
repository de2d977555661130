// The passes of the exact methods: "Same File Size", "Same File Size and Name" (equal-size
// pass) and "100% Equal - Binary Comparison" (size-bucket pass).
//
// Both give exactly the groups of the plain double loops over FileList (the order of AddPair
// calls is the same), but visit only the partners that can change the result: records are
// put into buckets of equal key, kept in FileList order, and once the record worked from has
// a group, partners that are grouped already are jumped over (AddPair would do nothing).
#include <algorithm>
#include <atomic>
#include <numeric>

#include "engine/ScanPipeline.h"
#include "engine/SkipPointers.h"
#include "engine/ThreadPool.h"
#include "platform/TextCompare.h"

namespace {

// Runs of equal keys over positions 0..n-1, each run in ascending position order.
// Skip pointers jump over members that have a group (grouping only ever grows).
class TBuckets {
public:
  // `order` holds every position once, sorted by key and then by position; `sameKey` tells
  // whether two positions share a key.
  template <typename SameKey>
  void Build(std::vector<std::uint32_t> order, SameKey sameKey, std::size_t n) {
    members_ = std::move(order);
    end_.assign(members_.size(), 0);
    slot_.assign(n, kNone);
    next_.resize(members_.size());
    std::iota(next_.begin(), next_.end(), 0u);
    std::size_t start = 0;
    while (start < members_.size()) {
      std::size_t stop = start + 1;
      while (stop < members_.size() && sameKey(members_[start], members_[stop])) ++stop;
      for (std::size_t p = start; p < stop; ++p) {
        end_[p] = static_cast<std::uint32_t>(stop);
        slot_[members_[p]] = static_cast<std::uint32_t>(p);
      }
      start = stop;
    }
  }
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::uint32_t Slot(std::size_t position) const { return slot_[position]; }
  std::uint32_t End(std::uint32_t slot) const { return end_[slot]; }
  std::uint32_t Member(std::uint32_t slot) const { return members_[slot]; }
  // The first slot at or after `slot` (within its run) whose record has no group.
  template <typename Grouped>
  std::uint32_t NextUngrouped(std::uint32_t slot, std::uint32_t end, Grouped grouped) {
    return NextNotDone(next_, slot, end, [&](std::uint32_t s) { return grouped(members_[s]); });
  }

private:
  std::vector<std::uint32_t> members_;
  std::vector<std::uint32_t> end_;
  std::vector<std::uint32_t> slot_;
  std::vector<std::uint32_t> next_;
};

// Reads the later blocks the size-bucket pass will compare, on several threads, level by
// level: block k of a record is read only when another record of its size bucket (and of its
// extension, with ScanEqualExtOnly) still has the same hashes for blocks 0..k-1. The pass then
// finds them cached; a block that failed here is simply read again there, so what the pass
// decides does not depend on this step.
// Returns whether it ran. Progress goes from -2 to 88 with the bytes settled (read, or left
// out once a record has no partner left).
bool PrehashLaterBlocks(TScanContext& f) {
  if (f.ProcessorCount <= 1 || !f.MainPool) return false;
  // Classes of records that agree so far, stored flat: members and the start of each class.
  std::vector<TDImage*> members, nextMembers;
  std::vector<std::uint32_t> starts, nextStarts;
  std::int64_t total = 0;
  const auto& buckets = f.SizeBuckets;
  for (std::size_t b = 0; b < buckets.Count(); ++b) {
    const auto bucket = buckets.Members(b);
    const std::int64_t size = buckets.Size(b);
    if (bucket.size() < 2 || TDImage::BlockCount(size) < 2) continue;
    starts.push_back(static_cast<std::uint32_t>(members.size()));
    for (const std::uint32_t p : bucket) members.push_back(f.FileList[p].get());
    total += static_cast<std::int64_t>(bucket.size()) * (size - TDImage::BlockStart(1));
  }
  if (members.empty()) return true;
  std::atomic<std::int64_t> settled{0};
  auto settle = [&](std::int64_t bytes) {
    const std::int64_t now = settled.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    const auto p = static_cast<std::int32_t>(90.0 * static_cast<double>(now) / static_cast<double>(total) - 2.0);
    std::int32_t seen = f.Progress.load(std::memory_order_relaxed);
    while (seen < p && !f.Progress.compare_exchange_weak(seen, p, std::memory_order_relaxed)) {
    }
  };
  // Bytes of a record from block k on.
  auto rest = [](const TDImage* r, std::uint32_t k) {
    return std::max<std::int64_t>(0, r->Size - TDImage::BlockStart(k));
  };
  std::unique_ptr<TThreadPool> workers = std::make_unique<TThreadPool>(
      f.ProcessorCount - 1, f.Options.Priority, std::chrono::hours(24 * 365));
  std::vector<TDImage*> jobs;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> keys;  // (key, member order)
  const bool extOnly = f.Options.ScanEqualExtOnly;
  std::uint32_t k = 0;
  auto hashBlock = [&](std::size_t j) {
    if (f.StopPending()) return;
    try {
      jobs[j]->ComputeBlockHashes(*f.MainPool, k);
    } catch (...) {
      f.ReportFailure(CurrentExceptionFailure());
    }
    settle(std::min(rest(jobs[j], k), TDImage::BlockLength(k)));
  };
  f.Progress.store(-2, std::memory_order_relaxed);
  for (std::uint32_t level = 0; !members.empty(); ++level) {
    if (f.StopPending()) return true;
    // Split every class by the hashes of block `level` (and by extension, when asked).
    nextMembers.clear();
    nextStarts.clear();
    starts.push_back(static_cast<std::uint32_t>(members.size()));
    std::int64_t dropped = 0;
    for (std::size_t c = 0; c + 1 < starts.size(); ++c) {
      const std::uint32_t begin = starts[c], end = starts[c + 1];
      keys.clear();
      for (std::uint32_t m = begin; m < end; ++m) {
        std::uint32_t h, crc;
        if (members[m]->CachedBlock(level, h, crc))
          keys.emplace_back(std::uint64_t(h) << 32 | crc, m);
        else
          dropped += rest(members[m], level + 1);  // unreadable: out
      }
      std::sort(keys.begin(), keys.end(), [&](const auto& x, const auto& y) {
        if (extOnly && !members[x.second]->SameExtension(*members[y.second]))
          return members[x.second]->CompareExtension(*members[y.second]) < 0;
        return x < y;
      });
      for (std::size_t s = 0; s < keys.size();) {
        std::size_t e = s + 1;
        while (e < keys.size() && keys[e].first == keys[s].first &&
               (!extOnly || members[keys[e].second]->SameExtension(*members[keys[s].second])))
          ++e;
        if (e - s >= 2 && TDImage::BlockCount(members[keys[s].second]->Size) > level + 1) {
          nextStarts.push_back(static_cast<std::uint32_t>(nextMembers.size()));
          for (std::size_t q = s; q < e; ++q) nextMembers.push_back(members[keys[q].second]);
        } else {
          for (std::size_t q = s; q < e; ++q) dropped += rest(members[keys[q].second], level + 1);
        }
        s = e;
      }
    }
    if (dropped > 0) settle(dropped);
    members.swap(nextMembers);
    starts.swap(nextStarts);
    // Read block level + 1 of every record still in a class, on all threads.
    k = level + 1;
    jobs.assign(members.begin(), members.end());
    ParallelRange(workers.get(), jobs.size(), 1, hashBlock);
  }
  return true;
}

// The size-bucket pass's sub-buckets: within a size bucket, the records whose block 0 hashes
// alike (two records whose first blocks differ can never be equal), as runs of FileList
// positions in ascending order. Only runs of two records or more are kept. The runs are made in
// the room of the size buckets' positions; then about 8 bytes a record in a run, and nothing
// for the others.
class TSubBuckets {
public:
  // From the size buckets, which the pass then lets go.
  void Build(TScanContext& scan);
  // The run [begin, end) of the record at `position`; false when it is in none. Positions are
  // asked in ascending order.
  bool RunOf(std::uint32_t position, std::uint32_t& begin, std::uint32_t& end) {
    // The heads are each run's next member not asked for yet: the smallest is the next
    // position in a run (a run's members ascend, and a position is in one run at most).
    while (!heads_.empty() && heads_.front().Position < position) NextOfRun();
    if (heads_.empty() || heads_.front().Position != position) return false;
    begin = starts_[heads_.front().Run];
    end = starts_[heads_.front().Run + 1];
    NextOfRun();
    return true;
  }
  std::uint32_t Member(std::uint32_t slot) const { return members_[slot]; }
  // The first slot at or after `slot` (within its run) whose record has no group.
  template <typename Grouped>
  std::uint32_t NextUngrouped(std::uint32_t slot, std::uint32_t end, Grouped grouped) {
    return NextNotDone(next_, slot, end, [&](std::uint32_t s) { return grouped(members_[s]); });
  }

private:
  struct THead {
    std::uint32_t Position, Slot, Run;
    // std::push_heap and pop_heap keep the largest first: this makes the smallest position so.
    friend bool operator<(const THead& a, const THead& b) { return a.Position > b.Position; }
  };
  // Sorts the records of one size bucket (slots [begin, end) of members_) by their block 0 and
  // writes the runs of two or more to members_ from `out` on (out <= begin); returns their end.
  std::uint32_t AddRuns(const TScanContext& scan, std::uint32_t begin, std::uint32_t end,
                        std::uint32_t out, std::vector<std::uint32_t>& order,
                        std::vector<std::uint64_t>& key);
  // Replaces the first head by the next member of its run, if it has one.
  void NextOfRun();

  std::vector<std::uint32_t> members_;  // run after run
  std::vector<std::uint32_t> next_;     // skip pointers over grouped members
  std::vector<std::uint32_t> starts_;   // where each run begins; members_.size() last
  std::vector<THead> heads_;            // a heap, one head a run with members left
};

std::uint32_t TSubBuckets::AddRuns(const TScanContext& scan, std::uint32_t begin,
                                   std::uint32_t end, std::uint32_t out,
                                   std::vector<std::uint32_t>& order,
                                   std::vector<std::uint64_t>& key) {
  order.resize(end - begin);
  std::iota(order.begin(), order.end(), begin);
  key.resize(end - begin);
  auto keyOf = [&](std::uint32_t slot) { return key[slot - begin]; };
  // Records whose prefix matched no other one were not given block 0: they stay out.
  std::erase_if(order, [&](std::uint32_t slot) {
    const TDImage* r = scan.FileList[members_[slot]].get();
    std::uint32_t h = 0, c = 0;
    const bool alone = r->Size > 0 && !r->CachedBlock(0, h, c) && r->PrefixKey >= TDImage::PrefixFirstKey;
    key[slot - begin] = std::uint64_t(h) << 32 | c;
    return alone;
  });
  std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
    return keyOf(x) != keyOf(y) ? keyOf(x) < keyOf(y) : x < y;
  });
  // The positions of the runs are gathered in `order` before any is written over.
  std::size_t kept = 0;
  for (std::size_t s = 0; s < order.size();) {
    std::size_t e = s + 1;
    while (e < order.size() && keyOf(order[e]) == keyOf(order[s])) ++e;
    if (e - s >= 2) {
      starts_.push_back(out + static_cast<std::uint32_t>(kept));
      for (std::size_t q = s; q < e; ++q) order[kept++] = members_[order[q]];
    }
    s = e;
  }
  std::copy_n(order.begin(), kept, members_.begin() + out);
  return out + static_cast<std::uint32_t>(kept);
}

void TSubBuckets::NextOfRun() {
  std::pop_heap(heads_.begin(), heads_.end());
  THead& head = heads_.back();
  if (++head.Slot < starts_[head.Run + 1]) {
    head.Position = members_[head.Slot];
    std::push_heap(heads_.begin(), heads_.end());
  } else {
    heads_.pop_back();
  }
}

void TSubBuckets::Build(TScanContext& scan) {
  // The size buckets' positions (each bucket in list order) become the pass's: the pass needs
  // the buckets no more.
  std::vector<std::uint32_t> bucketStarts;
  members_ = scan.SizeBuckets.TakeMembers(bucketStarts);
  std::vector<std::uint32_t> order;
  std::vector<std::uint64_t> key;
  std::uint32_t out = 0;
  for (std::size_t b = 0; b + 1 < bucketStarts.size(); ++b)
    out = AddRuns(scan, bucketStarts[b], bucketStarts[b + 1], out, order, key);
  starts_.push_back(out);
  members_.resize(out);
  members_.shrink_to_fit();
  starts_.shrink_to_fit();
  next_.resize(members_.size());
  std::iota(next_.begin(), next_.end(), 0u);
  heads_.reserve(starts_.size() - 1);
  for (std::uint32_t run = 0; run + 1 < starts_.size(); ++run)
    heads_.push_back({members_[starts_[run]], starts_[run], run});
  std::make_heap(heads_.begin(), heads_.end());
}

}  // namespace

void EqualSizePass(TScanContext& scan) {
  scan.Phase.store(phComparing, std::memory_order_relaxed);
  scan.Progress.store(1, std::memory_order_relaxed);
  const std::size_t n = scan.FileList.size();
  const bool byName = scan.Options.FindMode == fmSameSizeAndName;
  const bool copyNames = byName && scan.Options.TreatCopyXAsSameName;
  auto rec = [&scan](std::uint32_t p) { return scan.FileList[p].get(); };
  auto grouped = [&scan](std::uint32_t p) { return scan.FileList[p]->Group != nullptr; };

  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  // Primary buckets: equal size (and equal name, ASCII case folded, in the name method).
  TBuckets primary;
  {
    auto less = [&](std::uint32_t x, std::uint32_t y) {
      const TDImage *a = rec(x), *b = rec(y);
      if (a->Size != b->Size) return a->Size < b->Size;
      if (byName) {
        const int c = CompareTextAscii(a->FileName, b->FileName);
        if (c != 0) return c < 0;
      }
      return x < y;
    };
    std::sort(order.begin(), order.end(), less);
    primary.Build(order, [&](std::uint32_t x, std::uint32_t y) {
      return rec(x)->Size == rec(y)->Size &&
             (!byName || CompareTextAscii(rec(x)->FileName, rec(y)->FileName) == 0);
    }, n);
  }
  // Second buckets in the name method with "Treat Copy (X) as same file name": equal size
  // and equal normalised name.
  TBuckets copies;
  if (copyNames) {
    // The normalised names live only while the buckets are built.
    std::vector<std::u16string> normalized(n);
    for (std::size_t i = 0; i < n; ++i) normalized[i] = rec(static_cast<std::uint32_t>(i))->NormalizedName();
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t x, std::uint32_t y) {
      const TDImage *a = rec(x), *b = rec(y);
      if (a->Size != b->Size) return a->Size < b->Size;
      const int c = CompareTextAscii(normalized[x], normalized[y]);
      return c != 0 ? c < 0 : x < y;
    });
    copies.Build(std::move(order), [&](std::uint32_t x, std::uint32_t y) {
      return rec(x)->Size == rec(y)->Size && CompareTextAscii(normalized[x], normalized[y]) == 0;
    }, n);
  }

  for (std::size_t i = 0; i < n; ++i) {
    if (scan.CheckStop()) break;
    scan.SetPassProgress(i, n);
    TDImage* a = rec(static_cast<std::uint32_t>(i));
    // Partners: the later members of a's bucket(s), in FileList order.
    std::uint32_t c1 = primary.Slot(i) + 1, e1 = primary.End(primary.Slot(i));
    std::uint32_t c2 = 0, e2 = 0;
    if (copyNames) {
      c2 = copies.Slot(i) + 1;
      e2 = copies.End(copies.Slot(i));
    }
    for (;;) {
      if (a->Group) {
        c1 = primary.NextUngrouped(c1, e1, grouped);
        if (copyNames) c2 = copies.NextUngrouped(c2, e2, grouped);
      }
      const std::uint32_t j1 = c1 < e1 ? primary.Member(c1) : TBuckets::kNone;
      const std::uint32_t j2 = c2 < e2 ? copies.Member(c2) : TBuckets::kNone;
      const std::uint32_t j = std::min(j1, j2);
      if (j == TBuckets::kNone) break;
      if (j == j1) ++c1;
      if (j == j2) ++c2;
      if (scan.CheckStop()) break;
      TDImage* b = rec(j);
      if (a->Group && b->Group) continue;
      if (scan.SelfScanBlocked(i, j)) continue;
      scan.AddPair(a, b, 1.0f, false);
    }
    if (scan.Terminated()) break;
  }
  scan.Phase.store(phPreparingResults, std::memory_order_relaxed);
}

void SizeBucketPass(TScanContext& scan) {
  scan.Phase.store(phComparing, std::memory_order_relaxed);
  scan.Progress.store(1, std::memory_order_relaxed);
  const std::size_t n = scan.FileList.size();
  // With the later blocks read ahead, the loop below only looks them up: it takes the last
  // tenth of the progress.
  const bool readAhead = PrehashLaterBlocks(scan);
  TSubBuckets subBuckets;
  subBuckets.Build(scan);
  // Every hash the loop below needs is read now (it only compares them, barring a block that
  // failed and is read again): the cache's writer takes them from the records a batch at a
  // time while the loop runs, until Prune lets the records go.
  if (readAhead && scan.Cache && !scan.Failed()) scan.Cache->Store();
  auto grouped = [&scan](std::uint32_t p) { return scan.FileList[p]->Group != nullptr; };

  for (std::size_t i = 0; i < n; ++i) {
    if (scan.CheckStop()) break;
    if (readAhead)
      scan.SetPassProgress(9 * n + i, 10 * n);
    else
      scan.SetPassProgress(i, n);
    TDImage* a = scan.FileList[i].get();
    if (a->Group) continue;
    const auto at = static_cast<std::uint32_t>(i);
    std::uint32_t slot = 0, end = 0;
    if (!subBuckets.RunOf(at, slot, end)) continue;
    for (;; ++slot) {
      if (a->Group) slot = subBuckets.NextUngrouped(slot, end, grouped);
      if (slot >= end) break;
      if (scan.CheckStop()) break;
      const std::uint32_t j = subBuckets.Member(slot);
      if (j == at) continue;
      TDImage* b = scan.FileList[j].get();
      if (a->Group && b->Group) continue;
      if (scan.Options.ScanEqualExtOnly && !b->SameExtension(*a)) continue;
      if (scan.SelfScanBlocked(i, j)) continue;
      if (a->ContentEquals(*b, *scan.MainPool)) scan.AddPair(a, b, 1.0f, false);
    }
    if (scan.Terminated()) break;
  }
  scan.Phase.store(phPreparingResults, std::memory_order_relaxed);
}
