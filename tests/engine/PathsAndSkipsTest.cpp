// Folder identity on a case-sensitive filesystem, what a scan leaves out and says so, and the
// scan options that reach the engine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <future>

#include "engine/DFinder.h"
#include "engine/ScanPipeline.h"
#include "engine/Filter.h"
#include "engine/FindFile.h"
#include "engine/ScanThread.h"
#include "ScanThreadRun.h"
#include "platform/PathCodec.h"
#include "testkit/DropFileCapabilities.h"
#include "testkit/TempHome.h"

namespace fs = std::filesystem;

namespace {

std::u16string Folder(const fs::path& p) { return DecodePath(p.string()) + u"/"; }

std::vector<std::string> Walked(TFindFile& walker, const std::vector<std::u16string>& roots) {
  std::vector<std::string> files;
  walker.Recurse = true;
  walker.SetFilters({u"*.*"});
  walker.OnNewFileEvent = [&](const TSharedFolder& d, const TDirEntry& e) {
    files.push_back(EncodePath(d.str() + e.Name));
  };
  walker.Folders = roots;
  walker.Execute();
  std::sort(files.begin(), files.end());
  return files;
}

void RunScan(TDFinder& finder, TFindFile& walker, const TScanOptions& options) {
  RunScanOnThread(finder, walker, options);
}

std::vector<std::string> Paths(const std::vector<TSkippedPath>& list, int* firstError = nullptr) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(EncodePath(p.Path));
  if (firstError && !list.empty()) *firstError = list.front().Error;
  return out;
}

}  // namespace

// Linux names are case-sensitive: /x/Photos and /x/photos are two folders everywhere a folder
// is matched against a path.
TEST(PathIdentity, FoldersThatDifferOnlyInCaseAreDifferentFolders) {
  testkit::TempDir dir;
  const fs::path& t = dir.path();
  dir.write("Photos/a.txt", "1");
  dir.write("photos/sub/b.txt", "1");
  dir.write("OPT/c.txt", "1");
  dir.write("opt/d.txt", "1");

  // Roots: the second is not nested in the first, so both are walked.
  std::vector<std::u16string> roots{Folder(t / "Photos"), Folder(t / "photos/sub")};
  PrepareRoots(roots);
  EXPECT_EQ(roots, (std::vector<std::u16string>{Folder(t / "Photos"), Folder(t / "photos/sub")}));
  TFindFile walker;
  walker.SystemFolders = TSystemFolders{};
  EXPECT_EQ(Walked(walker, roots),
            (std::vector<std::string>{(t / "Photos/a.txt").string(), (t / "photos/sub/b.txt").string()}));

  // A protected folder protects itself only, not its namesake in another case.
  walker.SystemFolders.ProgramFiles = Folder(t / "opt");
  walker.ProtectSystemFolders = true;
  const auto files = Walked(walker, {Folder(t)});
  EXPECT_NE(std::find(files.begin(), files.end(), (t / "OPT/c.txt").string()), files.end());
  EXPECT_EQ(std::find(files.begin(), files.end(), (t / "opt/d.txt").string()), files.end());
  EXPECT_EQ(walker.SkippedSystemFolders.Items(), (std::vector<std::u16string>{Folder(t / "opt")}));

  // The skipped-folder lists keep both spellings.
  TFolderSet set;
  for (const char16_t* f : {u"/x/photos/", u"/x/Photos/", u"/x/photos/", u"/x/a/"}) set.Add(f);
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.Contains(u"/x/Photos/"));
  EXPECT_FALSE(set.Contains(u"/x/PHOTOS/"));

  // Folder flags and the filter's folders.
  TDFinder finder;
  finder.FolderList.push_back({u"/x/Photos/", FolderFlagExcluded | FolderFlagNoSelfScan});
  EXPECT_TRUE(finder.IsInFlaggedFolder(u"/x/Photos/a.jpg", 0));
  EXPECT_FALSE(finder.IsInFlaggedFolder(u"/x/photos/a.jpg", 0));
  for (const char16_t* folder : {u"/x/Photos/", u"/x/photos/", u"/x/Photos/"})
    finder.FileList.push_back(std::make_unique<TDImage>(TSharedFolder(folder), false, u"f", 1, 0, 0, 0));
  TScanContext scan(finder, TScanOptions{}, 1);
  ComputeSelfScanZones(scan);
  EXPECT_TRUE(scan.SelfScanBlocked(0, 2));
  EXPECT_FALSE(scan.SelfScanBlocked(0, 1));
  TFilter filter;
  filter.Enabled = true;
  filter.Folders = {u"/x/Photos/"};
  TDirEntry entry;
  entry.Name = u"a.jpg";
  entry.Size = 1;
  EXPECT_TRUE(filter.Matches(u"/x/Photos/", entry));
  EXPECT_FALSE(filter.Matches(u"/x/photos/", entry));
}

TEST(SkippedPaths, UnreadableFoldersAndFilesAreListedWithTheirReason) {
  const testcaps::DropFileCapabilities asPlainUser;  // root would read them anyway
  testkit::TempDir dir;
  const fs::path& t = dir.path();
  dir.write("locked/x.txt", "1");
  dir.write("open/y.txt", "1");
  fs::permissions(t / "locked", fs::perms::none);
  TFindFile walker;
  walker.SystemFolders = TSystemFolders{};
  EXPECT_EQ(Walked(walker, {Folder(t)}), (std::vector<std::string>{(t / "open/y.txt").string()}));
  int err = 0;
  EXPECT_EQ(Paths(walker.UnreadableFolders, &err), (std::vector<std::string>{(t / "locked/").string()}));
  EXPECT_EQ(err, EACCES);
  EXPECT_TRUE(walker.UnreadableFiles.empty());
  // The next walk starts with empty lists.
  fs::permissions(t / "locked", fs::perms::owner_all);
  Walked(walker, {Folder(t)});
  EXPECT_TRUE(walker.UnreadableFolders.empty());
}

// A file whose full path is longer than the system allows cannot be opened by its path: it is
// listed as unreadable instead of being reported; its shorter neighbour is reported.
TEST(SkippedPaths, PathsLongerThanTheSystemAllowsAreListed) {
  testkit::TempDir dir;
  const fs::path& t = dir.path();
  int fd = ::open(t.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::string folder = t.string();
  const std::size_t wanted = PATH_MAX - 20;  // the folder's path, without its trailing '/'
  while (folder.size() < wanted) {
    const std::string part(std::min<std::size_t>(200, wanted - folder.size() - 1), 'd');
    ASSERT_EQ(::mkdirat(fd, part.c_str(), 0700), 0);
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
    folder += "/" + part;
  }
  const std::string longName(30, 'n'), shortName = "s";
  for (const std::string& name : {longName, shortName}) {
    const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "x", 1), 1);
    ::close(file);
  }
  ::close(fd);
  TFindFile walker;
  walker.SystemFolders = TSystemFolders{};
  EXPECT_EQ(Walked(walker, {Folder(t)}), (std::vector<std::string>{folder + "/" + shortName}));
  int err = 0;
  EXPECT_EQ(Paths(walker.UnreadableFiles, &err), (std::vector<std::string>{folder + "/" + longName}));
  EXPECT_EQ(err, ENAMETOOLONG);
}

// A whole scan: the files that cannot be read leave the exact comparison and are listed, and
// the scan log names every skipped folder and file.
TEST(SkippedPaths, ScanListsUnreadableFilesAndLogsEverySkip) {
  const testcaps::DropFileCapabilities asPlainUser;
  testkit::TempDir dir, logs;
  const fs::path& t = dir.path();
  dir.write("a.txt", "same");
  dir.write("b.txt", "same");
  dir.write("locked.txt", "same");
  dir.write("sys/c.txt", "same");
  dir.write("closed/d.txt", "same");
  fs::permissions(t / "locked.txt", fs::perms::none);
  fs::permissions(t / "closed", fs::perms::none);
  TDFinder finder;
  TFindFile walker;
  walker.SystemFolders = TSystemFolders{};
  walker.SystemFolders.ProgramFiles = Folder(t / "sys");
  finder.FolderList.push_back({Folder(t), 0});
  TScanOptions options;
  options.FindMode = fmBinaryEqual;
  options.ProtectSysFiles = true;
  options.EnableLog = true;
  options.LogFolder = Folder(logs.path());
  RunScan(finder, walker, options);
  fs::permissions(t / "locked.txt", fs::perms::owner_all);
  fs::permissions(t / "closed", fs::perms::owner_all);

  ASSERT_EQ(finder.GroupList.size(), 1u);
  EXPECT_EQ(finder.GroupList[0]->size(), 2u);
  int err = 0;
  EXPECT_EQ(Paths(finder.UnreadableFiles, &err), (std::vector<std::string>{(t / "locked.txt").string()}));
  EXPECT_EQ(err, EACCES);
  EXPECT_EQ(walker.SkippedSystemFolders.Items(), (std::vector<std::u16string>{Folder(t / "sys")}));
  EXPECT_TRUE(walker.SkippedPseudoFolders.Items().empty());
  EXPECT_EQ(Paths(walker.UnreadableFolders), (std::vector<std::string>{(t / "closed/").string()}));

  const std::string log = testkit::ReadFileBytes(logs.path() / "Veltrofind_Log.txt");
  for (const std::string& line :
       {"File list retrieved.\r\nSkipped (SYS): " + (t / "sys/").string() + "\r\n",
        "Cannot read folder: " + (t / "closed/").string() + " (Permission denied)\r\n",
        "Cannot read file: " + (t / "locked.txt").string() + " (Permission denied)\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  // Without logging nothing is written, the lists are filled all the same.
  options.EnableLog = false;
  fs::remove(logs.path() / "Veltrofind_Log.txt");
  RunScan(finder, walker, options);
  EXPECT_FALSE(fs::exists(logs.path() / "Veltrofind_Log.txt"));
  EXPECT_TRUE(finder.UnreadableFiles.empty());  // readable again
}

// Every scan option reaches the engine through TScanOptions: a tree whose result changes with
// the option.
TEST(ScanOptionsPath, DoNotCompareExtReachesTheSimilarNamePass) {
  testkit::TempDir dir;
  dir.write("photo.jpg", "1");
  dir.write("PHOTO.png", "22");
  for (const bool dropExt : {false, true}) {
    SCOPED_TRACE(dropExt);
    TDFinder finder;
    TFindFile walker;
    walker.SystemFolders = TSystemFolders{};
    finder.FolderList.push_back({Folder(dir.path()), 0});
    TScanOptions options;
    options.FindMode = fmSimilarNames;
    options.Similarity = 95;
    options.DoNotCompareExt = dropExt;
    finder.DoNotCompareExt = !dropExt;  // a stale live flag from an earlier scan
    RunScan(finder, walker, options);
    EXPECT_EQ(finder.GroupList.size(), dropExt ? 1u : 0u);
    EXPECT_EQ(finder.DoNotCompareExt.load(), dropExt);
  }
}
