#pragma once
// The fingerprint cache as one scan of a content method uses it: every record the walk makes
// gets a slot with its file's stamp; records that can meet a same-size partner take what the
// cache holds for exactly that stamp before anything is read, and what the passes learned is
// handed to the cache's writer thread after the pass, in batches in key order; the scan's end
// waits for the writer only a bounded time. The cache only ever saves reads: the passes decide
// from the same hashes whether they were read now or remembered.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cache/FingerprintCache.h"

class TDImage;
struct TDirEntry;

// One record's link to the cache, 32 bytes (28 with 32-bit pointers): one for every file the
// walk sees. The file's stamp is made from the slot and the record: the size and the last-write
// time come from the record (its FILETIME in 100 ns steps, the rest of the nanoseconds here),
// the device from the scan's table of devices.
struct TCacheSlot {
  TDImage* Record = nullptr;
  std::uint64_t Inode = 0;
  std::int64_t ChangeTimeNs = 0;
  std::uint32_t LoadedBlocks = 0;  // blocks taken from the cache
  std::uint16_t Device = 0;        // index into TScanCache's devices
  std::uint8_t WriteTimeRest = 0;  // last-write ns past the record's 100 ns step (0..99)
  bool Usable : 1 = false;         // the stamp can be made exactly (else the cache is not used)
  bool LookedUp : 1 = false;
  bool StaleSeen : 1 = false;      // a hit whose last-seen time is due for renewal
  bool LoadedPrefix : 1 = false;   // the record's prefix key came from the cache
};
static_assert(sizeof(TCacheSlot) <= 32);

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
  // After the walk, before KeepCandidates: the sizes two records or more share, ascending, when
  // the scan has worked them out (the size buckets); KeepCandidates then need not.
  void NoteSharedSizes(std::vector<std::int64_t> sizes) { sharedSizes_ = std::move(sizes); }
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
  // Lets the writer thread take what the candidates learned (and the hits whose last-seen
  // time is due) from the slots and records, a batch at a time as it writes, and returns;
  // only the first call does. The records must stay until LetRecordsGo.
  void Store();
  // Before any record goes: waits until the writer has taken every slot's row (at most a
  // quarter of the scan's time so far, 3 s at least: a cache never holds up a scan for long;
  // what is not taken then is read again next time). With `dropWrites` (a failed scan) it
  // does not wait. The slots are gone after this.
  void LetRecordsGo(bool dropWrites);
  // LetRecordsGo, then waits for the writer to write what it took (within the same time),
  // then closes. With `dropWrites` the writer stops at once. After this only Warning() is of
  // use.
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
  // Slots sorted by their record, for the look-ups of the passes.
  template <typename Slot>
  static bool ByRecord(const Slot& a, const Slot& b) {
    return std::less<const TDImage*>()(a.Record, b.Record);
  }

  // Gives the slot's record what the cache found for it.
  void Adopt(TCacheSlot& slot, const TBinaryFingerprintView& view);
  // What Store hands the writer for a candidate: nothing, its row, or its stamp to renew.
  enum class TStoreKind { Nothing, Row, Seen };
  TStoreKind KindOf(const TCacheSlot& slot) const;
  // The writer's source (see Store): the next batch from the front of the candidates.
  bool NextBatch(TBinaryBatch& batch);
  // When the waits for the writer end: fixed at the first wait.
  std::chrono::steady_clock::time_point WriteDeadline();
  // The file's stamp as the walk saw it (the slot must be Usable).
  TFileStamp StampOf(const TCacheSlot& slot) const;
  // The index of a device in devices_; false when the table is full.
  bool DeviceIndex(std::uint64_t device, std::uint16_t& index);

  // Devices of the scan, in the order the walk met them. The room is made once, so the walk
  // may add one while the early hasher's threads read those it added before (an entry is
  // written before any slot that names it is handed over).
  static constexpr std::size_t kMaxDevices = 65535;
  std::unique_ptr<std::uint64_t[]> devices_;
  std::size_t deviceCount_ = 0;
  std::size_t lastDevice_ = 0;  // the index Note found last (walk thread only)
  std::vector<std::int64_t> sharedSizes_;  // see NoteSharedSizes

  TFingerprintCache cache_;
  std::int64_t scanStartNs_;
  std::deque<TCacheSlot> walkSlots_;
  std::deque<TCacheSlot> candidates_;  // sorted by (device, inode): the table's order
  std::vector<const TDImage*> forgotten_;  // records that left the scan (Forget)
  bool stored_ = false;  // Store was called
  bool deadlineSet_ = false;
  std::chrono::steady_clock::time_point deadline_;
  // Pictures last seen before this (seconds) get their time renewed (the binary table's
  // entries say so themselves: TBinaryFingerprintView::DueForRenewal).
  std::int64_t renewBefore_;
  std::vector<TImageCacheSlot> imageSlots_;  // sorted by record address
  TImageCacheSlot* ImageSlot(const TDImage* record);
};
