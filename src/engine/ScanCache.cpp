#include "engine/ScanCache.h"

#include <algorithm>

#include "engine/DImage.h"
#include "platform/DirList.h"

TScanCache::TScanCache(const TFingerprintCacheOptions& options, std::int64_t scanStartNs)
    : renewBefore_(scanStartNs / 1000000000 - kRenewAfterSeconds) {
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

void TScanCache::Store(const std::vector<std::unique_ptr<TDImage>>& alive) {
  if (!cache_.IsOpen()) return;
  std::vector<TBinaryFingerprintRow> rows;
  std::vector<std::uint32_t> blocks;
  std::vector<TFileStamp> seen;
  auto flush = [&] {
    cache_.StoreBinary(rows, blocks, seen);
    rows.clear();
    blocks.clear();
    seen.clear();
  };
  TCacheSlot probe;
  for (const auto& record : alive) {
    const TDImage* r = record.get();
    probe.Record = record.get();
    const auto at = std::lower_bound(candidates_.begin(), candidates_.end(), probe, ByRecord<TCacheSlot>);
    if (at == candidates_.end() || at->Record != r) continue;
    const TCacheSlot& s = *at;
    const std::uint32_t prefix = r->PrefixKey >= TDImage::PrefixFirstKey ? r->PrefixKey : 0;
    const bool learned = r->BlockHashes.size() > s.LoadedBlocks || (prefix != 0 && prefix != s.LoadedPrefix);
    if (learned && cache_.MayStore(s.Stamp)) {
      const std::uint32_t count = r->BlockHashes.size();
      rows.push_back({s.Stamp, prefix, count, blocks.size()});
      for (std::uint32_t k = 0; k < count; ++k) {
        blocks.push_back(r->BlockHashes.Hash(k));
        blocks.push_back(r->BlockHashes.Crc(k));
      }
    } else if (!learned && s.StaleSeen) {
      seen.push_back(s.Stamp);
    }
    if (rows.size() + seen.size() >= kBatchRows) flush();
    if (!cache_.IsOpen()) return;
  }
  flush();
  cache_.Maintain();
}

void TScanCache::Finish() {
  cache_.Finish();
  walkSlots_ = {};
  candidates_ = {};
}
