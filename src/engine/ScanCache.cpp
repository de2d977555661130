#include "engine/ScanCache.h"

#include <algorithm>
#include <chrono>
#include <tuple>

#include "engine/DImage.h"
#include "platform/DirList.h"

TScanCache::TScanCache(const TFingerprintCacheOptions& options, std::int64_t scanStartNs)
    : scanStartNs_(scanStartNs), renewBefore_(scanStartNs / 1000000000 - kRenewAfterSeconds) {
  if (cache_.Open(options, scanStartNs)) cache_.StartLoading();
}

TScanCache::~TScanCache() { Finish(); }

TCacheSlot* TScanCache::Note(TDImage* record, const TDirEntry& entry) {
  TCacheSlot& slot = walkSlots_.emplace_back();
  slot.Record = record;
  slot.Stamp = {entry.Device, entry.Inode, entry.Size, entry.WriteTimeNs, entry.ChangeTimeNs};
  return &slot;
}

void TScanCache::KeepCandidates(const std::vector<std::unique_ptr<TDImage>>& alive, bool checkAlive) {
  // The sizes, sorted: a size held twice is a candidate's (a flat list, no map entry a size).
  std::vector<std::int64_t> sizes;
  sizes.reserve(walkSlots_.size());
  for (const TCacheSlot& s : walkSlots_) sizes.push_back(s.Stamp.Size);
  std::sort(sizes.begin(), sizes.end());
  auto paired = [&sizes](std::int64_t size) {
    const auto at = std::lower_bound(sizes.begin(), sizes.end(), size);
    return at + 1 < sizes.end() && at[1] == size;
  };
  std::vector<const TDImage*> living;
  if (checkAlive) {
    for (const auto& r : alive) living.push_back(r.get());
    std::sort(living.begin(), living.end(), std::less<const TDImage*>());
  }
  candidates_.clear();
  for (const TCacheSlot& s : walkSlots_) {
    if (s.Stamp.Size <= 0 || !paired(s.Stamp.Size)) continue;
    if (checkAlive &&
        !std::binary_search(living.begin(), living.end(), s.Record, std::less<const TDImage*>()))
      continue;
    candidates_.push_back(s);
  }
  walkSlots_ = {};
  std::sort(candidates_.begin(), candidates_.end(), ByRecord<TCacheSlot>);
}

void TScanCache::Fill(TCacheSlot& slot) {
  if (slot.LookedUp) return;
  slot.LookedUp = true;
  if (!cache_.WaitLoaded()) return;
  TBinaryFingerprintView view;
  if (!cache_.FindBinary(slot.Stamp, view)) return;
  TDImage& r = *slot.Record;
  if (view.PrefixKey >= TDImage::PrefixFirstKey && r.PrefixKey == TDImage::PrefixNotRead) {
    r.PrefixKey = view.PrefixKey;
    slot.LoadedPrefix = view.PrefixKey;
  }
  r.AdoptBlockHashes(view.Blocks, view.BlockCount);
  slot.LoadedBlocks = r.BlockHashes.size();
  slot.StaleSeen = view.LastSeen < renewBefore_;
}

void TScanCache::FillAll() {
  if (!cache_.WaitLoaded()) return;
  // In stamp order the lookups walk the sorted table forwards, which is kind to the caches.
  std::vector<TCacheSlot*> order;
  for (TCacheSlot& s : candidates_)
    if (!s.LookedUp) order.push_back(&s);
  std::sort(order.begin(), order.end(), [](const TCacheSlot* a, const TCacheSlot* b) {
    return std::tie(a->Stamp.Device, a->Stamp.Inode) < std::tie(b->Stamp.Device, b->Stamp.Inode);
  });
  for (TCacheSlot* s : order) Fill(*s);
  cache_.ReleaseTable();
}

void TScanCache::Forget(const TDImage* record) {
  TCacheSlot probe;
  probe.Record = const_cast<TDImage*>(record);
  const auto at = std::lower_bound(candidates_.begin(), candidates_.end(), probe, ByRecord<TCacheSlot>);
  if (at != candidates_.end() && at->Record == record) at->Forgotten = true;
}

void TScanCache::Store() {
  if (!cache_.IsOpen()) return;
  // In key order the writes fill the database's pages one after the other (each page is
  // written about once, not once per row).
  std::vector<const TCacheSlot*> order;
  order.reserve(candidates_.size());
  for (const TCacheSlot& s : candidates_)
    if (!s.Forgotten) order.push_back(&s);
  std::sort(order.begin(), order.end(), [](const TCacheSlot* a, const TCacheSlot* b) {
    return std::tie(a->Stamp.Device, a->Stamp.Inode) < std::tie(b->Stamp.Device, b->Stamp.Inode);
  });
  TBinaryBatch batch;
  for (const TCacheSlot* s : order) {
    const TDImage* r = s->Record;
    const std::uint32_t prefix = r->PrefixKey >= TDImage::PrefixFirstKey ? r->PrefixKey : 0;
    const bool learned = r->BlockHashes.size() > s->LoadedBlocks || (prefix != 0 && prefix != s->LoadedPrefix);
    if (learned && cache_.MayStore(s->Stamp)) {
      const std::uint32_t count = r->BlockHashes.size();
      batch.Rows.push_back({s->Stamp, prefix, count, batch.Blocks.size()});
      for (std::uint32_t k = 0; k < count; ++k) {
        batch.Blocks.push_back(r->BlockHashes.Hash(k));
        batch.Blocks.push_back(r->BlockHashes.Crc(k));
      }
    } else if (!learned && s->StaleSeen) {
      batch.Seen.push_back(s->Stamp);
    }
    if (batch.Rows.size() + batch.Seen.size() >= kBatchRows) {
      cache_.QueueBinary(std::move(batch));
      batch = {};
      if (!cache_.IsOpen()) return;
    }
  }
  // The last one also starts the writer when nothing was learned: it prunes the cache.
  cache_.QueueBinary(std::move(batch));
}

void TScanCache::Finish() {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const std::int64_t waitMs = std::max<std::int64_t>(3000, (now - scanStartNs_) / 4'000'000);
  cache_.FinishWrites(std::chrono::milliseconds(waitMs));
  cache_.Finish();
  walkSlots_ = {};
  candidates_ = {};
}
