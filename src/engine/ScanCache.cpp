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
    : scanStartNs_(scanStartNs), renewBefore_(scanStartNs / 1000000000 - options.RenewAfterSeconds) {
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
  slot.StaleSeen = view.DueForRenewal;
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
  // Under the record's guard: a block that failed in the read-ahead may still be read by the
  // pass while the writer asks.
  std::uint32_t h = 0, c = 0;
  const bool learned = r->CachedBlock(slot.LoadedBlocks, h, c) ||
                       (r->PrefixKey >= TDImage::PrefixFirstKey && !slot.LoadedPrefix);
  if (learned) return cache_.MayStore(StampOf(slot)) ? TStoreKind::Row : TStoreKind::Nothing;
  return slot.StaleSeen ? TStoreKind::Seen : TStoreKind::Nothing;
}

bool TScanCache::NextBatch(TBinaryBatch& batch) {
  // Each slot goes once its row is made.
  while (!candidates_.empty() && batch.Rows.size() + batch.Seen.size() < kBatchRows) {
    const TCacheSlot s = candidates_.front();
    candidates_.pop_front();
    const TStoreKind kind = KindOf(s);
    if (kind == TStoreKind::Seen) batch.Seen.push_back(StampOf(s));
    if (kind != TStoreKind::Row) continue;
    const TDImage* r = s.Record;
    const std::uint32_t prefix = r->PrefixKey >= TDImage::PrefixFirstKey ? r->PrefixKey : 0;
    const std::size_t first = batch.Blocks.size();
    std::uint32_t h = 0, c = 0;
    for (std::uint32_t k = 0; r->CachedBlock(k, h, c); ++k) {
      batch.Blocks.push_back(h);
      batch.Blocks.push_back(c);
    }
    const auto count = static_cast<std::uint32_t>((batch.Blocks.size() - first) / 2);
    batch.Rows.push_back({StampOf(s), prefix, count, first});
  }
  if (!candidates_.empty()) return true;
  candidates_ = {};
  return false;
}

void TScanCache::Store() {
  if (stored_ || !cache_.IsOpen()) return;
  stored_ = true;
  std::sort(forgotten_.begin(), forgotten_.end(), std::less<const TDImage*>());
  // The writer makes its batches from the slots as it writes them, so what waits for it is
  // one batch, not the rows of every file: it reads the records until LetRecordsGo. It is
  // started even when nothing was learned: it prunes the cache.
  cache_.FeedBinary([this](TBinaryBatch& batch) { return NextBatch(batch); });
}

std::chrono::steady_clock::time_point TScanCache::WriteDeadline() {
  if (!deadlineSet_) {
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const std::int64_t waitMs = std::max<std::int64_t>(3000, (now - scanStartNs_) / 4'000'000);
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    deadlineSet_ = true;
  }
  return deadline_;
}

void TScanCache::LetRecordsGo(bool dropWrites) {
  if (stored_) {
    const auto now = std::chrono::steady_clock::now();
    cache_.EndFeed(dropWrites ? now : WriteDeadline());
  }
  candidates_ = {};
  forgotten_ = {};
}

void TScanCache::Finish(bool dropWrites) {
  LetRecordsGo(dropWrites);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      WriteDeadline() - std::chrono::steady_clock::now());
  cache_.FinishWrites(dropWrites ? std::chrono::milliseconds(0)
                                 : std::max(left, std::chrono::milliseconds(0)));
  cache_.Finish();
  walkSlots_ = {};
  candidates_ = {};
}
