// The fingerprint cache as a scan of the similar-images method uses it: every record with
// content has a slot; the pass asks for a record's fingerprint before decoding and notes what
// it decoded, and what was learned goes back to the cache after the pass.
#include <algorithm>
#include <functional>

#include "engine/DImage.h"
#include "engine/ScanCache.h"

TScanCache::TScanCache(const TFingerprintCacheOptions& options, std::int64_t scanStartNs,
                       TImageCacheTag)
    : renewBefore_(scanStartNs / 1000000000 - options.RenewAfterSeconds) {
  // Loading starts only when Open succeeds; if it fails, Active() reports false.
  if (cache_.Open(options, scanStartNs)) cache_.StartLoadingImages();
}

void TScanCache::KeepImageSlots(const std::vector<std::unique_ptr<TDImage>>& alive,
                                bool checkAlive) {
  std::vector<const TDImage*> living;
  // The sorted address list is built only when records may have been dropped after the walk, so
  // binary_search can test them.
  if (checkAlive) {
    for (const auto& r : alive) living.push_back(r.get());
    std::sort(living.begin(), living.end(), std::less<const TDImage*>());
  }
  imageSlots_.clear();
  imageSlots_.reserve(walkSlots_.size());
  for (const TCacheSlot& s : walkSlots_) {
    if (checkAlive &&
        !std::binary_search(living.begin(), living.end(), s.Record, std::less<const TDImage*>()))
      continue;
    // Records without an exact stamp or without content get no slot, so FindImage and NoteImage
    // pass them over.
    if (!s.Usable || s.Record->Size <= 0) continue;
    TImageCacheSlot& slot = imageSlots_.emplace_back();
    slot.Record = s.Record;
    slot.Stamp = StampOf(s);
  }
  walkSlots_ = {};
  // Slots are sorted by record address so ImageSlot can find them with lower_bound.
  std::sort(imageSlots_.begin(), imageSlots_.end(), ByRecord<TImageCacheSlot>);
}

TImageCacheSlot* TScanCache::ImageSlot(const TDImage* record) {
  TImageCacheSlot probe;
  probe.Record = const_cast<TDImage*>(record);
  const auto at = std::lower_bound(imageSlots_.begin(), imageSlots_.end(), probe, ByRecord<TImageCacheSlot>);
  return at != imageSlots_.end() && at->Record == record ? &*at : nullptr;
}

bool TScanCache::FindImage(const TDImage* record, std::uint32_t algoVersion,
                           TImageFingerprintRow& out) {
  TImageCacheSlot* slot = ImageSlot(record);
  if (!slot || !cache_.WaitLoaded()) return false;
  if (!cache_.FindImage(slot->Stamp, algoVersion, out)) return false;
  // Only a hit whose last-seen time is older than renewBefore_ is remembered for renewal.
  if (out.LastSeen < renewBefore_) {
    slot->StaleSeen = true;
    slot->Hit = out;
  }
  return true;
}

void TScanCache::NoteImage(const TDImage* record, const TImageFingerprintRow& learned) {
  TImageCacheSlot* slot = ImageSlot(record);
  if (!slot) return;
  slot->Learned = learned;
  // The slot's walk stamp overwrites whatever stamp the pass put in the row.
  slot->Learned.Stamp = slot->Stamp;
  slot->HasLearned = true;
}

void TScanCache::StoreImages() {
  if (!cache_.IsOpen()) return;
  std::vector<TImageFingerprintRow> rows;
  for (const TImageCacheSlot& s : imageSlots_) {
    // A learned row is stored only if MayStore accepts its stamp. A stale hit is renewed only when
    // nothing was learned, so a learned but refused row renews nothing.
    if (s.HasLearned && cache_.MayStore(s.Stamp))
      rows.push_back(s.Learned);
    else if (!s.HasLearned && s.StaleSeen)
      rows.push_back(s.Hit);
    if (rows.size() >= kBatchRows) {
      cache_.StoreImages(rows);
      rows.clear();
    }
    // If the cache closed during a write, the rows still waiting are dropped.
    if (!cache_.IsOpen()) return;
  }
  // Writes the last partial batch, which may be empty.
  cache_.StoreImages(rows);
}
