#pragma once
// The fingerprint cache as one scan of a content method uses it: every record the walk makes
// gets a slot with its file's stamp; records that can meet a same-size partner take what the
// cache holds for exactly that stamp before anything is read, and what the passes learned is
// handed to the cache's writer thread after the pass, in batches in key order; the scan's end
// waits for the writer only a bounded time. The cache only ever saves reads: the passes decide
// from the same hashes whether they were read now or remembered.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cache/FingerprintCache.h"

class TDImage;
struct TDirEntry;

// One record's link to the cache.
struct TCacheSlot {
  TDImage* Record = nullptr;
  TFileStamp Stamp;
  std::uint32_t LoadedBlocks = 0;  // blocks taken from the cache
  std::uint32_t LoadedPrefix = 0;  // prefix key taken from the cache (0: none)
  bool LookedUp = false;
  bool StaleSeen = false;  // a hit whose last-seen time is due for renewal
};

// The similar-images method's link of one record to the cache: the stamp, what the cache
// held, and what the pass learned.
struct TImageCacheSlot {
  TDImage* Record = nullptr;
  TFileStamp Stamp;
  TImageFingerprintRow Learned;  // valid when HasLearned
  bool HasLearned = false;
  bool StaleSeen = false;        // a hit whose last-seen time is due for renewal
  TImageFingerprintRow Hit;      // valid when StaleSeen
};

// Selects the constructor of a scan of the similar-images method.
struct TImageCacheTag {};

class TScanCache {
public:
  // Opens the cache and starts loading it; check Active().
  TScanCache(const TFingerprintCacheOptions& options, std::int64_t scanStartNs);
  ~TScanCache();
  TScanCache(const TScanCache&) = delete;
  TScanCache& operator=(const TScanCache&) = delete;

  bool Active() const { return cache_.IsOpen(); }

  // Walk: the slot of a new record (stable until KeepCandidates).
  TCacheSlot* Note(TDImage* record, const TDirEntry& entry);
  // Walk: the slot of the i-th record noted.
  TCacheSlot* WalkSlot(std::size_t i) { return &walkSlots_[i]; }
  // After the walk: only the slots of records with a same-size partner stay. With checkAlive,
  // records no longer in `alive` (dropped after the walk) leave too.
  void KeepCandidates(const std::vector<std::unique_ptr<TDImage>>& alive, bool checkAlive);
  // Gives the slot's record what the cache holds for its stamp (once; waits for the load);
  // true when the cache held something. One thread per record.
  bool Fill(TCacheSlot& slot);
  // Fills every candidate not filled yet, then lets the loaded table go.
  void FillAll();
  // The record left the scan (its slot is passed over from now on).
  void Forget(const TDImage* record);
  // Hands what the candidates learned (and the hits whose last-seen time is due) to the
  // writer thread, and returns; only the first call does. The records may go after this.
  void Store();
  // Waits for the writer (at most a quarter of the scan's time so far, 3 s at least: a cache
  // never holds up a scan for long; what is not written then is read again next time), then
  // closes. With `dropWrites` (a failed scan) the writer stops at once. After this only
  // Warning() is of use.
  void Finish(bool dropWrites = false);

  std::u16string Warning() const { return cache_.Warning(); }

  // --- the similar-images method (ScanImageCache.cpp) ---
  // Opens the cache and starts loading its picture fingerprints; check Active().
  TScanCache(const TFingerprintCacheOptions& options, std::int64_t scanStartNs, TImageCacheTag);
  // After the walk: every record with content keeps its slot (see KeepCandidates).
  void KeepImageSlots(const std::vector<std::unique_ptr<TDImage>>& alive, bool checkAlive);
  // The cached fingerprint of the record's file as it is now, of this algorithm version
  // (waits for the load). Thread-safe; one thread per record.
  bool FindImage(const TDImage* record, std::uint32_t algoVersion, TImageFingerprintRow& out);
  // What the pass learned about the record's file (Stamp is filled in here). One thread per
  // record.
  void NoteImage(const TDImage* record, const TImageFingerprintRow& learned);
  // Writes back what was learned (and renews the hits' last-seen time), in batches.
  void StoreImages();

private:
  // Rows per write transaction: short, so another scanning program's writes get their turn.
  static constexpr std::size_t kBatchRows = 4000;
  // A hit's last-seen time is renewed when it is older than this (at most one write a week
  // per entry; pruning is after 90 days unseen).
  static constexpr std::int64_t kRenewAfterSeconds = 7 * 24 * 3600;
  // Slots sorted by their record, for the look-ups of the passes.
  template <typename Slot>
  static bool ByRecord(const Slot& a, const Slot& b) {
    return std::less<const TDImage*>()(a.Record, b.Record);
  }

  // Gives the slot's record what the cache found for it.
  void Adopt(TCacheSlot& slot, const TBinaryFingerprintView& view);

  TFingerprintCache cache_;
  std::int64_t scanStartNs_;
  std::deque<TCacheSlot> walkSlots_;
  std::deque<TCacheSlot> candidates_;  // sorted by (device, inode): the table's order
  std::vector<const TDImage*> forgotten_;  // records that left the scan (Forget)
  bool stored_ = false;  // Store was called
  std::int64_t renewBefore_;  // hits last seen before this (seconds) get their time renewed
  std::vector<TImageCacheSlot> imageSlots_;  // sorted by record address
  TImageCacheSlot* ImageSlot(const TDImage* record);
};
