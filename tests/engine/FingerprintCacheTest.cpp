// The fingerprint cache: the same groups with and without it for every method, files changed
// in any way between scans are read again, and a cache that cannot be used (damaged, locked,
// read-only, full) only costs a warning.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#if VELTROSA_HAVE_SQLITE
#include <sqlite3.h>
#endif

#include "cache/FingerprintCache.h"
#include "engine/DFinder.h"
#include "engine/FindFile.h"
#include "platform/PathCodec.h"
#include "testkit/DropFileCapabilities.h"
#include "testkit/TempHome.h"

namespace fs = std::filesystem;

namespace {

std::u16string Folder(const fs::path& p) { return DecodePath(p.string()) + u"/"; }

// Bytes of a file: `size` bytes made from `seed`, with byte `at` changed when at >= 0.
std::string Content(std::size_t size, char seed, std::ptrdiff_t at = -1) {
  std::string s(size, seed);
  for (std::size_t i = 0; i < size; i += 97) s[i] = static_cast<char>(seed + (i / 97) % 7);
  if (at >= 0) s[static_cast<std::size_t>(at)] ^= 0x5A;
  return s;
}

// What a scan found: every group as its sorted paths with similarities, the groups sorted.
using TGroups = std::vector<std::vector<std::string>>;

struct TScanResult {
  TGroups Groups;
  TScanOutcome Outcome;
};

TScanResult Scan(const fs::path& root, int mode, bool useCache, const std::string& cachePath,
                 std::int64_t sizeLimit = 1ll << 30, std::int64_t nowSeconds = 0) {
  TDFinder finder;
  TFindFile walker;
  finder.FolderList.push_back({Folder(root), 0});
  TScanOptions o;
  o.FindMode = mode;
  o.Similarity = 60;
  o.ProtectSysFiles = false;
  o.UseCache = useCache;
  o.Cache.Path = cachePath;
  o.Cache.MinAgeNs = 0;  // the files of a test are seconds old
  o.Cache.SizeLimit = sizeLimit;
  o.Cache.NowSeconds = nowSeconds;
  TScanResult result;
  result.Outcome = finder.RunScan(walker, o);
  for (const auto& g : finder.GroupList) {
    std::vector<std::string> members;
    for (const TDImage* r : *g) {
      const float s = r->Similarity == 0.0f ? 1.0f : r->Similarity;
      members.push_back(EncodePath(r->GetFullName()) + " " + std::to_string(static_cast<int>(s * 1000)));
    }
    std::sort(members.begin(), members.end());
    result.Groups.push_back(members);
  }
  std::sort(result.Groups.begin(), result.Groups.end());
  return result;
}

// A tree with something for every method: equal files of one and several blocks, files that
// differ only late (same prefix and block 0), near-copies, equal names, unique sizes.
void FillTree(const testkit::TempDir& dir) {
  const std::size_t big = 3 * 1048576 + 12345;
  dir.write("a/one.bin", Content(big, 'a'));
  dir.write("b/one.bin", Content(big, 'a'));
  dir.write("c/late.bin", Content(big, 'a', static_cast<std::ptrdiff_t>(big - 10)));
  dir.write("a/small.txt", Content(3000, 's'));
  dir.write("b/small copy.txt", Content(3000, 's'));
  dir.write("c/small.txt", Content(3000, 's', 2999));
  dir.write("a/mid.dat", Content(50000, 'm'));
  dir.write("b/mid.dat", Content(50000, 'm', 40000));
  dir.write("c/mid.dat", Content(50000, 'm'));
  dir.write("a/near.dat", Content(60000, 'n'));
  dir.write("b/near.dat", Content(61000, 'n'));
  dir.write("u/unique.dat", Content(777, 'u'));
}

bool SqliteAvailable() { return TFingerprintCache::Available(); }

#define SKIP_WITHOUT_SQLITE() \
  if (!SqliteAvailable()) GTEST_SKIP() << "this build has no SQLite"

class FingerprintCache : public ::testing::Test {
protected:
  testkit::TempDir tree;
  testkit::TempDir cacheDir;
  std::string CachePath() const { return (cacheDir.path() / "fingerprints.sqlite").string(); }
#if VELTROSA_HAVE_SQLITE
  // Another program's connection to the cache, holding its write lock (WAL: reading still
  // works). The caller closes it.
  sqlite3* HoldWriteLock() const {
    sqlite3* other = nullptr;
    EXPECT_EQ(sqlite3_open(CachePath().c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    return other;
  }
#endif
};

TEST_F(FingerprintCache, EveryMethodFindsTheSameGroupsWithAndWithoutTheCache) {
  SKIP_WITHOUT_SQLITE();
  FillTree(tree);
  for (const int mode : {fmSameSizeAndName, fmBinaryEqual, fmSimilarContent, fmSimilarNames, fmSameSize}) {
    SCOPED_TRACE(mode);
    fs::remove(CachePath());
    const TScanResult bare = Scan(tree.path(), mode, false, CachePath());
    const TScanResult first = Scan(tree.path(), mode, true, CachePath());
    const TScanResult second = Scan(tree.path(), mode, true, CachePath());
    EXPECT_FALSE(bare.Groups.empty());
    EXPECT_EQ(first.Groups, bare.Groups);
    EXPECT_EQ(second.Groups, bare.Groups);
    EXPECT_EQ(second.Outcome.CacheWarning, u"");
    // The content methods leave fingerprints behind.
    if (mode == fmBinaryEqual || mode == fmSimilarContent) {
      TFingerprintCache cache;
      ASSERT_TRUE(cache.Open({CachePath()}, 0));
      cache.StartLoading();
      ASSERT_TRUE(cache.WaitLoaded());
      EXPECT_GE(cache.Figures().Loaded, 6u);
    }
  }
}

// The cache's key of a file as it is now.
TFileStamp StampOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return TFileStamp{st.st_dev, st.st_ino, st.st_size,
                    st.st_mtim.tv_sec * 1'000'000'000ll + st.st_mtim.tv_nsec,
                    st.st_ctim.tv_sec * 1'000'000'000ll + st.st_ctim.tv_nsec};
}

TEST_F(FingerprintCache, RememberedHashesAreWhatTheScanUses) {
  // A positive control for the tests below: with the entry of b.bin made to say what a.bin
  // says, a scan groups the two although they differ. So an entry that outlived a change of
  // its file would show.
  SKIP_WITHOUT_SQLITE();
  tree.write("a.bin", Content(40000, 'x'));
  tree.write("b.bin", Content(40000, 'x', 39000));  // same prefix and block 0
  ASSERT_TRUE(Scan(tree.path(), fmBinaryEqual, true, CachePath()).Groups.empty());

  TFingerprintCache cache;
  ASSERT_TRUE(cache.Open({CachePath()}, 0));
  cache.StartLoading();
  ASSERT_TRUE(cache.WaitLoaded());
  TBinaryFingerprintView a, b;
  ASSERT_TRUE(cache.FindBinary(StampOf(tree.path() / "a.bin"), a));
  ASSERT_TRUE(cache.FindBinary(StampOf(tree.path() / "b.bin"), b));
  ASSERT_EQ(a.BlockCount, 2u);
  ASSERT_EQ(b.BlockCount, 2u);
  EXPECT_NE(a.Blocks[2], b.Blocks[2]);
  std::vector<std::uint32_t> blocks(a.Blocks, a.Blocks + 2 * a.BlockCount);
  const std::vector<TBinaryFingerprintRow> rows = {
      {StampOf(tree.path() / "b.bin"), a.PrefixKey, a.BlockCount, 0}};
  cache.StoreBinary(rows, blocks, {});
  cache.Finish();
  ASSERT_EQ(cache.Warning(), u"");

  EXPECT_EQ(Scan(tree.path(), fmBinaryEqual, true, CachePath()).Groups.size(), 1u);
  EXPECT_TRUE(Scan(tree.path(), fmBinaryEqual, false, CachePath()).Groups.empty());
}

// Sets the file's last-write time back to what it was.
void RestoreWriteTime(const fs::path& p, const struct timespec& mtime) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST_F(FingerprintCache, EntriesCarryTheFilesExactTimes) {
  // A scan keeps a file's last-write time as the record's 100 ns steps plus the nanoseconds
  // past them: the entries must still be keyed by the exact times, before 1970 too. A time the
  // record cannot hold (before 1601) only leaves its file out of the cache.
  SKIP_WITHOUT_SQLITE();
  struct Case {
    const char* name;
    struct timespec mtime;
    bool kept;
  };
  const Case cases[] = {
      {"nanoseconds past a 100 ns step", {1'700'000'000, 123'456'789}, true},
      {"a whole 100 ns step", {1'700'000'000, 123'456'700}, true},
      {"before 1970", {-1'000'000'000, 987'654'321}, true},
      {"before 1601", {-12'000'000'000, 5}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    const fs::path a = dir.write("a.bin", Content(50000, 't'));
    const fs::path b = dir.write("b.bin", Content(50000, 't'));
    RestoreWriteTime(a, c.mtime);
    RestoreWriteTime(b, c.mtime);
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    if (st.st_mtim.tv_sec != c.mtime.tv_sec || st.st_mtim.tv_nsec != c.mtime.tv_nsec) {
      std::printf("the filesystem of the temporary folder does not keep this time: not tried\n");
      continue;
    }
    fs::remove(CachePath());
    const TScanResult bare = Scan(dir.path(), fmBinaryEqual, false, CachePath());
    ASSERT_EQ(bare.Groups.size(), 1u);
    EXPECT_EQ(Scan(dir.path(), fmBinaryEqual, true, CachePath()).Groups, bare.Groups);
    {
      TFingerprintCache cache;
      ASSERT_TRUE(cache.Open({CachePath()}, 0));
      cache.StartLoading();
      ASSERT_TRUE(cache.WaitLoaded());
      TBinaryFingerprintView view;
      EXPECT_EQ(cache.FindBinary(StampOf(a), view), c.kept);
      EXPECT_EQ(cache.FindBinary(StampOf(b), view), c.kept);
      cache.Finish();
    }
    EXPECT_EQ(Scan(dir.path(), fmBinaryEqual, true, CachePath()).Groups, bare.Groups);
  }
}

TEST_F(FingerprintCache, FilesChangedBetweenScansAreReadAgain) {
  SKIP_WITHOUT_SQLITE();
  // Each change leaves b.bin with its size and last-write time but other bytes than a.bin;
  // the first scan remembered them as equal.
  struct Case {
    const char* name;
    void (*change)(const fs::path& b, const std::string& bytes);
  };
  const Case cases[] = {
      {"content rewritten, time restored",
       [](const fs::path& b, const std::string& bytes) {
         std::fstream f(b, std::ios::in | std::ios::out | std::ios::binary);
         f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
       }},
      {"replaced by another file of the same size and time",
       [](const fs::path& b, const std::string& bytes) {
         const fs::path other = b.parent_path() / "other.tmp";
         std::ofstream(other, std::ios::binary) << bytes;
         fs::rename(other, b);
       }},
      {"removed and made again (the inode may come back)",
       [](const fs::path& b, const std::string& bytes) {
         fs::remove(b);
         std::ofstream(b, std::ios::binary) << bytes;
       }},
      {"moved away, another inode moved in",
       [](const fs::path& b, const std::string& bytes) {
         fs::rename(b, b.parent_path() / "elsewhere.keep");
         std::ofstream(b.parent_path() / "new.tmp", std::ios::binary) << bytes;
         fs::rename(b.parent_path() / "new.tmp", b);
         fs::remove(b.parent_path() / "elsewhere.keep");
       }},
  };
  for (const int mode : {fmBinaryEqual, fmSimilarContent}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", method " + std::to_string(mode));
      testkit::TempDir dir;
      const std::size_t size = 1048576 + 50000;  // three blocks
      const fs::path a = dir.write("a.bin", Content(size, 'q'));
      const fs::path b = dir.write("b.bin", Content(size, 'q'));
      fs::remove(CachePath());
      ASSERT_EQ(Scan(dir.path(), mode, true, CachePath()).Groups.size(), 1u);
      struct stat before {};
      ASSERT_EQ(::stat(b.c_str(), &before), 0);
      // A later tick of the filesystem clock, so the change has a time of its own.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      c.change(b, Content(size, 'q', static_cast<std::ptrdiff_t>(size - 1)));
      RestoreWriteTime(b, before.st_mtim);
      struct stat after {};
      ASSERT_EQ(::stat(b.c_str(), &after), 0);
      ASSERT_EQ(after.st_size, before.st_size);
      ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
      const TScanResult bare = Scan(dir.path(), mode, false, CachePath());
      const TScanResult cached = Scan(dir.path(), mode, true, CachePath());
      EXPECT_EQ(cached.Groups, bare.Groups);
      if (mode == fmBinaryEqual) {
        EXPECT_TRUE(cached.Groups.empty());
      }
    }
  }
}

TEST_F(FingerprintCache, AnEntryServesOnlyItsExactFileState) {
  SKIP_WITHOUT_SQLITE();
  const TFileStamp stamp{2049, 131, 40000, 1'700'000'000'123'456'789, 1'700'000'001'000'000'001};
  {
    TFingerprintCache cache;
    ASSERT_TRUE(cache.Open({CachePath()}, 0));
    cache.StoreBinary({{stamp, 77, 1, 0}}, {11, 22}, {});
    cache.Finish();
  }
  // Another filesystem with the same inode number, another inode, and every other field.
  struct Case {
    const char* name;
    TFileStamp stamp;
    bool found;
  };
  auto with = [&](auto change) {
    TFileStamp s = stamp;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"the same state", stamp, true},
      {"another filesystem", with([](TFileStamp& s) { s.Device = 2050; }), false},
      {"another inode", with([](TFileStamp& s) { s.Inode = 132; }), false},
      {"another size", with([](TFileStamp& s) { s.Size = 40001; }), false},
      {"written 1 ns later", with([](TFileStamp& s) { s.WriteTimeNs += 1; }), false},
      {"status changed 1 ns later", with([](TFileStamp& s) { s.ChangeTimeNs += 1; }), false},
  };
  TFingerprintCache cache;
  ASSERT_TRUE(cache.Open({CachePath()}, 0));
  cache.StartLoading();
  ASSERT_TRUE(cache.WaitLoaded());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBinaryFingerprintView view;
    ASSERT_EQ(cache.FindBinary(c.stamp, view), c.found);
    if (c.found) {
      EXPECT_EQ(view.PrefixKey, 77u);
      ASSERT_EQ(view.BlockCount, 1u);
      EXPECT_EQ(view.Blocks[0], 11u);
      EXPECT_EQ(view.Blocks[1], 22u);
    }
  }
}

TEST_F(FingerprintCache, FreshlyChangedFilesAreNotRemembered) {
  SKIP_WITHOUT_SQLITE();
  // Within the time granularity of a filesystem a change can keep the key: files changed just
  // before the scan began are read every time.
  TFingerprintCache cache;
  TFingerprintCacheOptions o{CachePath()};
  const std::int64_t start = 1'700'000'010'000'000'000;
  ASSERT_TRUE(cache.Open(o, start));
  TFileStamp s;
  s.ChangeTimeNs = start - 1'000'000'000;
  EXPECT_FALSE(cache.MayStore(s));
  s.ChangeTimeNs = start - 3'000'000'000;
  EXPECT_TRUE(cache.MayStore(s));
}

TEST_F(FingerprintCache, UnusableCachesCostOnlyAWarning) {
  SKIP_WITHOUT_SQLITE();
  FillTree(tree);
  const TScanResult truth = Scan(tree.path(), fmBinaryEqual, false, CachePath());
  ASSERT_FALSE(truth.Groups.empty());

  struct Case {
    const char* name;
    std::string (*make)(const fs::path& dir);  // returns the cache path
  };
  const Case cases[] = {
      {"garbage in the file",
       [](const fs::path& dir) {
         const fs::path p = dir / "garbage.sqlite";
         std::ofstream(p, std::ios::binary) << std::string(8192, '\x7f') << "not a database";
         return p.string();
       }},
      {"a folder where the file should be",
       [](const fs::path& dir) {
         fs::create_directories(dir / "folder.sqlite");
         return (dir / "folder.sqlite").string();
       }},
      {"a read-only folder",
       [](const fs::path& dir) {
         fs::create_directories(dir / "ro");
         ::chmod((dir / "ro").c_str(), 0500);
         return (dir / "ro" / "fingerprints.sqlite").string();
       }},
      {"its folder is a file",
       [](const fs::path& dir) {
         std::ofstream(dir / "plain") << "x";
         return (dir / "plain" / "fingerprints.sqlite").string();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir dir;
    const std::string path = c.make(dir.path());
    testcaps::DropFileCapabilities noRoot;
    const TScanResult r = Scan(tree.path(), fmBinaryEqual, true, path);
    EXPECT_EQ(r.Outcome.End, TScanEnd::Completed);
    EXPECT_EQ(r.Groups, truth.Groups);
    EXPECT_NE(r.Outcome.CacheWarning.find(u"could not be used"), std::u16string::npos)
        << EncodePath(r.Outcome.CacheWarning);
    ::chmod((dir.path() / "ro").c_str(), 0700);
  }
}

TEST_F(FingerprintCache, ReadOnlyCacheIsReadButNotWritten) {
  SKIP_WITHOUT_SQLITE();
  FillTree(tree);
  const TScanResult first = Scan(tree.path(), fmBinaryEqual, true, CachePath());
  ASSERT_EQ(first.Outcome.CacheWarning, u"");
  for (const auto& e : fs::directory_iterator(cacheDir.path())) ::chmod(e.path().c_str(), 0400);
  ::chmod(cacheDir.path().c_str(), 0500);
  tree.write("x/new.bin", Content(50000, 'm'));  // something new to remember
  TScanResult second;
  {
    testcaps::DropFileCapabilities noRoot;
    second = Scan(tree.path(), fmBinaryEqual, true, CachePath());
  }
  ::chmod(cacheDir.path().c_str(), 0700);
  EXPECT_EQ(second.Outcome.End, TScanEnd::Completed);
  EXPECT_EQ(second.Groups, Scan(tree.path(), fmBinaryEqual, false, CachePath()).Groups);
  EXPECT_NE(second.Outcome.CacheWarning, u"");
}

#if VELTROSA_HAVE_SQLITE
TEST_F(FingerprintCache, LockedCacheIsPassedOver) {
  SKIP_WITHOUT_SQLITE();
  FillTree(tree);
  ASSERT_EQ(Scan(tree.path(), fmBinaryEqual, true, CachePath()).Outcome.CacheWarning, u"");
  const TScanResult truth = Scan(tree.path(), fmBinaryEqual, false, CachePath());
  tree.write("x/new.bin", Content(50000, 'm'));
  const TScanResult truthNew = Scan(tree.path(), fmBinaryEqual, false, CachePath());
  // Another program holds the write lock for the whole scan.
  sqlite3* other = HoldWriteLock();
  const TScanResult locked = Scan(tree.path(), fmBinaryEqual, true, CachePath());
  EXPECT_EQ(locked.Groups, truthNew.Groups);
  EXPECT_NE(locked.Outcome.CacheWarning.find(u"locked"), std::u16string::npos)
      << EncodePath(locked.Outcome.CacheWarning);
  // A lock that shuts readers out too (rollback journal, exclusive locking).
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=DELETE; PRAGMA locking_mode=EXCLUSIVE;"
                                "BEGIN EXCLUSIVE; DELETE FROM schema_version WHERE 0;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const TScanResult shut = Scan(tree.path(), fmBinaryEqual, true, CachePath());
  EXPECT_EQ(shut.Groups, truthNew.Groups);
  EXPECT_NE(shut.Outcome.CacheWarning, u"");
  sqlite3_close_v2(other);
  (void)truth;
}
#endif

TEST_F(FingerprintCache, TwoScansAtOnceBothFinishRight) {
  SKIP_WITHOUT_SQLITE();
  for (int i = 0; i < 200; ++i) {
    tree.write("p/" + std::to_string(i) + ".a", Content(5000 + static_cast<std::size_t>(i), 'p'));
    tree.write("q/" + std::to_string(i) + ".b", Content(5000 + static_cast<std::size_t>(i), 'p'));
  }
  const TScanResult truth = Scan(tree.path(), fmBinaryEqual, false, CachePath());
  ASSERT_EQ(truth.Groups.size(), 200u);
  TScanResult one, two;
  std::thread other([&] { two = Scan(tree.path(), fmBinaryEqual, true, CachePath()); });
  one = Scan(tree.path(), fmBinaryEqual, true, CachePath());
  other.join();
  EXPECT_EQ(one.Groups, truth.Groups);
  EXPECT_EQ(two.Groups, truth.Groups);
  EXPECT_EQ(one.Outcome.End, TScanEnd::Completed);
  EXPECT_EQ(two.Outcome.End, TScanEnd::Completed);
}

TEST_F(FingerprintCache, EveryEntryIsWrittenByTheTimeTheScanEnds) {
  SKIP_WITHOUT_SQLITE();
  // More files with a same-size partner than one write batch holds: the writer thread has
  // written all of them when the scan returns, and a second scan reads none of them.
  const int pairs = 2600;
  for (int i = 0; i < pairs; ++i) {
    const std::string bytes = Content(200 + static_cast<std::size_t>(i), static_cast<char>('a' + i % 20));
    tree.write("p/" + std::to_string(i), bytes);
    tree.write("q/" + std::to_string(i), i % 2 ? bytes : Content(bytes.size(), 'z'));
  }
  const TScanResult first = Scan(tree.path(), fmBinaryEqual, true, CachePath());
  ASSERT_EQ(first.Outcome.CacheWarning, u"");
  ASSERT_EQ(first.Groups.size(), static_cast<std::size_t>(pairs / 2));

  TFingerprintCache cache;
  ASSERT_TRUE(cache.Open({CachePath()}, 0));
  cache.StartLoading();
  ASSERT_TRUE(cache.WaitLoaded());
  EXPECT_EQ(cache.Figures().Loaded, static_cast<std::uint64_t>(2 * pairs));
  for (const char* folder : {"p/", "q/"})
    for (int i = 0; i < pairs; i += 97) {
      const fs::path p = tree.path() / (folder + std::to_string(i));
      struct stat st {};
      ASSERT_EQ(::stat(p.c_str(), &st), 0);
      TBinaryFingerprintView v;
      EXPECT_TRUE(cache.FindBinary({st.st_dev, st.st_ino, st.st_size,
                                    st.st_mtim.tv_sec * 1'000'000'000ll + st.st_mtim.tv_nsec,
                                    st.st_ctim.tv_sec * 1'000'000'000ll + st.st_ctim.tv_nsec},
                                   v))
          << p;
      EXPECT_EQ(v.BlockCount, 1u);
    }
  cache.Finish();
  EXPECT_EQ(Scan(tree.path(), fmBinaryEqual, true, CachePath()).Groups, first.Groups);
}

#if VELTROSA_HAVE_SQLITE
// Batches of `count` rows each, inodes from `firstInode` on.
std::vector<TBinaryBatch> Batches(int batches, int count, std::uint64_t firstInode) {
  std::vector<TBinaryBatch> out(static_cast<std::size_t>(batches));
  for (TBinaryBatch& b : out) {
    b.Blocks = {7, 8};
    for (int i = 0; i < count; ++i) b.Rows.push_back({{1, firstInode++, 100, 1, 1}, 9, 1, 0});
  }
  return out;
}

TEST_F(FingerprintCache, AFailingWriterWarnsOnceAndWritesNoMore) {
  SKIP_WITHOUT_SQLITE();
  TFingerprintCacheOptions o{CachePath()};
  o.BusyTimeoutMs = 50;
  TFingerprintCache cache;
  ASSERT_TRUE(cache.Open(o, 0));
  // Another program takes the write lock after the cache was opened.
  sqlite3* other = HoldWriteLock();
  for (TBinaryBatch& b : Batches(3, 10, 1)) cache.QueueBinary(std::move(b));
  cache.FinishWrites(std::chrono::minutes(5));
  const std::u16string warning = cache.Warning();
  EXPECT_NE(warning.find(u"locked"), std::u16string::npos) << EncodePath(warning);
  EXPECT_EQ(warning.find(u"fingerprint cache", 10), std::u16string::npos);  // one message
  EXPECT_EQ(cache.Figures().Stored, 0u);
  EXPECT_FALSE(cache.IsOpen());
  cache.QueueBinary(std::move(Batches(1, 1, 100)[0]));  // passed over, no second warning
  cache.Finish();
  EXPECT_EQ(cache.Warning(), warning);
  sqlite3_close_v2(other);
}

TEST_F(FingerprintCache, AWriterStoppedAtTheScansEndLeavesNoWarning) {
  SKIP_WITHOUT_SQLITE();
  // The writer cannot get the lock while the scan ends: the scan does not wait for it, and
  // what it was given is simply not written.
  TFingerprintCacheOptions o{CachePath()};
  o.BusyTimeoutMs = 2000;
  TFingerprintCache cache;
  ASSERT_TRUE(cache.Open(o, 0));
  // Another program takes the write lock after the cache was opened.
  sqlite3* other = HoldWriteLock();
  for (TBinaryBatch& b : Batches(4, 25, 1)) cache.QueueBinary(std::move(b));
  cache.FinishWrites(std::chrono::milliseconds(0));
  EXPECT_EQ(cache.Warning(), u"");
  EXPECT_EQ(cache.Figures().Stored, 0u);
  EXPECT_EQ(cache.Figures().Dropped, 100u);
  cache.Finish();
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close_v2(other);

  // Given time, the same batches are all written.
  ASSERT_TRUE(cache.Open(o, 0));
  for (TBinaryBatch& b : Batches(4, 25, 1)) cache.QueueBinary(std::move(b));
  cache.FinishWrites(std::chrono::minutes(5));
  EXPECT_EQ(cache.Figures().Stored, 100u);
  cache.Finish();
  ASSERT_TRUE(cache.Open(o, 0));
  cache.StartLoading();
  ASSERT_TRUE(cache.WaitLoaded());
  EXPECT_EQ(cache.Figures().Loaded, 100u);
}

TEST_F(FingerprintCache, AFedWriterAsksForABatchOnlyOnceTheLastIsWritten) {
  SKIP_WITHOUT_SQLITE();
  // The writer takes batches from a source as it writes them: however far behind it is, one
  // batch waits for it, and given time it writes every one.
  TFingerprintCache cache;
  ASSERT_TRUE(cache.Open({CachePath()}, 0));
  const std::vector<TBinaryBatch> batches = Batches(5, 30, 1);
  std::size_t given = 0;
  std::uint64_t rowsGiven = 0;
  bool writtenBeforeEachAsk = true;
  cache.FeedBinary([&](TBinaryBatch& batch) {
    // On the writer thread: every row handed over before is written by now.
    writtenBeforeEachAsk = writtenBeforeEachAsk && cache.Figures().Stored == rowsGiven &&
                           batch.empty();
    batch = batches[given++];
    rowsGiven += batch.Rows.size();
    return given < batches.size();
  });
  EXPECT_TRUE(cache.EndFeed(std::chrono::steady_clock::now() + std::chrono::minutes(5)));
  cache.FinishWrites(std::chrono::minutes(5));
  EXPECT_TRUE(writtenBeforeEachAsk);
  EXPECT_EQ(given, batches.size());
  EXPECT_EQ(cache.Figures().Stored, 150u);
  cache.Finish();
  ASSERT_TRUE(cache.Open({CachePath()}, 0));
  cache.StartLoading();
  ASSERT_TRUE(cache.WaitLoaded());
  EXPECT_EQ(cache.Figures().Loaded, 150u);
}

TEST_F(FingerprintCache, AFeedEndedAtItsTimeIsNeverAskedAgain) {
  SKIP_WITHOUT_SQLITE();
  // The writer cannot get the lock: the feed ends at its time with rows left, the source is
  // not called after that (the scan's records go then), and nothing is written, with no
  // warning.
  TFingerprintCacheOptions o{CachePath()};
  o.BusyTimeoutMs = 2000;
  TFingerprintCache cache;
  ASSERT_TRUE(cache.Open(o, 0));
  sqlite3* other = HoldWriteLock();
  std::atomic<bool> ended{false};
  std::atomic<int> asksAfterEnd{0};
  cache.FeedBinary([&](TBinaryBatch& batch) {
    if (ended.load()) ++asksAfterEnd;
    batch = Batches(1, 10, 1)[0];
    return true;  // never runs out
  });
  EXPECT_FALSE(cache.EndFeed(std::chrono::steady_clock::now() + std::chrono::milliseconds(100)));
  ended.store(true);
  cache.FinishWrites(std::chrono::milliseconds(0));
  EXPECT_EQ(asksAfterEnd.load(), 0);
  EXPECT_EQ(cache.Warning(), u"");
  EXPECT_EQ(cache.Figures().Stored, 0u);
  cache.Finish();
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close_v2(other);
}
#endif

#if VELTROSA_HAVE_SQLITE
TEST_F(FingerprintCache, HitsLongUnseenGetTheirLastSeenTimeRenewed) {
  SKIP_WITHOUT_SQLITE();
  // A hit seen again within the renewal age keeps its time (no write); one seen later gets
  // the scan's time, so it is not pruned while it is still scanned.
  tree.write("a.bin", Content(5000, 'r'));
  tree.write("b.bin", Content(5000, 'r'));
  const std::int64_t day = 24 * 3600, start = 1'800'000'000;
  auto lastSeen = [&] {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(CachePath().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT min(last_seen), max(last_seen), count(*) FROM binary_fingerprints",
                       -1, &st, nullptr);
    EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    const std::vector<std::int64_t> v = {sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1),
                                         sqlite3_column_int64(st, 2)};
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return v;
  };
  const std::int64_t sizeLimit = 1ll << 30;
  ASSERT_EQ(Scan(tree.path(), fmBinaryEqual, true, CachePath(), sizeLimit, start).Groups.size(), 1u);
  EXPECT_EQ(lastSeen(), (std::vector<std::int64_t>{start, start, 2}));
  ASSERT_EQ(Scan(tree.path(), fmBinaryEqual, true, CachePath(), sizeLimit, start + 6 * day).Groups.size(), 1u);
  EXPECT_EQ(lastSeen(), (std::vector<std::int64_t>{start, start, 2}));
  ASSERT_EQ(Scan(tree.path(), fmBinaryEqual, true, CachePath(), sizeLimit, start + 8 * day).Groups.size(), 1u);
  EXPECT_EQ(lastSeen(), (std::vector<std::int64_t>{start + 8 * day, start + 8 * day, 2}));
}
#endif

TEST_F(FingerprintCache, EveryEntryIsServedItsOwnHashesWhateverItsDevice) {
  SKIP_WITHOUT_SQLITE();
  // Device numbers past 2^63 (the database holds them as negative numbers, so they come
  // first) among others, and entries of 0 to 3 blocks: every look-up, in any order, gets its
  // own entry's blocks, and a stamp of another device gets nothing.
  const std::uint64_t devices[] = {0x8000000000000005ull, 3, 0xFFFFFFFFFFFFFFFFull, 7};
  std::vector<TBinaryFingerprintRow> rows;
  std::vector<std::uint32_t> blocks;
  for (const std::uint64_t d : devices)
    for (std::uint64_t inode = 4; inode >= 1; --inode) {
      const auto count = static_cast<std::uint32_t>((d + inode) % 4);
      rows.push_back({{d, inode, 100, 1, 2}, 9, count, blocks.size()});
      for (std::uint32_t k = 0; k < 2 * count; ++k)
        blocks.push_back(static_cast<std::uint32_t>(d * 31 + inode * 7 + k));
    }
  {
    TFingerprintCache cache;
    ASSERT_TRUE(cache.Open({CachePath()}, 0));
    cache.StoreBinary(rows, blocks, {});
    cache.Finish();
    ASSERT_EQ(cache.Warning(), u"");
  }
  TFingerprintCache cache;
  ASSERT_TRUE(cache.Open({CachePath()}, 0));
  cache.StartLoading();
  ASSERT_TRUE(cache.WaitLoaded());
  EXPECT_EQ(cache.Figures().Loaded, rows.size());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return std::tie(a.Stamp.Device, a.Stamp.Inode) < std::tie(b.Stamp.Device, b.Stamp.Inode);
  });
  std::size_t cursor = 0;
  for (const TBinaryFingerprintRow& r : rows) {
    const std::vector<std::uint32_t> own(blocks.begin() + static_cast<std::ptrdiff_t>(r.Offset),
                                         blocks.begin() + static_cast<std::ptrdiff_t>(r.Offset + 2 * r.BlockCount));
    TBinaryFingerprintView byKey, inOrder;
    ASSERT_TRUE(cache.FindBinary(r.Stamp, byKey)) << r.Stamp.Device << " " << r.Stamp.Inode;
    ASSERT_TRUE(cache.FindBinaryFrom(r.Stamp, cursor, inOrder));
    for (const TBinaryFingerprintView& v : {byKey, inOrder}) {
      EXPECT_EQ(v.PrefixKey, 9u);
      EXPECT_EQ(std::vector<std::uint32_t>(v.Blocks, v.Blocks + 2 * v.BlockCount), own)
          << r.Stamp.Device << " " << r.Stamp.Inode;
    }
    TFileStamp elsewhere = r.Stamp;
    ++elsewhere.Device;
    EXPECT_FALSE(cache.FindBinary(elsewhere, byKey));
  }
}

TEST_F(FingerprintCache, FullCacheStaysWithinItsLimit) {
  SKIP_WITHOUT_SQLITE();
  // 1500 pairs of small files: more rows than 48 KiB hold.
  for (int i = 0; i < 1500; ++i) {
    const std::string bytes = Content(100 + static_cast<std::size_t>(i), static_cast<char>('a' + i % 20));
    tree.write("p/" + std::to_string(i), bytes);
    tree.write("q/" + std::to_string(i), bytes);
  }
  const std::int64_t limit = 48 * 1024;
  const TScanResult truth = Scan(tree.path(), fmBinaryEqual, false, CachePath());
  const TScanResult full = Scan(tree.path(), fmBinaryEqual, true, CachePath(), limit);
  EXPECT_EQ(full.Groups, truth.Groups);
  EXPECT_LE(static_cast<std::int64_t>(fs::file_size(CachePath())), limit);
  const TScanResult again = Scan(tree.path(), fmBinaryEqual, true, CachePath(), limit);
  EXPECT_EQ(again.Groups, truth.Groups);
  EXPECT_LE(static_cast<std::int64_t>(fs::file_size(CachePath())), limit);
}

TEST_F(FingerprintCache, PruningDropsTheLongUnseenAndTheOldestPastTheLimit) {
  SKIP_WITHOUT_SQLITE();
  const std::int64_t day = 24 * 3600, now = 1'800'000'000;
  // `loaded`: as a scan does, the table is loaded first (the prune then knows the oldest entry).
  auto store = [&](std::int64_t when, std::uint64_t firstInode, int count, std::int64_t limit,
                   bool loaded = false) {
    TFingerprintCacheOptions o{CachePath()};
    o.NowSeconds = when;
    o.SizeLimit = limit;
    TFingerprintCache cache;
    EXPECT_TRUE(cache.Open(o, 0));
    if (loaded) cache.StartLoading();
    std::vector<TBinaryFingerprintRow> rows;
    std::vector<std::uint32_t> blocks(64, 7);
    for (int i = 0; i < count; ++i) rows.push_back({{1, firstInode + i, 100, 1, 1}, 9, 32, 0});
    cache.StoreBinary(rows, blocks, {});
    cache.Maintain();
    EXPECT_EQ(cache.Warning(), u"");
  };
  auto has = [&](std::uint64_t inode) {
    TFingerprintCache cache;
    EXPECT_TRUE(cache.Open({CachePath()}, 0));
    cache.StartLoading();
    cache.WaitLoaded();
    TBinaryFingerprintView v;
    return cache.FindBinary({1, inode, 100, 1, 1}, v);
  };
  store(now - 91 * day, 1, 1, 1ll << 30);
  store(now - 89 * day, 2, 1, 1ll << 30);
  store(now, 3, 1, 1ll << 30);
  EXPECT_FALSE(has(1));  // not seen for 91 days
  EXPECT_TRUE(has(2));
  EXPECT_TRUE(has(3));
  store(now - 91 * day, 10, 1, 1ll << 30);
  store(now, 11, 1, 1ll << 30, true);
  EXPECT_FALSE(has(10));
  EXPECT_TRUE(has(2));

  // Past the limit: the oldest-seen go first.
  fs::remove(CachePath());
  store(now - 10 * day, 1000, 500, 1ll << 30);  // about 300 KiB with the next 500
  store(now, 5000, 500, 1ll << 30);
  store(now, 9000, 1, 200 * 1024);
  EXPECT_FALSE(has(1000));
  EXPECT_TRUE(has(5499));
  EXPECT_TRUE(has(9000));
}

TEST_F(FingerprintCache, EmptyingKeepsNothingAndMendsADamagedFile) {
  SKIP_WITHOUT_SQLITE();
  FillTree(tree);
  Scan(tree.path(), fmBinaryEqual, true, CachePath());
  std::u16string error;
  ASSERT_TRUE(TFingerprintCache::Clear(CachePath(), error));
  TFingerprintCache cache;
  ASSERT_TRUE(cache.Open({CachePath()}, 0));
  cache.StartLoading();
  ASSERT_TRUE(cache.WaitLoaded());
  EXPECT_EQ(cache.Figures().Loaded, 0u);
  cache.Finish();

  std::ofstream(CachePath(), std::ios::binary | std::ios::trunc) << std::string(5000, 'g');
  ASSERT_TRUE(TFingerprintCache::Clear(CachePath(), error));
  const TScanResult r = Scan(tree.path(), fmBinaryEqual, true, CachePath());
  EXPECT_EQ(r.Outcome.CacheWarning, u"");
}

TEST_F(FingerprintCache, DefaultPathFollowsXdgCacheHome) {
  const char* saved = std::getenv("XDG_CACHE_HOME");
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_CACHE_HOME", "/some/where", 1);
  EXPECT_EQ(TFingerprintCache::DefaultPath(), "/some/where/veltrosa/fingerprints.sqlite");
  ::unsetenv("XDG_CACHE_HOME");
  const std::string home = std::getenv("HOME");
  EXPECT_EQ(TFingerprintCache::DefaultPath(), home + "/.cache/veltrosa/fingerprints.sqlite");
  if (saved) ::setenv("XDG_CACHE_HOME", keep.c_str(), 1);
}

}  // namespace

// A database of the first layout (binary table only) is made again with the picture table;
// picture rows are served only for the same stamp and fingerprint version, refusals too.
TEST_F(FingerprintCache, OlderLayoutIsRenewedAndPictureRowsRoundTrip) {
  SKIP_WITHOUT_SQLITE();
#if VELTROSA_HAVE_SQLITE
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(CachePath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE schema_version(version INTEGER NOT NULL);"
                           "INSERT INTO schema_version VALUES(1);"
                           "CREATE TABLE binary_fingerprints(device INTEGER, inode INTEGER);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const TFileStamp a{1, 2, 300, 4, 5}, b{1, 3, 300, 4, 5};
  {
    TFingerprintCache cache;
    ASSERT_TRUE(cache.Open({CachePath()}, 0)) << EncodePath(cache.Warning());
    cache.StartLoadingImages();
    ASSERT_TRUE(cache.WaitLoaded());
    TImageFingerprintRow ok{a, 1, 0, 0xFEDCBA9876543210ULL, 4000, 3000};
    TImageFingerprintRow refused{b, 1, EINVAL, 0, 0, 0};
    cache.StoreImages({ok, refused});
    cache.Finish();
    EXPECT_EQ(cache.Warning(), u"");
  }
  TFingerprintCache cache;
  ASSERT_TRUE(cache.Open({CachePath()}, 0));
  cache.StartLoadingImages();
  ASSERT_TRUE(cache.WaitLoaded());
  TImageFingerprintRow row;
  ASSERT_TRUE(cache.FindImage(a, 1, row));
  EXPECT_EQ(row.Hash, 0xFEDCBA9876543210ULL);
  EXPECT_EQ(row.Width, 4000u);
  EXPECT_EQ(row.Height, 3000u);
  EXPECT_EQ(row.Status, 0);
  ASSERT_TRUE(cache.FindImage(b, 1, row));
  EXPECT_EQ(row.Status, EINVAL);
  EXPECT_FALSE(cache.FindImage(a, 2, row));  // another fingerprint version
  TFileStamp changed = a;
  changed.ChangeTimeNs += 1;
  EXPECT_FALSE(cache.FindImage(changed, 1, row));
#endif
}
