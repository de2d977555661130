#include "engine/ScanCache.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <tuple>

#include "engine/DImage.h"
#include "platform/DirList.h"

TScanCache::TScanCache(const TFingerprintCacheOptions& options, std::int64_t scanStartNs)
    : scanStartNs_(scanStartNs), renewBefore_(scanStartNs / 1000000000 - kRenewAfterSeconds) {
  if (cache_.Open(options, scanStartNs)) cache_.StartLoading();
}

TScanCache::~TScanCache() { Finish(true); }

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
  // The others leave in place: no second copy of the slots.
  const auto end = std::remove_if(walkSlots_.begin(), walkSlots_.end(), [&](const TCacheSlot& s) {
    return s.Stamp.Size <= 0 || !paired(s.Stamp.Size) ||
           (checkAlive && !std::binary_search(living.begin(), living.end(), s.Record,
                                              std::less<const TDImage*>()));
  });
  walkSlots_.erase(end, walkSlots_.end());
  walkSlots_.shrink_to_fit();
  candidates_ = std::move(walkSlots_);
  walkSlots_ = {};
  forgotten_.clear();
  // In the table's order, the look-ups of FillAll walk the loaded table forwards and the
  // writes of Store fill the database's pages one after the other.
  std::sort(candidates_.begin(), candidates_.end(), [](const TCacheSlot& a, const TCacheSlot& b) {
    return std::tie(a.Stamp.Device, a.Stamp.Inode) < std::tie(b.Stamp.Device, b.Stamp.Inode);
  });
}

void TScanCache::Adopt(TCacheSlot& slot, const TBinaryFingerprintView& view) {
  TDImage& r = *slot.Record;
  if (view.PrefixKey >= TDImage::PrefixFirstKey && r.PrefixKey == TDImage::PrefixNotRead) {
    r.PrefixKey = view.PrefixKey;
    slot.LoadedPrefix = view.PrefixKey;
  }
  r.AdoptBlockHashes(view.Blocks, view.BlockCount);
  slot.LoadedBlocks = r.BlockHashes.size();
  slot.StaleSeen = view.LastSeen < renewBefore_;
}

bool TScanCache::Fill(TCacheSlot& slot) {
  if (slot.LookedUp) return false;
  slot.LookedUp = true;
  if (!cache_.WaitLoaded()) return false;
  TBinaryFingerprintView view;
  if (!cache_.FindBinary(slot.Stamp, view)) return false;
  Adopt(slot, view);
  return true;
}

void TScanCache::FillAll() {
  if (!cache_.WaitLoaded()) return;
  std::size_t cursor = 0;
  TBinaryFingerprintView view;
  for (TCacheSlot& s : candidates_) {
    if (s.LookedUp) continue;
    s.LookedUp = true;
    if (cache_.FindBinaryFrom(s.Stamp, cursor, view)) Adopt(s, view);
  }
  cache_.ReleaseTable();
}

void TScanCache::Forget(const TDImage* record) { forgotten_.push_back(record); }

void TScanCache::Store() {
  if (stored_ || !cache_.IsOpen()) return;
  stored_ = true;
  std::sort(forgotten_.begin(), forgotten_.end(), std::less<const TDImage*>());
  auto gone = [this](const TDImage* r) {
    return !forgotten_.empty() &&
           std::binary_search(forgotten_.begin(), forgotten_.end(), r, std::less<const TDImage*>());
  };
  TBinaryBatch batch;
  for (const TCacheSlot& s : candidates_) {
    const TDImage* r = s.Record;
    if (gone(r)) continue;
    const std::uint32_t prefix = r->PrefixKey >= TDImage::PrefixFirstKey ? r->PrefixKey : 0;
    const bool learned = r->BlockHashes.size() > s.LoadedBlocks || (prefix != 0 && prefix != s.LoadedPrefix);
    if (learned && cache_.MayStore(s.Stamp)) {
      const std::uint32_t count = r->BlockHashes.size();
      batch.Rows.push_back({s.Stamp, prefix, count, batch.Blocks.size()});
      for (std::uint32_t k = 0; k < count; ++k) {
        batch.Blocks.push_back(r->BlockHashes.Hash(k));
        batch.Blocks.push_back(r->BlockHashes.Crc(k));
      }
    } else if (!learned && s.StaleSeen) {
      batch.Seen.push_back(s.Stamp);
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

void TScanCache::Finish(bool dropWrites) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const std::int64_t waitMs =
      dropWrites ? 0 : std::max<std::int64_t>(3000, (now - scanStartNs_) / 4'000'000);
  cache_.FinishWrites(std::chrono::milliseconds(waitMs));
  cache_.Finish();
  walkSlots_ = {};
  candidates_ = {};
}
