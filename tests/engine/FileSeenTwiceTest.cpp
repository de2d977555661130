// A file bind-mounted onto another name is one file seen twice: it never forms a group with
// itself. Hard links are distinct names and stay grouped.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <sys/mount.h>

#include "engine/DFinder.h"
#include "engine/FindFile.h"
#include "engine/ScanThread.h"
#include "ScanThreadRun.h"
#include "platform/PathCodec.h"
#include "testkit/TempHome.h"

namespace fs = std::filesystem;

namespace {

// `cache`: the fingerprint cache's file, or empty to scan without one.
std::vector<std::vector<std::string>> ScanGroups(const fs::path& root, int mode,
                                                 const std::string& cache = {}) {
  TDFinder finder;
  TFindFile walker;
  walker.SystemFolders = TSystemFolders{};
  finder.FolderList.push_back({DecodePath(root.string()) + u"/", 0});
  TScanOptions options;
  options.FindMode = mode;
  options.ProtectSysFiles = false;
  options.UseCache = !cache.empty();
  options.Cache.Path = cache;
  options.Cache.MinAgeNs = 0;  // the files of a test are seconds old
  RunScanOnThread(finder, walker, options);
  std::vector<std::vector<std::string>> groups;
  for (const auto& g : finder.GroupList) {
    std::vector<std::string> names;
    for (const TDImage* r : *g) names.push_back(fs::path(EncodePath(r->GetFullName())).lexically_relative(root).string());
    std::sort(names.begin(), names.end());
    groups.push_back(names);
  }
  std::sort(groups.begin(), groups.end());
  return groups;
}

}  // namespace

TEST(FileSeenTwice, ABindMountedFileNeverPairsWithItself) {
  testkit::TempDir dir;
  dir.write("a/photo.jpg", "the only copy");
  dir.write("b/photo.jpg", "");
  dir.write("c/other.jpg", "another copy!");  // same size, other bytes
  const std::string from = (dir.path() / "a/photo.jpg").string();
  const std::string onto = (dir.path() / "b/photo.jpg").string();
  if (::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount here";
  const auto binary = ScanGroups(dir.path(), fmBinaryEqual);
  const auto size = ScanGroups(dir.path(), fmSameSize);
  // The content methods with the fingerprint cache, empty and then filled: the record left out
  // after the walk leaves the cache's bookkeeping too.
  testkit::TempDir cacheDir;
  const std::string cache = (cacheDir.path() / "fingerprints.sqlite").string();
  std::vector<std::vector<std::vector<std::string>>> cached;
  for (const int mode : {fmBinaryEqual, fmSimilarContent})
    for (int run = 0; run < 2; ++run) cached.push_back(ScanGroups(dir.path(), mode, cache));
  ::umount2(onto.c_str(), MNT_DETACH);
  EXPECT_TRUE(binary.empty());
  for (const auto& groups : cached) EXPECT_TRUE(groups.empty());
  // By size the file pairs with the other file of its size, once.
  ASSERT_EQ(size.size(), 1u);
  EXPECT_EQ(size[0], (std::vector<std::string> {"a/photo.jpg", "c/other.jpg"}));
}

TEST(FileSeenTwice, HardLinksStayGrouped) {
  testkit::TempDir dir;
  const auto file = dir.write("a/x", "linked content");
  fs::create_directories(dir.path() / "b");
  fs::create_hard_link(file, dir.path() / "b/x");
  const auto groups = ScanGroups(dir.path(), fmBinaryEqual);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0], (std::vector<std::string> {"a/x", "b/x"}));
}
