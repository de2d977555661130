#include "engine/ScanCache.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <numeric>
#include <tuple>

#include "engine/DImage.h"
#include "platform/DirList.h"
#include "platform/FileTime.h"

TScanCache::TScanCache(const TFingerprintCacheOptions& options, std::int64_t scanStartNs)
    : scanStartNs_(scanStartNs), renewBefore_(scanStartNs / 1000000000 - kRenewAfterSeconds) {
  if (cache_.Open(options, scanStartNs)) cache_.StartLoading();
}

TScanCache::~TScanCache() { Finish(true); }

namespace {

// The record's last-write time in ns since 1970, to its 100 ns step; false when it does not
// fit.
bool WriteTimeBase(const TDImage& record, std::int64_t& ns) {
  if (record.ModifiedTime > kMaxFileTime) return false;
  const std::int64_t ticks =
      static_cast<std::int64_t>(record.ModifiedTime) - static_cast<std::int64_t>(kUnixEpochFileTime);
  return !__builtin_mul_overflow(ticks, std::int64_t{100}, &ns);
}

}  // namespace

bool TScanCache::DeviceIndex(std::uint64_t device, std::uint16_t& index) {
  if (lastDevice_ < deviceCount_ && devices_[lastDevice_] == device) {
    index = static_cast<std::uint16_t>(lastDevice_);
    return true;
  }
  std::size_t at = 0;
  while (at < deviceCount_ && devices_[at] != device) ++at;
  if (at == deviceCount_) {
    if (deviceCount_ == kMaxDevices) return false;
    if (!devices_) devices_.reset(new std::uint64_t[kMaxDevices]);
    devices_[deviceCount_++] = device;
  }
  lastDevice_ = at;
  index = static_cast<std::uint16_t>(at);
  return true;
}

TCacheSlot* TScanCache::Note(TDImage* record, const TDirEntry& entry) {
  TCacheSlot& slot = walkSlots_.emplace_back();
  slot.Record = record;
  slot.Inode = entry.Inode;
  slot.ChangeTimeNs = entry.ChangeTimeNs;
  // A stamp the slot and the record cannot give back exactly is never looked up or stored.
  std::int64_t base = 0;
  const bool timeFits = WriteTimeBase(*record, base) && entry.WriteTimeNs >= base &&
                        entry.WriteTimeNs - base < 100;
  if (timeFits && record->Size == entry.Size && DeviceIndex(entry.Device, slot.Device)) {
    slot.WriteTimeRest = static_cast<std::uint8_t>(entry.WriteTimeNs - base);
    slot.Usable = true;
  }
  return &slot;
}

TFileStamp TScanCache::StampOf(const TCacheSlot& slot) const {
  const TDImage& r = *slot.Record;
  std::int64_t base = 0;
  WriteTimeBase(r, base);
  return {devices_[slot.Device], slot.Inode, r.Size, base + slot.WriteTimeRest, slot.ChangeTimeNs};
}

void TScanCache::KeepCandidates(const std::vector<std::unique_ptr<TDImage>>& alive, bool checkAlive) {
  // The sizes two records share, ascending: from the size buckets when the scan has them, else
  // from the records (a flat list, no map entry a size).
  std::vector<std::int64_t> shared = std::move(sharedSizes_);
  sharedSizes_ = {};
  if (shared.empty()) {
    for (const auto& r : alive) shared.push_back(r->Size);
    std::sort(shared.begin(), shared.end());
    std::size_t out = 0;
    for (std::size_t i = 0; i + 1 < shared.size(); ++i)
      if (shared[i] == shared[i + 1] && (out == 0 || shared[out - 1] != shared[i])) shared[out++] = shared[i];
    shared.resize(out);
    shared.shrink_to_fit();
  }
  std::vector<const TDImage*> living;
  if (checkAlive) {
    for (const auto& r : alive) living.push_back(r.get());
    std::sort(living.begin(), living.end(), std::less<const TDImage*>());
  }
  // The others leave in place: no second copy of the slots. A record dropped after the walk is
  // gone: its slot is not read further.
  const auto end = std::remove_if(walkSlots_.begin(), walkSlots_.end(), [&](const TCacheSlot& s) {
    if (checkAlive && !std::binary_search(living.begin(), living.end(), s.Record, std::less<const TDImage*>()))
      return true;
    const std::int64_t size = s.Record->Size;
    return !s.Usable || size <= 0 || !std::binary_search(shared.begin(), shared.end(), size);
  });
  walkSlots_.erase(end, walkSlots_.end());
  walkSlots_.shrink_to_fit();
  candidates_ = std::move(walkSlots_);
  walkSlots_ = {};
  forgotten_.clear();
  // In the table's order, the look-ups of FillAll walk the loaded table forwards and the
  // writes of Store fill the database's pages one after the other. The devices are ranked by
  // their number once, so the sort compares two small integers before the inodes.
  std::vector<std::uint16_t> rank(deviceCount_);
  {
    std::vector<std::uint16_t> byDevice(deviceCount_);
    std::iota(byDevice.begin(), byDevice.end(), std::uint16_t{0});
    std::sort(byDevice.begin(), byDevice.end(),
              [this](std::uint16_t a, std::uint16_t b) { return devices_[a] < devices_[b]; });
    for (std::size_t i = 0; i < byDevice.size(); ++i) rank[byDevice[i]] = static_cast<std::uint16_t>(i);
  }
  std::sort(candidates_.begin(), candidates_.end(), [&rank](const TCacheSlot& a, const TCacheSlot& b) {
    return std::tie(rank[a.Device], a.Inode) < std::tie(rank[b.Device], b.Inode);
  });
}

void TScanCache::Adopt(TCacheSlot& slot, const TBinaryFingerprintView& view) {
  TDImage& r = *slot.Record;
  if (view.PrefixKey >= TDImage::PrefixFirstKey && r.PrefixKey == TDImage::PrefixNotRead) {
    r.PrefixKey = view.PrefixKey;
    slot.LoadedPrefix = true;
  }
  r.AdoptBlockHashes(view.Blocks, view.BlockCount);
  slot.LoadedBlocks = r.BlockHashes.size();
  slot.StaleSeen = view.LastSeen < renewBefore_;
}

bool TScanCache::Fill(TCacheSlot& slot) {
  if (slot.LookedUp) return false;
  slot.LookedUp = true;
  if (!slot.Usable || !cache_.WaitLoaded()) return false;
  TBinaryFingerprintView view;
  if (!cache_.FindBinary(StampOf(slot), view)) return false;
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
    if (cache_.FindBinaryFrom(StampOf(s), cursor, view)) Adopt(s, view);
  }
  cache_.ReleaseTable();
}

void TScanCache::Forget(const TDImage* record) { forgotten_.push_back(record); }

TScanCache::TStoreKind TScanCache::KindOf(const TCacheSlot& slot) const {
  const TDImage* r = slot.Record;
  if (!forgotten_.empty() &&
      std::binary_search(forgotten_.begin(), forgotten_.end(), r, std::less<const TDImage*>()))
    return TStoreKind::Nothing;
  const bool learned = r->BlockHashes.size() > slot.LoadedBlocks ||
                       (r->PrefixKey >= TDImage::PrefixFirstKey && !slot.LoadedPrefix);
  if (learned) return cache_.MayStore(StampOf(slot)) ? TStoreKind::Row : TStoreKind::Nothing;
  return slot.StaleSeen ? TStoreKind::Seen : TStoreKind::Nothing;
}

void TScanCache::Store() {
  if (stored_ || !cache_.IsOpen()) return;
  stored_ = true;
  std::sort(forgotten_.begin(), forgotten_.end(), std::less<const TDImage*>());
  // A batch at a time: its rows and blocks are counted first, so it takes exactly its room,
  // and each slot goes once its row is made: the batches waiting for the writer take the
  // slots' room rather than coming on top of it.
  std::vector<TStoreKind> kinds;  // of the slots of one batch
  while (!candidates_.empty() && cache_.IsOpen()) {
    std::size_t rows = 0, seen = 0, blocks = 0;
    kinds.clear();
    for (std::size_t take = 0; take < candidates_.size() && rows + seen < kBatchRows; ++take) {
      const TCacheSlot& s = candidates_[take];
      kinds.push_back(KindOf(s));
      switch (kinds.back()) {
        case TStoreKind::Row:
          ++rows;
          blocks += s.Record->BlockHashes.size();
          break;
        case TStoreKind::Seen: ++seen; break;
        case TStoreKind::Nothing: break;
      }
    }
    TBinaryBatch batch;
    batch.Rows.reserve(rows);
    batch.Blocks.reserve(2 * blocks);
    batch.Seen.reserve(seen);
    for (const TStoreKind kind : kinds) {
      const TCacheSlot s = candidates_.front();
      candidates_.pop_front();
      const TDImage* r = s.Record;
      if (kind == TStoreKind::Seen) batch.Seen.push_back(StampOf(s));
      if (kind != TStoreKind::Row) continue;
      const std::uint32_t prefix = r->PrefixKey >= TDImage::PrefixFirstKey ? r->PrefixKey : 0;
      const std::uint32_t count = r->BlockHashes.size();
      batch.Rows.push_back({StampOf(s), prefix, count, batch.Blocks.size()});
      for (std::uint32_t k = 0; k < count; ++k) {
        batch.Blocks.push_back(r->BlockHashes.Hash(k));
        batch.Blocks.push_back(r->BlockHashes.Crc(k));
      }
    }
    if (!batch.empty()) cache_.QueueBinary(std::move(batch));
  }
  candidates_ = {};
  forgotten_ = {};
  // An empty batch starts the writer when nothing was learned: it prunes the cache.
  if (cache_.IsOpen()) cache_.QueueBinary({});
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
