#pragma once
// The fingerprint cache: what the content comparisons learned about a file, kept between scans
// in an SQLite database ($XDG_CACHE_HOME/veltrosa/fingerprints.sqlite by default).
//
// A file's entry is keyed by device, inode, size, last-write and status-change time (ns): a file
// changed in any way between scans (rewritten with its times put back, replaced, moved to another
// inode or filesystem) has another key and is never served. Each kind of fingerprint has a table
// of its own ("binary_fingerprints": prefix key and block hashes; "image_fingerprint": the
// similar-images fingerprint and picture size); schema_version names the
// layout, and a database of an older layout is emptied and made again.
//
// The cache never fails a scan: every database error (damaged file, locked, read-only, full)
// turns the cache off for the rest of the scan and leaves one warning in Warning().
//
//   TFingerprintCache cache;
//   if (cache.Open(options)) {
//     cache.StartLoading();
//     ... cache.FindBinary(stamp) ...
//     cache.FeedBinary(source); ... cache.EndFeed(deadline);  // or cache.QueueBinary(batch)
//     cache.FinishWrites(limit);
//     cache.Finish();
//   }
//   if (!cache.Warning().empty()) show it;
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What identifies one state of one file.
struct TFileStamp {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t Size = 0;
  std::int64_t WriteTimeNs = 0;   // last-write time, ns since 1970
  std::int64_t ChangeTimeNs = 0;  // status-change time, ns since 1970

  friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};

// The binary method's fingerprint of one file: the prefix key (0 = not read) and the
// (MurmurHash3, CRC-32C) pair of every block read so far, as BlockCount pairs from Offset in
// a flat array beside the rows (hash0, crc0, hash1, crc1, ...).
struct TBinaryFingerprintRow {
  TFileStamp Stamp;
  std::uint32_t PrefixKey = 0;
  std::uint32_t BlockCount = 0;
  std::uint64_t Offset = 0;
};

// A cached binary fingerprint as FindBinary hands it out; valid until Finish or ReleaseTable.
struct TBinaryFingerprintView {
  std::uint32_t PrefixKey = 0;
  const std::uint32_t* Blocks = nullptr;  // BlockCount pairs
  std::uint32_t BlockCount = 0;
  bool DueForRenewal = false;  // last seen longer ago than RenewAfterSeconds
};

// The similar-images method's fingerprint of one file: the picture's fingerprint and its size
// as shown, or why it could not be read (Status: 0 read, else the error code of the failure;
// a refused or damaged picture is remembered as well, so it is not decoded again).
// AlgoVersion names the fingerprint's computation: rows of another version are never served.
struct TImageFingerprintRow {
  TFileStamp Stamp;
  std::uint32_t AlgoVersion = 0;
  std::int32_t Status = 0;
  std::uint64_t Hash = 0;
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::int64_t LastSeen = 0;  // seconds since 1970 (as loaded; set by the cache on writes)
};

// Rows for the writer thread: binary rows with their blocks (Offset into Blocks), and hits
// whose last-seen time is to be renewed.
struct TBinaryBatch {
  std::vector<TBinaryFingerprintRow> Rows;
  std::vector<std::uint32_t> Blocks;
  std::vector<TFileStamp> Seen;
  bool empty() const { return Rows.empty() && Seen.empty(); }
};

struct TFingerprintCacheOptions {
  std::string Path;                              // file name bytes; empty = DefaultPath()
  std::int64_t SizeLimit = 1024ll * 1024 * 1024;  // bytes the database may take
  std::int64_t MaxAgeSeconds = 90ll * 24 * 3600;  // entries not seen this long are pruned
  // Files whose status changed less than this long before the scan began are not stored: a
  // change within the filesystem's time granularity could leave the key as it was.
  std::int64_t MinAgeNs = 2'000'000'000;
  int BusyTimeoutMs = 1000;  // how long a write waits for another program's write
  std::int64_t NowSeconds = 0;  // "now" for last-seen times and pruning; 0 = the clock
  // A hit last seen longer ago than this gets its last-seen time renewed (at most one write a
  // week an entry; pruning is after MaxAgeSeconds unseen).
  std::int64_t RenewAfterSeconds = 7ll * 24 * 3600;
};

class TFingerprintCache {
public:
  // The layout this program writes.
  static constexpr int SchemaVersion = 2;
  // $XDG_CACHE_HOME/veltrosa/fingerprints.sqlite (~/.cache when unset), as file name bytes.
  static std::string DefaultPath();
  // False when this build has no SQLite (the cache is then always off).
  static bool Available();

  TFingerprintCache();
  ~TFingerprintCache();
  TFingerprintCache(const TFingerprintCache&) = delete;
  TFingerprintCache& operator=(const TFingerprintCache&) = delete;

  // Opens (or creates) the database and its folder. False, with Warning(), when it cannot be
  // used. `scanStartNs` is the wall-clock time the scan began (for MinAgeNs).
  bool Open(const TFingerprintCacheOptions& options, std::int64_t scanStartNs);
  bool IsOpen() const { return !disabled_.load(std::memory_order_acquire) && db_ != nullptr; }

  // Reads the binary table into memory on a thread of its own.
  void StartLoading();
  // Waits for the load; true when the table can be searched.
  bool WaitLoaded();
  // The cached fingerprint of exactly this file state, or false. Thread-safe after WaitLoaded.
  bool FindBinary(const TFileStamp& stamp, TBinaryFingerprintView& out) const;
  // The same for stamps asked in ascending (device, inode) order: `cursor` (0 before the first)
  // keeps where the last one was, so a sorted run of look-ups walks the table forwards once.
  bool FindBinaryFrom(const TFileStamp& stamp, std::size_t& cursor, TBinaryFingerprintView& out) const;
  // Frees the loaded table (lookups are over).
  void ReleaseTable();

  // Whether a fingerprint read at this stamp may be stored (see MinAgeNs).
  bool MayStore(const TFileStamp& stamp) const;
  // Writes the rows (replacing older entries of the same files) and marks the hits `seen` as
  // seen now, in one transaction: call it with a few thousand rows at a time. Any failure
  // turns the cache off with a warning; a full database first gives up its oldest quarter.
  void StoreBinary(const std::vector<TBinaryFingerprintRow>& rows,
                   const std::vector<std::uint32_t>& blocks, const std::vector<TFileStamp>& seen);
  // Prunes entries not seen for MaxAgeSeconds and, past nine tenths of the size limit, the
  // oldest-seen ones.
  void Maintain();

  // --- writes off the scan's thread ---
  // Hands a batch to the writer thread (started by the first batch, once the load is over)
  // and returns at once. The writer writes each batch in a transaction of its own (as
  // StoreBinary), in the order given; after the last one it prunes (Maintain).
  void QueueBinary(TBinaryBatch batch);
  // Fills `batch` (given empty, its room kept from the last call) with the next rows of a
  // source; false once the source has nothing more (the batch is still written).
  using TBinarySource = std::function<bool(TBinaryBatch& batch)>;
  // Gives the writer thread (started here, once the load is over) a source it takes one
  // batch from at a time, as it writes them, after the batches queued before: what waits for
  // the writer is one batch, however far behind the scan it is. The source is called on the
  // writer thread, never at the same time as EndFeed.
  void FeedBinary(TBinarySource source);
  // Ends the source: waits until the writer has taken everything from it, at most until
  // `deadline`. The source is never called after this returns; what it still held is not
  // written (read again next time), which is no failure and leaves no warning. True when
  // the source was emptied.
  bool EndFeed(std::chrono::steady_clock::time_point deadline);
  // Waits until the writer has written what it was given, at most `limit`. A writer still
  // busy then is stopped within its current statement and the rest is not written (those
  // files are read again next time): that is no failure and leaves no warning.
  void FinishWrites(std::chrono::milliseconds limit);
  // Closes the database (joins the loader; stops and joins the writer, see FinishWrites).
  void Finish();

  // --- the similar-images table (a scan uses either this or the binary table) ---
  // Reads the image table into memory on a thread of its own (in place of StartLoading).
  void StartLoadingImages();
  // The cached picture fingerprint of exactly this file state and algorithm version, or
  // false. Thread-safe after WaitLoaded.
  bool FindImage(const TFileStamp& stamp, std::uint32_t algoVersion,
                 TImageFingerprintRow& out) const;
  // Writes the rows (replacing older entries of the same files, last-seen = now) in one
  // transaction, and prunes image entries not seen for MaxAgeSeconds.
  void StoreImages(const std::vector<TImageFingerprintRow>& rows);

  // The one warning of this cache, empty when all went well.
  std::u16string Warning() const;

  // Bytes the database at `path` takes on disk (with its journal files); 0 when absent.
  static std::int64_t SizeOnDisk(const std::string& path);
  // Empties the database at `path` (a damaged one is removed). False, with `error`, on failure.
  static bool Clear(const std::string& path, std::u16string& error);

  // Figures of the last Open..Finish, for tests and benchmarks.
  struct TFigures {
    std::uint64_t Loaded = 0;   // entries read
    std::uint64_t Stored = 0;   // rows written
    std::uint64_t Touched = 0;  // hits whose last-seen time was renewed
    std::uint64_t Dropped = 0;  // queued rows the writer was stopped before (FinishWrites)
  };
  // Valid when no writer runs (before the first batch or after FinishWrites).
  TFigures Figures() const { return figures_; }

private:
  // A loaded entry, 40 bytes: the size (below 2^48) shares a word with the device's index
  // into devices_; the entry's block hashes are the pairs of blocks_ from its offset up to the
  // next entry's (blocks_ holds them in the entries' order); the offset's top bit says whether
  // the entry is due for renewal.
  struct TEntry {
    static constexpr std::uint64_t kSizeBits = 48;
    static constexpr std::uint32_t kDueBit = 0x80000000u;
    std::uint64_t Inode;
    std::uint64_t SizeAndDevice;
    std::int64_t WriteTimeNs;
    std::int64_t ChangeTimeNs;
    std::uint32_t PrefixKey;
    std::uint32_t OffsetAndDue;
    std::uint16_t Device() const { return static_cast<std::uint16_t>(SizeAndDevice >> kSizeBits); }
    std::int64_t Size() const {
      return static_cast<std::int64_t>(SizeAndDevice & ((std::uint64_t(1) << kSizeBits) - 1));
    }
    void SetDevice(std::uint16_t device) {
      SizeAndDevice = std::uint64_t(Size()) | std::uint64_t(device) << kSizeBits;
    }
    std::uint32_t Offset() const { return OffsetAndDue & ~kDueBit; }  // in pairs
    void SetOffset(std::uint32_t offset) { OffsetAndDue = (OffsetAndDue & kDueBit) | offset; }
    bool Due() const { return (OffsetAndDue & kDueBit) != 0; }
  };
  static_assert(sizeof(TEntry) == 40);
  void Load();
  // The index of `device` in devices_; false when no entry has it.
  bool DeviceIndex(std::uint64_t device, std::uint16_t& index) const;
  bool Serve(std::size_t at, std::uint16_t device, const TFileStamp& stamp,
             TBinaryFingerprintView& out) const;
  void Disable(const std::u16string& what, int code);
  bool Exec(const char* sql);
  void Prune(std::int64_t now);
  // Deletes that share of the entries, the longest unseen first.
  void DropOldest(double share);
  bool WriteRows(const std::vector<TBinaryFingerprintRow>& rows,
                 const std::vector<std::uint32_t>& blocks, std::int64_t now);
  bool TouchRows(const std::vector<TFileStamp>& seen, std::int64_t now);
  // Runs body in a write transaction; a full database gets room once and body runs again.
  template <typename Body>
  bool InTransaction(Body&& body);
  void WriterLoop();
  void StopWriter();

  struct sqlite3* db_ = nullptr;
  TFingerprintCacheOptions options_;
  std::string path_;
  std::int64_t scanStartNs_ = 0;
  std::atomic<bool> disabled_{false};
  mutable std::mutex warningLock_;
  std::u16string warning_;
  std::thread loader_;
  std::mutex loadLock_;
  std::condition_variable loadWake_;
  std::atomic<bool> loadDone_{false};  // set once the table is loaded (or failed to)
  bool loaded_ = false;
  std::vector<TEntry> entries_;         // sorted by (device, inode)
  std::vector<std::uint64_t> devices_;  // of the entries, ascending
  // The oldest last-seen time of the loaded entries (when oldestKnown_): the prune by age needs
  // no pass over the table until that is due.
  std::int64_t oldestSeen_ = 0;
  bool oldestKnown_ = false;
  std::vector<std::uint32_t> blocks_;
  TFigures figures_;
  // The writer thread and what it was given.
  std::thread writer_;
  mutable std::mutex writeLock_;
  std::condition_variable writeWake_;  // a batch came, or the end was asked for
  std::condition_variable writeIdle_;  // the writer ended
  std::deque<TBinaryBatch> writes_;
  TBinarySource source_;                // see FeedBinary; empty once it is done or ended
  std::condition_variable sourceDone_;  // the source gave its last batch, or the writer ended
  bool writesClosed_ = false;  // no batch follows: write the rest, prune, end
  bool writerDone_ = false;
  std::atomic<bool> abandon_{false};  // stop writing; a failure now is no warning
  void LoadImages();
  bool WriteImageRows(const std::vector<TImageFingerprintRow>& rows, std::int64_t now);
  std::vector<TImageFingerprintRow> images_;  // sorted by (device, inode)
  bool imagesLoaded_ = false;
};
