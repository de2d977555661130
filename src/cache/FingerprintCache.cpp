/*
 * Keeps per-file fingerprints in an SQLite database keyed by device and inode, so a scan can take
 * them instead of reading a file whose size and times have not changed. Open prepares the
 * database, StartLoading reads the binary table on a loader thread into three sorted vectors
 * (entries, device numbers, block pairs), and FindBinary or FindBinaryFrom answer from those once
 * loaded_ is set. New fingerprints reach a writer thread through QueueBinary (ready batches) or
 * FeedBinary (a callback that fills batches); the writer stores each batch in its own transaction,
 * prunes when closed normally, and FinishWrites or StopWriter end it. The loader and the writer
 * use the same connection, so every write path first waits for the load, and Finish stops the
 * writer before it joins the loader and closes the database. A similar-images table is loaded and
 * stored the same way, its rows kept whole and sorted by stamp.
 */
#include "cache/FingerprintCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <new>
#include <numeric>
#include <stdexcept>
#include <tuple>

#include "platform/FileHelpers.h"
#include "platform/FileIO.h"
#include "platform/KnownFolders.h"
#include "platform/PathCodec.h"

#if VELTROSA_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

// Wall-clock seconds, used for last_seen times and for renewal and pruning unless
// options_.NowSeconds supplies a fixed time; only the SQLite build calls it, hence the attribute.
[[maybe_unused]] std::int64_t ClockSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Device first, then inode: the same key as both tables' primary keys, compared lexicographically
// by the tuple.
auto KeyOf(const TFileStamp& s) { return std::make_tuple(s.Device, s.Inode); }

// Entries of both tables are kept sorted by file, for look-ups by binary search.
template <typename Row>
bool StampBefore(const Row& e, const TFileStamp& s) {
  // Only device and inode take part, so a row found by lower_bound is the file's place, and the
  // caller must still compare size and times.
  return KeyOf(e.Stamp) < KeyOf(s);
}
template <typename Row>
void SortByStamp(std::vector<Row>& rows) {
  // LoadImages reads without ORDER BY; the is_sorted pass spares the sort when the rows already
  // came in key order.
  auto less = [](const Row& a, const Row& b) { return KeyOf(a.Stamp) < KeyOf(b.Stamp); };
  if (!std::is_sorted(rows.begin(), rows.end(), less)) std::sort(rows.begin(), rows.end(), less);
}

// A file that is missing or cannot be examined counts as 0 bytes, so SizeOnDisk can add companion
// files that may not exist.
std::int64_t FileBytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// Unlink failures, such as a companion file that does not exist, are ignored.
void RemoveDatabaseFiles(const std::string& path) {
  for (const char* tail : {"", "-wal", "-shm", "-journal"}) ::unlink((path + tail).c_str());
}


}  // namespace

// Gives <cache folder>/veltrosa/fingerprints.sqlite, adding the slash when the folder lacks one;
// an empty result makes Open disable the cache.
std::string TFingerprintCache::DefaultPath() {
  std::string folder = EncodePath(CacheFolder());
  if (folder.empty()) return {};
  if (folder.back() != '/') folder += '/';
  return folder + "veltrosa/fingerprints.sqlite";
}

TFingerprintCache::TFingerprintCache() = default;

// Finish stops the writer, joins the loader and closes the database, so neither thread outlives
// the object.
TFingerprintCache::~TFingerprintCache() { Finish(); }

// Adds the database, its WAL and its shared-memory file; each one not present adds 0.
std::int64_t TFingerprintCache::SizeOnDisk(const std::string& path) {
  return FileBytes(path) + FileBytes(path + "-wal") + FileBytes(path + "-shm");
}

// Every call marks the cache disabled, but only the first reason after Open becomes the warning;
// later failures keep it.
void TFingerprintCache::Disable(const std::u16string& what, int code) {
  disabled_.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> guard(warningLock_);
  if (!warning_.empty()) return;
  std::u16string reason = what;
#if VELTROSA_HAVE_SQLITE
  // With a connection the message is the connection's latest error text; without one it is the
  // generic text of the code, and code 0 adds nothing.
  if (db_ && code != 0) reason += u" (" + DecodePath(sqlite3_errmsg(db_)) + u")";
  else if (code != 0) reason += u" (" + DecodePath(sqlite3_errstr(code)) + u")";
#else
  (void)code;
#endif
  warning_ = u"The fingerprint cache " + DecodePath(path_) + u" could not be used: " + reason +
             u". The scan reads the files instead. Empty the cache in Options (or remove the "
             u"file) if this happens again.";
}

// Returned as a copy under the lock because the loader and writer threads may set it at any time.
std::u16string TFingerprintCache::Warning() const {
  std::lock_guard<std::mutex> guard(warningLock_);
  return warning_;
}

// A file may be stored only if its change time lies before scan start minus MinAgeNs: with a scan
// start of 1,000,000,000 ns and MinAgeNs 2,000,000, a change time of 997,999,999 qualifies and
// 998,000,000 does not.
bool TFingerprintCache::MayStore(const TFileStamp& stamp) const {
  return stamp.ChangeTimeNs < scanStartNs_ - options_.MinAgeNs;
}

// devices_ ascends (ArrangeTable sees to it), so a binary search finds the device, and its
// position is the 16-bit index the entries hold; a device the table never held cannot match.
bool TFingerprintCache::DeviceIndex(std::uint64_t device, std::uint16_t& index) const {
  const auto at = std::lower_bound(devices_.begin(), devices_.end(), device);
  if (at == devices_.end() || *at != device) return false;
  index = static_cast<std::uint16_t>(at - devices_.begin());
  return true;
}

namespace {

// Entries are ordered by (device index, inode): the devices' own order, as devices_ ascends.
struct TEntryKey {
  std::uint16_t Device;
  std::uint64_t Inode;
};
template <typename Entry>
bool EntryBefore(const Entry& e, const TEntryKey& key) {
  return e.Device() != key.Device ? e.Device() < key.Device : e.Inode < key.Inode;
}

}  // namespace

// The entry at `at` is served only if device index, inode, size, write time and change time all
// equal the stamp, so a file changed since it was stored is read again.
bool TFingerprintCache::Serve(std::size_t at, std::uint16_t device, const TFileStamp& stamp,
                              TBinaryFingerprintView& out) const {
  if (at >= entries_.size()) return false;
  const TEntry& e = entries_[at];
  if (e.Device() != device || e.Inode != stamp.Inode || e.Size() != stamp.Size ||
      e.WriteTimeNs != stamp.WriteTimeNs || e.ChangeTimeNs != stamp.ChangeTimeNs)
    return false;
  // Pairs are packed back to back in entry order, so an entry's count is the next entry's offset
  // minus its own: offsets 0, 3, 7 with 20 values (10 pairs) give 3, 4 and 3 pairs.
  const std::size_t end = at + 1 < entries_.size() ? entries_[at + 1].Offset() : blocks_.size() / 2;
  out.PrefixKey = e.PrefixKey;
  out.BlockCount = static_cast<std::uint32_t>(end - e.Offset());
  // Offsets count pairs of uint32, hence the factor 2; the view points into blocks_ and holds only
  // while that vector is left unchanged.
  out.Blocks = blocks_.data() + 2 * std::size_t(e.Offset());
  // The due flag was set at load for entries whose last_seen lay before the renewal time.
  out.DueForRenewal = e.Due();
  return true;
}

bool TFingerprintCache::FindBinary(const TFileStamp& stamp, TBinaryFingerprintView& out) const {
  std::uint16_t device = 0;
  // Nothing is served before a load has succeeded or for a device absent from the table; this path
  // does not wait for the loader.
  if (!loaded_ || !DeviceIndex(stamp.Device, device)) return false;
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), TEntryKey{device, stamp.Inode},
                                   EntryBefore<TEntry>);
  return Serve(static_cast<std::size_t>(at - entries_.begin()), device, stamp, out);
}

// cursor carries the last position forward, so calls must come in ascending (device index, inode)
// order from a cursor started at 0: a stamp that sorts before the cursor's entry is not found.
bool TFingerprintCache::FindBinaryFrom(const TFileStamp& stamp, std::size_t& cursor,
                                       TBinaryFingerprintView& out) const {
  std::uint16_t device = 0;
  if (!loaded_ || !DeviceIndex(stamp.Device, device)) return false;
  const TEntryKey key{device, stamp.Inode};
  // Gallop from the cursor to a range that holds the stamp's place, then search in it: a
  // sorted run of look-ups costs about one pass over the table, or a binary search each
  // when the table holds much more than the scan.
  const std::size_t n = entries_.size();
  std::size_t lo = std::min(cursor, n), hi = lo;
  // The range doubles until it passes the key: from cursor 10 with the key's place at 25, the
  // searched ranges end at 11, 13, 17 and 25, and the final lower_bound runs over [18, 25).
  for (std::size_t step = 1; hi < n && EntryBefore(entries_[hi], key); step *= 2) {
    lo = hi + 1;
    hi = std::min(n, hi + step);
  }
  const auto at = std::lower_bound(entries_.begin() + static_cast<std::ptrdiff_t>(lo),
                                   entries_.begin() + static_cast<std::ptrdiff_t>(hi), key,
                                   EntryBefore<TEntry>);
  // The cursor stays at the key's place even on a miss, so the next look-up gallops on from there.
  cursor = static_cast<std::size_t>(at - entries_.begin());
  return Serve(cursor, device, stamp, out);
}

// --- the writer thread ------------------------------------------------------------------------

void TFingerprintCache::QueueBinary(TBinaryBatch batch) {
  WaitLoaded();  // the loader is done with the connection before the writer takes it
  if (!IsOpen()) return;
  {
    std::lock_guard<std::mutex> guard(writeLock_);
    if (writesClosed_) return;
    // An empty batch adds nothing, yet still starts or wakes the writer.
    if (!batch.empty()) writes_.push_back(std::move(batch));
  }
  // The writer thread starts with the first batch or source; later calls only wake it.
  if (!writer_.joinable())
    writer_ = std::thread([this] { WriterLoop(); });
  else
    writeWake_.notify_one();
}

// One source at a time: a new one replaces the previous; the writer calls it to fill one batch per
// round until it returns false.
void TFingerprintCache::FeedBinary(TBinarySource source) {
  WaitLoaded();  // the loader is done with the connection before the writer takes it
  if (!IsOpen()) return;
  {
    std::lock_guard<std::mutex> guard(writeLock_);
    if (writesClosed_) return;
    source_ = std::move(source);
  }
  if (!writer_.joinable())
    writer_ = std::thread([this] { WriterLoop(); });
  else
    writeWake_.notify_one();
}

// Returns whether the writer drained the source before the deadline; on a timeout the source is
// dropped and its remaining batches are never pulled.
bool TFingerprintCache::EndFeed(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> guard(writeLock_);
  // The writer calls the source only with this lock held: once it is let go here, the
  // source is not in use and never will be.
  const bool emptied = sourceDone_.wait_until(guard, deadline, [this] { return !source_; });
  source_ = nullptr;
  return emptied;
}

// Each round takes one queued batch, else one batch from the source, else ends once the queue is
// closed; writing happens outside the lock so producers are not held up by SQLite.
void TFingerprintCache::WriterLoop() {
  TBinaryBatch pulled;  // the source's batches, in room kept from one to the next
  for (;;) {
    TBinaryBatch queued;
    bool fromSource = false;
    {
      std::unique_lock<std::mutex> guard(writeLock_);
      writeWake_.wait(guard, [this] {
        return !writes_.empty() || source_ || writesClosed_ || abandon_.load(std::memory_order_relaxed);
      });
      // Set by StopWriter: leave at once; batches still queued are counted as dropped below.
      if (abandon_.load(std::memory_order_relaxed)) break;
      if (!writes_.empty()) {
        queued = std::move(writes_.front());
        writes_.pop_front();
      } else if (source_ && IsOpen()) {
        pulled.Rows.clear();
        pulled.Blocks.clear();
        pulled.Seen.clear();
        fromSource = true;
        // False marks the source's end, but rows it put in pulled during this call are still
        // written below.
        if (!source_(pulled)) {
          source_ = nullptr;
          sourceDone_.notify_all();
        }
      } else if (source_) {  // the cache failed: the rest would not be written anyway
        source_ = nullptr;
        sourceDone_.notify_all();
      } else {
        // Nothing queued and no source: the wait ended because writesClosed_ was set.
        break;
      }
    }
    const TBinaryBatch& batch = fromSource ? pulled : queued;
    // A batch that stored nothing while abandoning was cut off by the interrupt, and its rows
    // count as dropped.
    const std::uint64_t stored = figures_.Stored;
    StoreBinary(batch.Rows, batch.Blocks, batch.Seen);
    if (figures_.Stored == stored && abandon_.load(std::memory_order_relaxed))
      figures_.Dropped += batch.Rows.size();
  }
  // Pruning runs once, after a normal close only.
  if (!abandon_.load(std::memory_order_relaxed)) Maintain();
  {
    std::lock_guard<std::mutex> guard(writeLock_);
    // Batches an abandon left in the queue are counted and discarded; writerDone_ is set under the
    // lock so FinishWrites' wait sees it.
    for (const TBinaryBatch& b : writes_) figures_.Dropped += b.Rows.size();
    writes_.clear();
    source_ = nullptr;
    writerDone_ = true;
  }
  sourceDone_.notify_all();
  writeIdle_.notify_all();
}

// Closes the queue and gives the writer up to `limit` to store what is queued and prune; if it is
// not done by then, StopWriter interrupts it. A limit of 0 stops at once unless the writer has
// already finished.
void TFingerprintCache::FinishWrites(std::chrono::milliseconds limit) {
  if (!writer_.joinable()) return;
  {
    std::unique_lock<std::mutex> guard(writeLock_);
    writesClosed_ = true;
    writeWake_.notify_all();
    if (writeIdle_.wait_for(guard, limit, [this] { return writerDone_; })) {
      guard.unlock();
      writer_.join();
      return;
    }
  }
  StopWriter();
}

// Both flags are set under the lock so the writer's wait predicate sees them together.
void TFingerprintCache::StopWriter() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(writeLock_);
    writesClosed_ = true;
    abandon_.store(true, std::memory_order_relaxed);
  }
  writeWake_.notify_all();
#if VELTROSA_HAVE_SQLITE
  // Ends the statement running now; the writer rolls its transaction back and stops.
  if (db_) sqlite3_interrupt(db_);
#endif
  writer_.join();
}

// Waits for the loader so the table is not filled again afterwards; look-ups then find nothing,
// while the database stays open for writes.
void TFingerprintCache::ReleaseTable() {
  WaitLoaded();
  loaded_ = false;
  entries_ = {};
  devices_ = {};
  blocks_ = {};
}

#if VELTROSA_HAVE_SQLITE

namespace {

// A prepared statement, finalized when it goes out of scope.
class TStatement {
public:
  // rc_ holds prepare's result; on failure ok() is false and stmt_ stays null, which
  // sqlite3_finalize accepts.
  TStatement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~TStatement() { sqlite3_finalize(stmt_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  int Code() const { return rc_; }
  sqlite3_stmt* get() const { return stmt_; }
  void Bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  // Unsigned values are stored as the same 64 bits and ColumnStamp casts them back, so values
  // above INT64_MAX round-trip as negative integers in the table.
  void Bind(int i, std::uint64_t v) { sqlite3_bind_int64(stmt_, i, static_cast<sqlite3_int64>(v)); }
  // Parameters 1 to 5 follow the tables' first five columns, the order every statement here uses.
  void BindStamp(const TFileStamp& s) {
    Bind(1, s.Device);
    Bind(2, s.Inode);
    Bind(3, s.Size);
    Bind(4, s.WriteTimeNs);
    Bind(5, s.ChangeTimeNs);
  }
  // The file stamp of the current row (columns 0..4, in BindStamp's order).
  TFileStamp ColumnStamp() const {
    TFileStamp stamp;
    stamp.Device = static_cast<std::uint64_t>(sqlite3_column_int64(stmt_, 0));
    stamp.Inode = static_cast<std::uint64_t>(sqlite3_column_int64(stmt_, 1));
    stamp.Size = sqlite3_column_int64(stmt_, 2);
    stamp.WriteTimeNs = sqlite3_column_int64(stmt_, 3);
    stamp.ChangeTimeNs = sqlite3_column_int64(stmt_, 4);
    return stamp;
  }
  // Steps once; resets afterwards when the statement is done.
  int Step() { return sqlite3_step(stmt_); }
  // Makes the statement ready for the next row, with all parameters cleared so each loop round
  // binds afresh.
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

// Both tables are keyed by (device, inode) without a rowid, so rows lie in key order and Load's
// ORDER BY needs no sort; block pairs are one BLOB per file and last_seen, in seconds, drives
// pruning.
constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS binary_fingerprints("
    " device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL,"
    " write_time_ns INTEGER NOT NULL, change_time_ns INTEGER NOT NULL,"
    " prefix_key INTEGER NOT NULL, blocks BLOB NOT NULL, last_seen INTEGER NOT NULL,"
    " PRIMARY KEY(device, inode)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS image_fingerprint("
    " dev INTEGER NOT NULL, ino INTEGER NOT NULL, size INTEGER NOT NULL,"
    " mtime_ns INTEGER NOT NULL, ctime_ns INTEGER NOT NULL, algo_version INTEGER NOT NULL,"
    " status INTEGER NOT NULL, hash INTEGER NOT NULL, width INTEGER NOT NULL,"
    " height INTEGER NOT NULL, last_seen INTEGER NOT NULL,"
    " PRIMARY KEY(dev, ino)) WITHOUT ROWID;";

// Returns the first column of the first row, or -1 when the statement fails or yields no row; also
// used for count(*).
std::int64_t PragmaValue(sqlite3* db, const char* sql) {
  TStatement st(db, sql);
  return st.ok() && st.Step() == SQLITE_ROW ? sqlite3_column_int64(st.get(), 0) : -1;
}

}  // namespace

bool TFingerprintCache::Available() { return true; }

// Any failure disables the cache with SQLite's message attached; callers return at once on false.
bool TFingerprintCache::Exec(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    Disable(u"the database could not be read or written", rc);
    return false;
  }
  return true;
}

// Order: close what was open, reset state, make the folder (mode 0700), open, switch to WAL, set
// the size limits, then check or build the layout in one transaction. Any failure disables the
// cache and returns false, with Warning explaining.
bool TFingerprintCache::Open(const TFingerprintCacheOptions& options, std::int64_t scanStartNs) {
  Finish();
  options_ = options;
  scanStartNs_ = scanStartNs;
  path_ = options.Path.empty() ? DefaultPath() : options.Path;
  disabled_ = false;
  warning_.clear();
  figures_ = {};
  if (path_.empty()) {
    Disable(u"no cache folder is known (set HOME or XDG_CACHE_HOME)", 0);
    return false;
  }
  if (const int err = ForceFolders(ParentFolder(path_), 0700).Code; err != 0) {
    Disable(u"its folder cannot be made: " + DecodePath(std::strerror(err)), 0);
    return false;
  }
  const int rc = sqlite3_open_v2(path_.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    Disable(u"it cannot be opened", rc);
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, options_.BusyTimeoutMs);
  // WAL: readers never wait for a writer, and two scanning programs share the file.
  if (!Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")) return false;
  // With SizeLimit 256 MiB and 4096-byte pages, max_page_count is 65,536 and journal_size_limit
  // min(32 MiB, 64 MiB) = 32 MiB; a tiny limit still allows 16 pages.
  const std::int64_t pageSize = PragmaValue(db_, "PRAGMA page_size");
  if (pageSize > 0) {
    // The database can never grow past the limit; a write that would is answered SQLITE_FULL.
    const std::int64_t pages = std::max<std::int64_t>(options_.SizeLimit / pageSize, 16);
    const std::string limit = "PRAGMA max_page_count=" + std::to_string(pages) +
                              "; PRAGMA journal_size_limit=" +
                              std::to_string(std::min<std::int64_t>(options_.SizeLimit / 8, 64ll << 20));
    if (!Exec(limit.c_str())) return false;
  }
  // Layout: an older one is dropped (it is only a cache); a newer one is left to its program.
  if (!Exec("BEGIN IMMEDIATE")) return false;
  // Stays -1 when the version table is absent or empty, as in a new file, which counts as older
  // and leads to a fresh layout.
  std::int64_t version = -1;
  {
    TStatement st(db_, "SELECT version FROM schema_version");
    if (st.ok() && st.Step() == SQLITE_ROW) version = sqlite3_column_int64(st.get(), 0);
  }
  if (version > SchemaVersion) {
    Exec("ROLLBACK");
    Disable(u"it was written by a newer version of this program", 0);
    return false;
  }
  // All tables are dropped and made anew, so every stored fingerprint of an older layout is lost.
  if (version != SchemaVersion) {
    if (!Exec("DROP TABLE IF EXISTS binary_fingerprints; DROP TABLE IF EXISTS image_fingerprint;"
              " DROP TABLE IF EXISTS schema_version;"))
      return false;
    if (!Exec(kCreate)) return false;
    TStatement st(db_, "INSERT INTO schema_version(version) VALUES(?1)");
    st.Bind(1, std::int64_t{SchemaVersion});
    if (!st.ok() || st.Step() != SQLITE_DONE) {
      Exec("ROLLBACK");
      Disable(u"its layout cannot be written", st.ok() ? sqlite3_errcode(db_) : st.Code());
      return false;
    }
  }
  // An index on the last-seen time doubled the work of every write; the prune by age learns
  // from the load whether anything is due, and the rare prune by size sorts the table itself.
  if (!Exec("DROP INDEX IF EXISTS binary_fingerprints_seen")) return false;
  return Exec("COMMIT");
}

// Load uses db_ on its own thread; does nothing when closed or when loader_ is still joinable,
// which holds after a finished load until Finish joins it.
void TFingerprintCache::StartLoading() {
  if (!IsOpen() || loader_.joinable()) return;
  loader_ = std::thread([this] { Load(); });
}

namespace {

// Puts loaded entries in their order, for tables not read in it: the devices ascending (the
// entries' indices follow), the entries by (device, inode), each entry's pairs moved along.
template <typename Entry>
void ArrangeTable(std::vector<Entry>& entries, std::vector<std::uint32_t>& blocks,
                  std::vector<std::uint64_t>& devices) {
  // DeviceIndex needs devices ascending; otherwise indices are remapped by rank: devices [9, 4, 7]
  // give order [1, 2, 0] and rank 0→2, 1→0, 2→1, so an entry of device 9 moves from index 0 to 2.
  if (!std::is_sorted(devices.begin(), devices.end())) {
    std::vector<std::uint16_t> order(devices.size()), rank(devices.size());
    std::iota(order.begin(), order.end(), std::uint16_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::uint16_t a, std::uint16_t b) { return devices[a] < devices[b]; });
    for (std::size_t i = 0; i < order.size(); ++i) rank[order[i]] = static_cast<std::uint16_t>(i);
    for (Entry& e : entries) e.SetDevice(rank[e.Device()]);
    std::sort(devices.begin(), devices.end());
  }
  auto before = [](const Entry& a, const Entry& b) {
    return EntryBefore(a, TEntryKey{b.Device(), b.Inode});
  };
  // A table read with ORDER BY usually arrives sorted, and then nothing is copied.
  if (std::is_sorted(entries.begin(), entries.end(), before)) return;
  const std::size_t pairs = blocks.size() / 2;
  // Pair counts come from the offsets before reordering, the same rule Serve uses.
  std::vector<std::uint32_t> count(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i)
    count[i] = static_cast<std::uint32_t>((i + 1 < entries.size() ? entries[i + 1].Offset() : pairs) -
                                          entries[i].Offset());
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return before(entries[a], entries[b]); });
  std::vector<Entry> sorted;
  std::vector<std::uint32_t> moved;
  sorted.reserve(entries.size());
  moved.reserve(blocks.size());
  // Blocks are rebuilt in the new order and each entry gets a new offset, so the pairs stay back
  // to back.
  for (const std::size_t i : order) {
    Entry e = entries[i];
    const std::size_t from = 2 * std::size_t(e.Offset());
    e.SetOffset(static_cast<std::uint32_t>(moved.size() / 2));
    moved.insert(moved.end(), blocks.begin() + static_cast<std::ptrdiff_t>(from),
                 blocks.begin() + static_cast<std::ptrdiff_t>(from + 2 * std::size_t(count[i])));
    sorted.push_back(e);
  }
  entries = std::move(sorted);
  blocks = std::move(moved);
}

}  // namespace

// Fills local vectors, then publishes them under loadLock_ with loadDone_ stored last, so
// WaitLoaded's lock-free path sees complete vectors; it also notes the oldest last_seen for Prune.
void TFingerprintCache::Load() {
  std::vector<TEntry> entries;
  std::vector<std::uint32_t> blocks;
  std::vector<std::uint64_t> devices;
  std::int64_t oldest = std::numeric_limits<std::int64_t>::max();
  // With now 1,000,000 and RenewAfterSeconds 86,400, entries last seen before 913,600 get the due
  // flag.
  const std::int64_t renewBefore =
      (options_.NowSeconds ? options_.NowSeconds : ClockSeconds()) - options_.RenewAfterSeconds;
  bool ok = false;
  // Room for about what the file holds (a row takes 32 bytes or more on disk), so the table
  // is not copied while it grows; pages never touched cost no memory.
  const std::int64_t pageSize = PragmaValue(db_, "PRAGMA page_size");
  const std::int64_t pages = PragmaValue(db_, "PRAGMA page_count");
  if (pageSize > 0 && pages > 0) {
    try {
      // 10,000 pages of 4096 bytes (about 41 MB, below the 128 MiB cap) reserve 1,280,000 entries
      // and 10,240,000 uint32 values.
      const auto bytes = static_cast<std::size_t>(std::min<std::int64_t>(pageSize * pages, 128ll << 20));
      entries.reserve(bytes / 32);
      blocks.reserve(bytes / sizeof(std::uint32_t));
    } catch (const std::exception&) {  // no room: the vectors grow as they go
    }
  }
  {
    // The table's own order (its key): the entries come sorted, device after device.
    TStatement st(db_,
                  "SELECT device, inode, size, write_time_ns, change_time_ns, prefix_key, blocks,"
                  " last_seen FROM binary_fingerprints ORDER BY device, inode");
    int rc = st.ok() ? SQLITE_ROW : st.Code();
    try {
      while (st.ok() && (rc = st.Step()) == SQLITE_ROW) {
        sqlite3_stmt* s = st.get();
        const TFileStamp stamp = st.ColumnStamp();
        const std::int64_t seen = sqlite3_column_int64(s, 7);
        oldest = std::min(oldest, seen);
        // Trailing bytes that make no whole pair are ignored: a 20-byte blob gives 2 pairs.
        const std::size_t pairs = std::size_t(sqlite3_column_bytes(s, 6)) / (2 * sizeof(std::uint32_t));
        // An entry the layout cannot hold (a size of 2^48 or more, past 65,536 devices or
        // 2^31 pairs) is left out: its file is read as if it had none.
        if (stamp.Size < 0 || stamp.Size >> TEntry::kSizeBits != 0) continue;
        // Searched from the end: rows come device by device, so the last device usually matches at
        // once; the value is one past the index until it is stored.
        std::size_t device = devices.size();
        while (device > 0 && devices[device - 1] != stamp.Device) --device;
        if (device == 0) {
          // Indices are 16 bits, so at most 65,536 distinct devices are kept.
          if (devices.size() > std::numeric_limits<std::uint16_t>::max()) continue;
          devices.push_back(stamp.Device);
          device = devices.size();
        }
        const std::uint64_t offset = blocks.size() / 2;
        // Offset and due flag share one 32-bit word, so the end of this entry's pairs must stay
        // below the flag bit.
        if (offset + pairs >= TEntry::kDueBit) continue;
        TEntry e{};
        e.Inode = stamp.Inode;
        // The size fills the low bits, checked above to fit, and SetDevice places the index in the
        // bits above them.
        e.SizeAndDevice = static_cast<std::uint64_t>(stamp.Size);
        e.SetDevice(static_cast<std::uint16_t>(device - 1));
        e.WriteTimeNs = stamp.WriteTimeNs;
        e.ChangeTimeNs = stamp.ChangeTimeNs;
        e.PrefixKey = static_cast<std::uint32_t>(sqlite3_column_int64(s, 5));
        e.OffsetAndDue = static_cast<std::uint32_t>(offset) | (seen < renewBefore ? TEntry::kDueBit : 0u);
        if (pairs > 0) {
          const void* data = sqlite3_column_blob(s, 6);
          blocks.resize(blocks.size() + 2 * pairs);
          std::memcpy(blocks.data() + 2 * offset, data, 2 * pairs * sizeof(std::uint32_t));
        }
        entries.push_back(e);
      }
      // Only a read that reached SQLITE_DONE counts; an error or lack of memory midway disables
      // the cache.
      ok = rc == SQLITE_DONE;
    } catch (const std::bad_alloc&) {
      rc = SQLITE_NOMEM;
    }
    if (!ok) Disable(u"it cannot be read", rc);
  }
  if (ok) {
    ArrangeTable(entries, blocks, devices);
    figures_.Loaded = entries.size();
    oldestSeen_ = oldest;
    oldestKnown_ = true;
  }
  // On failure the partial vectors are still published, but loaded_ false keeps every look-up from
  // using them.
  std::lock_guard<std::mutex> guard(loadLock_);
  entries_ = std::move(entries);
  devices_ = std::move(devices);
  blocks_ = std::move(blocks);
  loaded_ = ok;
  loadDone_.store(true, std::memory_order_release);
  loadWake_.notify_all();
}

// Returns whether the table may be used, waiting for a running loader; with no loader thread,
// loaded_ is returned as it is.
bool TFingerprintCache::WaitLoaded() {
  // Once loaded, every record's look-up passes here without the lock.
  if (!loader_.joinable() || loadDone_.load(std::memory_order_acquire)) return loaded_;
  std::unique_lock<std::mutex> guard(loadLock_);
  loadWake_.wait(guard, [this] { return loadDone_.load(std::memory_order_relaxed); });
  return loaded_;
}

// One prepared statement serves every row. Offset counts uint32 values while BlockCount counts
// pairs: Offset 6 with 3 pairs binds values 6 to 11 as 24 bytes, read in place under
// SQLITE_STATIC.
bool TFingerprintCache::WriteRows(const std::vector<TBinaryFingerprintRow>& rows,
                                  const std::vector<std::uint32_t>& blocks, std::int64_t now) {
  TStatement st(db_,
                "INSERT OR REPLACE INTO binary_fingerprints(device, inode, size, write_time_ns,"
                " change_time_ns, prefix_key, blocks, last_seen) VALUES(?1,?2,?3,?4,?5,?6,?7,?8)");
  if (!st.ok()) return false;
  for (const TBinaryFingerprintRow& r : rows) {
    st.BindStamp(r.Stamp);
    st.Bind(6, std::int64_t{r.PrefixKey});
    sqlite3_bind_blob(st.get(), 7, blocks.data() + r.Offset,
                      static_cast<int>(std::size_t(r.BlockCount) * 2 * sizeof(std::uint32_t)),
                      SQLITE_STATIC);
    st.Bind(8, now);
    if (st.Step() != SQLITE_DONE) return false;
    st.Reset();
  }
  return true;
}

// Refreshes last_seen only where every stamp field still matches, so an entry of a changed file is
// not kept alive and ages out.
bool TFingerprintCache::TouchRows(const std::vector<TFileStamp>& seen, std::int64_t now) {
  TStatement st(db_,
                "UPDATE binary_fingerprints SET last_seen=?6 WHERE device=?1 AND inode=?2 AND"
                " size=?3 AND write_time_ns=?4 AND change_time_ns=?5");
  if (!st.ok()) return false;
  for (const TFileStamp& stamp : seen) {
    st.BindStamp(stamp);
    st.Bind(6, now);
    if (st.Step() != SQLITE_DONE) return false;
    st.Reset();
  }
  return true;
}

// The age delete is skipped when the load showed every entry recent enough. With now 10,000,000
// and MaxAgeSeconds 2,592,000, rows seen before 7,408,000 go; with a 100 MB limit and 95 MB used,
// DropOldest gets 1 − 70/95 ≈ 0.263.
void TFingerprintCache::Prune(std::int64_t now) {
  if (!oldestKnown_ || oldestSeen_ < now - options_.MaxAgeSeconds) {
    TStatement st(db_, "DELETE FROM binary_fingerprints WHERE last_seen < ?1");
    st.Bind(1, now - options_.MaxAgeSeconds);
    // A failed delete skips the size step as well.
    if (!st.ok() || st.Step() != SQLITE_DONE) return;
  }
  // Past nine tenths of the limit, the oldest-seen entries go until seven tenths are used.
  const std::int64_t pageSize = PragmaValue(db_, "PRAGMA page_size");
  const std::int64_t pages = PragmaValue(db_, "PRAGMA page_count");
  const std::int64_t freePages = PragmaValue(db_, "PRAGMA freelist_count");
  if (pageSize <= 0 || pages < 0 || freePages < 0) return;
  // Free pages left by deletes are not counted as used.
  const double used = static_cast<double>((pages - freePages) * pageSize);
  const double limit = static_cast<double>(options_.SizeLimit);
  if (used > 0.9 * limit) DropOldest(1.0 - 0.7 * limit / used);
}

// Drops rows × share + 1 rows with the smallest last_seen, so at least one goes: 1,000 rows at
// 0.25 drop 251. Runs inside the caller's transaction.
void TFingerprintCache::DropOldest(double share) {
  const std::int64_t rows = PragmaValue(db_, "SELECT count(*) FROM binary_fingerprints");
  if (rows <= 0) return;
  const auto drop = static_cast<std::int64_t>(static_cast<double>(rows) * share) + 1;
  TStatement st(db_,
                "DELETE FROM binary_fingerprints WHERE (device, inode) IN (SELECT device, inode"
                " FROM binary_fingerprints ORDER BY last_seen LIMIT ?1)");
  st.Bind(1, drop);
  if (st.ok()) st.Step();
}

// Runs body inside a write transaction; one retry, only when the failure was SQLITE_FULL. The
// extended code is masked with 0xFF to get the primary code.
template <typename Body>
bool TFingerprintCache::InTransaction(Body&& body) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      if (!abandon_.load(std::memory_order_relaxed))
        Disable(u"another program holds it locked", sqlite3_errcode(db_));
      return false;
    }
    if (body() && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    const int rc = sqlite3_extended_errcode(db_);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // Stopped by FinishWrites: the rest is simply not written.
    if (abandon_.load(std::memory_order_relaxed)) return false;
    const bool full = (rc & 0xFF) == SQLITE_FULL;
    // A second SQLITE_FULL, or any other error, disables the cache and the batch is not stored.
    if (!full || attempt > 0) {
      Disable(full ? u"it is full" : u"it cannot be written", rc);
      return false;
    }
    // Full: make room by dropping the oldest-seen quarter, then try once more.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
      DropOldest(0.25);
      sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }
  }
  return false;
}

// New rows and refreshed stamps commit together, and the figures grow only when the transaction
// commits.
void TFingerprintCache::StoreBinary(const std::vector<TBinaryFingerprintRow>& rows,
                                    const std::vector<std::uint32_t>& blocks,
                                    const std::vector<TFileStamp>& seen) {
  WaitLoaded();
  if (!IsOpen() || (rows.empty() && seen.empty())) return;
  const std::int64_t now = options_.NowSeconds ? options_.NowSeconds : ClockSeconds();
  if (InTransaction([&] { return WriteRows(rows, blocks, now) && TouchRows(seen, now); })) {
    figures_.Stored += rows.size();
    figures_.Touched += seen.size();
  }
}

// Pruning runs in one write transaction; its outcome is not reported.
void TFingerprintCache::Maintain() {
  WaitLoaded();
  if (IsOpen()) InTransaction([&] {
    Prune(options_.NowSeconds ? options_.NowSeconds : ClockSeconds());
    return true;
  });
}

// The writer is stopped before the loader is joined and the connection closed, since both use db_;
// flags go back to their start so Open can begin again.
void TFingerprintCache::Finish() {
  StopWriter();
  writes_.clear();
  source_ = nullptr;
  writesClosed_ = false;
  writerDone_ = false;
  abandon_.store(false, std::memory_order_relaxed);
  if (loader_.joinable()) loader_.join();
  loadDone_.store(false, std::memory_order_relaxed);
  loaded_ = false;
  oldestKnown_ = false;
  entries_ = {};
  devices_ = {};
  blocks_ = {};
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

// Works on a file rather than an open cache: a missing file needs nothing; otherwise it opens
// without creating, deletes every row of both tables, vacuums to shrink the file and truncates the
// WAL, waiting up to two seconds for locks.
bool TFingerprintCache::Clear(const std::string& path, std::u16string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;  // nothing to empty
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    rc = sqlite3_exec(db, "DELETE FROM binary_fingerprints", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "DELETE FROM image_fingerprint", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  }
  // Takes the primary code from the extended one before the connection is closed.
  const int base = rc & 0xFF;
  sqlite3_close_v2(db);
  if (rc == SQLITE_OK) return true;
  // A damaged file, one that is no database, or one lacking the tables is removed instead of
  // emptied; a busy or locked file returns the message.
  if (base == SQLITE_NOTADB || base == SQLITE_CORRUPT || base == SQLITE_ERROR) {
    // Damaged, or not a cache at all: a new one is made at the next scan.
    RemoveDatabaseFiles(path);
    return true;
  }
  error = u"The fingerprint cache " + DecodePath(path) + u" could not be emptied (" +
          DecodePath(sqlite3_errstr(rc)) + u"). Close other programs that scan, then try again.";
  return false;
}

#else  // no SQLite in this build

bool TFingerprintCache::Available() { return false; }
bool TFingerprintCache::Exec(const char*) { return false; }
// Keeps the path so the warning can name the file.
bool TFingerprintCache::Open(const TFingerprintCacheOptions& options, std::int64_t scanStartNs) {
  options_ = options;
  scanStartNs_ = scanStartNs;
  path_ = options.Path.empty() ? DefaultPath() : options.Path;
  Disable(u"this build of the program has no SQLite", 0);
  return false;
}
void TFingerprintCache::StartLoading() {}
void TFingerprintCache::Load() {}
bool TFingerprintCache::WaitLoaded() { return false; }
void TFingerprintCache::StoreBinary(const std::vector<TBinaryFingerprintRow>&,
                                    const std::vector<std::uint32_t>&,
                                    const std::vector<TFileStamp>&) {}
void TFingerprintCache::Maintain() {}
void TFingerprintCache::Finish() { StopWriter(); }
// Without SQLite, emptying the cache means removing its files.
bool TFingerprintCache::Clear(const std::string& path, std::u16string&) {
  RemoveDatabaseFiles(path);
  return true;
}

#endif

// --- the similar-images table ----------------------------------------------------------------

bool TFingerprintCache::FindImage(const TFileStamp& stamp, std::uint32_t algoVersion,
                                  TImageFingerprintRow& out) const {
  // A match needs the whole stamp equal and the same AlgoVersion; a row of another version counts
  // as not cached.
  if (!imagesLoaded_) return false;
  const auto at =
      std::lower_bound(images_.begin(), images_.end(), stamp, StampBefore<TImageFingerprintRow>);
  if (at == images_.end() || !(at->Stamp == stamp) || at->AlgoVersion != algoVersion) return false;
  out = *at;
  return true;
}

#if VELTROSA_HAVE_SQLITE

// Drops the last image table first; loader_ is shared with StartLoading, so until Finish joins it
// only one of the two loads runs.
void TFingerprintCache::StartLoadingImages() {
  images_ = {};
  imagesLoaded_ = false;
  if (!IsOpen() || loader_.joinable()) return;
  loader_ = std::thread([this] { LoadImages(); });
}

// Sets loaded_ and loadDone_ as Load does, so WaitLoaded also waits for this table.
void TFingerprintCache::LoadImages() {
  std::vector<TImageFingerprintRow> rows;
  bool ok = false;
  {
    TStatement st(db_,
                  "SELECT dev, ino, size, mtime_ns, ctime_ns, algo_version, status, hash, width,"
                  " height, last_seen FROM image_fingerprint");
    int rc = st.ok() ? SQLITE_ROW : st.Code();
    try {
      while (st.ok() && (rc = st.Step()) == SQLITE_ROW) {
        sqlite3_stmt* s = st.get();
        TImageFingerprintRow e;
        e.Stamp = st.ColumnStamp();
        e.AlgoVersion = static_cast<std::uint32_t>(sqlite3_column_int64(s, 5));
        e.Status = static_cast<std::int32_t>(sqlite3_column_int64(s, 6));
        e.Hash = static_cast<std::uint64_t>(sqlite3_column_int64(s, 7));
        e.Width = static_cast<std::uint32_t>(sqlite3_column_int64(s, 8));
        e.Height = static_cast<std::uint32_t>(sqlite3_column_int64(s, 9));
        e.LastSeen = sqlite3_column_int64(s, 10);
        rows.push_back(e);
      }
      ok = rc == SQLITE_DONE;
    } catch (const std::bad_alloc&) {
      rc = SQLITE_NOMEM;
    }
    if (!ok) Disable(u"it cannot be read", rc);
  }
  if (ok) {
    SortByStamp(rows);
    // Loaded is set to the number of image rows.
    figures_.Loaded = rows.size();
  }
  std::lock_guard<std::mutex> guard(loadLock_);
  images_ = std::move(rows);
  imagesLoaded_ = ok;
  loaded_ = ok;
  loadDone_.store(true, std::memory_order_release);
  loadWake_.notify_all();
}

// After writing, image rows not seen within MaxAgeSeconds are deleted in the same transaction, so
// this table is pruned at every store rather than in Maintain.
bool TFingerprintCache::WriteImageRows(const std::vector<TImageFingerprintRow>& rows,
                                       std::int64_t now) {
  TStatement st(db_,
                "INSERT OR REPLACE INTO image_fingerprint(dev, ino, size, mtime_ns, ctime_ns,"
                " algo_version, status, hash, width, height, last_seen)"
                " VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)");
  if (!st.ok()) return false;
  for (const TImageFingerprintRow& r : rows) {
    st.BindStamp(r.Stamp);
    st.Bind(6, std::int64_t{r.AlgoVersion});
    st.Bind(7, std::int64_t{r.Status});
    st.Bind(8, r.Hash);
    st.Bind(9, std::int64_t{r.Width});
    st.Bind(10, std::int64_t{r.Height});
    st.Bind(11, now);
    if (st.Step() != SQLITE_DONE) return false;
    st.Reset();
  }
  TStatement prune(db_, "DELETE FROM image_fingerprint WHERE last_seen < ?1");
  if (!prune.ok()) return false;
  prune.Bind(1, now - options_.MaxAgeSeconds);
  return prune.Step() == SQLITE_DONE;
}

void TFingerprintCache::StoreImages(const std::vector<TImageFingerprintRow>& rows) {
  WaitLoaded();
  if (!IsOpen() || rows.empty()) return;
  const std::int64_t now = options_.NowSeconds ? options_.NowSeconds : ClockSeconds();
  // Stored counts image rows in the same figure as binary rows.
  if (InTransaction([&] { return WriteImageRows(rows, now); })) figures_.Stored += rows.size();
}

#else  // no SQLite in this build

void TFingerprintCache::StartLoadingImages() {}
void TFingerprintCache::LoadImages() {}
bool TFingerprintCache::WriteImageRows(const std::vector<TImageFingerprintRow>&, std::int64_t) {
  return false;
}
void TFingerprintCache::StoreImages(const std::vector<TImageFingerprintRow>&) {}

#endif
