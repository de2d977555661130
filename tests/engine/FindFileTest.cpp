#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "engine/Filter.h"
#include "engine/FindFile.h"
#include "platform/PathCodec.h"
#include "testkit/DropFileCapabilities.h"
#include "testkit/TempHome.h"

namespace fs = std::filesystem;

namespace {

std::u16string U(const fs::path& p) { return DecodePath(p.string()); }
std::u16string Folder(const fs::path& p) { return DecodePath(p.string()) + u"/"; }

// A walker that protects nothing of the machine (tests set their own system folders) and
// collects the full paths of what it reports.
struct Walk {
  TFindFile walker;
  std::vector<std::string> files;
  Walk() {
    walker.SystemFolders = TSystemFolders{};
    walker.Recurse = true;
    walker.SetFilters({u"*.*"});
    walker.OnNewFileEvent = [this](const TSharedFolder& d, const TDirEntry& e) {
      files.push_back(EncodePath(d.str() + e.Name));
    };
  }
  std::vector<std::string> Run(std::vector<fs::path> roots) {
    walker.Folders.clear();
    for (auto& r : roots) walker.Folders.push_back(Folder(r));
    files.clear();
    walker.Execute();
    return files;
  }
};

std::vector<std::string> Rel(const fs::path& base, const std::vector<std::string>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(fs::path(f).lexically_relative(base).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FindFileTest, WalksBreadthFirstAndReportsOnlyRegularFiles) {
  testkit::TempDir dir;
  const fs::path& t = dir.path();
  dir.write("top.txt", "1");
  dir.write(".hidden", "1");
  dir.write("a/deep/d.txt", "1");
  dir.write("a/a.txt", "1");
  dir.write("b/b.txt", "1");
  dir.write("empty.txt", "");
  fs::create_symlink(t / "top.txt", t / "link-to-file");
  ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0600), 0);  // must not hang the walk
  Walk w;
  w.walker.SkipZeroFiles = true;
  const auto files = w.Run({t});
  // Every file of a folder comes before the files of its subfolders; a level comes before the
  // next one.
  std::vector<std::string> rel;
  for (const auto& f : files) rel.push_back(fs::path(f).lexically_relative(t).string());
  auto pos = [&](const std::string& name) {
    return std::find(rel.begin(), rel.end(), name) - rel.begin();
  };
  ASSERT_EQ(rel.size(), 5u) << testing::PrintToString(rel);
  EXPECT_LT(pos("top.txt"), pos("a/a.txt"));
  EXPECT_LT(pos(".hidden"), pos("b/b.txt"));
  EXPECT_LT(pos("a/a.txt"), pos("a/deep/d.txt"));
  EXPECT_LT(pos("b/b.txt"), pos("a/deep/d.txt"));

  w.walker.SkipZeroFiles = false;
  EXPECT_EQ(w.Run({t}).size(), 6u);
  w.walker.Recurse = false;
  EXPECT_EQ(Rel(t, w.Run({t})), (std::vector<std::string>{".hidden", "empty.txt", "top.txt"}));
  w.walker.Attributes &= ~static_cast<std::uint32_t>(ffHidden);
  EXPECT_EQ(Rel(t, w.Run({t})), (std::vector<std::string>{"empty.txt", "top.txt"}));
}

TEST(FindFileTest, FolderLinksInsideTheRootsAreNotFollowedOthersAreOnce) {
  testkit::TempDir dir, outside;
  const fs::path& t = dir.path();
  dir.write("root/real/r.txt", "1");
  outside.write("o.txt", "1");
  fs::create_directory_symlink(t / "root/real", t / "root/to-real");      // inside the root
  fs::create_directory_symlink(t / "root", t / "root/real/to-parent");    // a loop
  fs::create_directory_symlink(outside.path(), t / "root/to-outside");    // outside all roots
  fs::create_directory_symlink(t / "missing", t / "root/dangling");
  Walk w;
  EXPECT_EQ(Rel(t, w.Run({t / "root"})),
            (std::vector<std::string>{"root/real/r.txt", "root/to-outside/o.txt"}));
  // The target of a link is walked once, even when two links lead to it.
  fs::create_directory_symlink(outside.path(), t / "root/real/again-outside");
  EXPECT_EQ(w.Run({t / "root"}).size(), 2u);
}

TEST(FindFileTest, ProtectedFoldersAreSkippedAndRecorded) {
  testkit::TempDir dir;
  const fs::path& t = dir.path();
  dir.write("home/me/mine.txt", "1");
  dir.write("home/me/.config/app/c.txt", "1");
  dir.write("home/other/theirs.txt", "1");
  dir.write("home/loose.txt", "1");
  dir.write("opt/tool/t.txt", "1");
  dir.write("optional/keep.txt", "1");
  Walk w;
  w.walker.SystemFolders.Profile = Folder(t / "home/me");
  w.walker.SystemFolders.Profiles = Folder(t / "home");
  w.walker.SystemFolders.AppDataParents = {Folder(t / "home/me/.config")};
  w.walker.SystemFolders.ProgramFiles = Folder(t / "opt");
  w.walker.ProtectSystemFolders = true;
  EXPECT_EQ(Rel(t, w.Run({t})), (std::vector<std::string>{"home/me/mine.txt", "optional/keep.txt"}));
  const auto& skipped = w.walker.SkippedSystemFolders.Items();
  EXPECT_TRUE(w.walker.SkippedSystemFolders.Contains(Folder(t / "home/other")));
  EXPECT_TRUE(w.walker.SkippedSystemFolders.Contains(Folder(t / "opt")));
  EXPECT_TRUE(std::is_sorted(skipped.begin(), skipped.end()));
  // The folder of all profiles as a root walks nothing.
  EXPECT_TRUE(w.Run({t / "home"}).empty());
  w.walker.ProtectSystemFolders = false;
  EXPECT_EQ(w.Run({t}).size(), 6u);
}

TEST(FindFileTest, LaunchersOnTheDesktopAreNotReported) {
  testkit::TempDir dir;
  const fs::path& t = dir.path();
  dir.write("Desktop/app.desktop", "1");
  dir.write("Desktop/sub/other.DESKTOP", "1");
  dir.write("Desktop/note.txt", "1");
  dir.write("elsewhere/app.desktop", "1");
  Walk w;
  w.walker.SystemFolders.Desktop = Folder(t / "Desktop");
  EXPECT_EQ(Rel(t, w.Run({t})),
            (std::vector<std::string>{"Desktop/note.txt", "elsewhere/app.desktop"}));
}

TEST(FindFileTest, FilterExcludesOrKeepsMatches) {
  testkit::TempDir dir;
  const fs::path& t = dir.path();
  dir.write("a.JPG", "123");
  dir.write("b.png", "1");
  dir.write("c.txt", "12345");
  dir.write("skip/d.jpg", "1");
  TFilter filter;
  filter.Enabled = true;
  Walk w;
  w.walker.Filter = &filter;

  filter.Mode = 1;  // include only *.jpg and *.png
  filter.SetExtensionsText(u"*.jpg|*.png");
  EXPECT_EQ(Rel(t, w.Run({t})), (std::vector<std::string>{"a.JPG", "b.png", "skip/d.jpg"}));

  filter.Mode = 0;  // exclude: smaller than 0 excludes nothing
  filter.SetExtensionsText(u"");
  filter.SmallerOn = true;
  filter.SmallerSize = 0;
  EXPECT_EQ(w.Run({t}).size(), 4u);
  filter.SmallerOn = false;
  filter.BiggerOn = true;  // bigger than 0 excludes every non-empty file
  EXPECT_TRUE(w.Run({t}).empty());
  filter.BiggerOn = false;

  filter.Folders = {Folder(t / "skip")};
  EXPECT_EQ(Rel(t, w.Run({t})), (std::vector<std::string>{"a.JPG", "b.png", "c.txt"}));
  filter.Enabled = false;
  EXPECT_EQ(w.Run({t}).size(), 4u);
}

TEST(FindFileTest, AbortFromTheFolderEventStopsTheWalk) {
  testkit::TempDir dir;
  dir.write("a.txt", "1");
  dir.write("sub/b.txt", "1");
  Walk w;
  int folders = 0;
  w.walker.OnNewPath = [&](const std::u16string&, int, bool& abort) { abort = ++folders >= 1; };
  EXPECT_TRUE(w.Run({dir.path()}).empty());
  EXPECT_EQ(folders, 1);
}

TEST(FindFileTest, OddNamesDeepTreesAndUnreadableFoldersDoNotStopTheWalk) {
  testkit::TempDir dir;
  const fs::path& t = dir.path();
  dir.write("ok.txt", "1");
  // A name that is not valid UTF-8 is found and names the same file again.
  const std::string odd = (t / "bad\xff\xfe.txt").string();
  { std::FILE* f = std::fopen(odd.c_str(), "w"); ASSERT_TRUE(f); std::fclose(f); }
  // A chain of folders whose path is longer than 4096 bytes.
  int fd = ::open(t.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const std::string part(200, 'd');
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(::mkdirat(fd, part.c_str(), 0700), 0);
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
    const int file = ::openat(fd, "f.txt", O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    ::close(file);
  }
  ::close(fd);
  Walk w;
  const auto files = w.Run({t});
  EXPECT_NE(std::find(files.begin(), files.end(), odd), files.end());
  EXPECT_GE(files.size(), 10u);  // the reachable part of the chain
  EXPECT_LE(files.size(), 27u);

  // A root that is a file, or does not exist, walks nothing.
  EXPECT_TRUE(w.Run({t / "ok.txt"}).empty());
  EXPECT_TRUE(w.Run({t / "missing"}).empty());
}

TEST(FindFileTest, UnreadableFolderYieldsNothing) {
  const testcaps::DropFileCapabilities asPlainUser;  // root would read the folder anyway
  testkit::TempDir dir;
  dir.write("locked/x.txt", "1");
  dir.write("open/y.txt", "1");
  fs::permissions(dir.path() / "locked", fs::perms::none);
  Walk w;
  EXPECT_EQ(Rel(dir.path(), w.Run({dir.path()})), (std::vector<std::string>{"open/y.txt"}));
  fs::permissions(dir.path() / "locked", fs::perms::owner_all);
}

// Listing ahead on threads gives the same files, in the same order, with the same unreadable
// folders, as listing each folder when its turn comes; a stop in the middle ends both. The tree
// has more entries in one folder than the lister keeps ahead, and a folder it cannot read.
TEST(FindFileTest, ListingAheadWalksTheSameFilesInTheSameOrder) {
  const testcaps::DropFileCapabilities asPlainUser;
  testkit::TempDir dir;
  const fs::path& t = dir.path();
  for (int i = 0; i < 9000; ++i) dir.write("wide/f" + std::to_string(i), "");
  for (int i = 0; i < 60; ++i)
    for (int j = 0; j < 3; ++j)
      dir.write("deep/d" + std::to_string(i % 7) + "/s" + std::to_string(i) + "/f" + std::to_string(j), "1");
  dir.write("locked/x.txt", "1");
  fs::permissions(t / "locked", fs::perms::none);
  auto walk = [&](int threads, int stopAfter) {
    Walk w;
    w.walker.ListThreads = threads;
    int folders = 0;
    w.walker.OnNewPath = [&](const std::u16string&, int, bool& abort) { abort = ++folders == stopAfter; };
    auto files = w.Run({t});
    std::vector<std::u16string> unreadable;
    for (const auto& f : w.walker.UnreadableFolders) unreadable.push_back(f.Path);
    return std::make_pair(files, unreadable);
  };
  const auto inTurn = walk(0, 0);
  EXPECT_EQ(inTurn.first.size(), 9000u + 180u);
  EXPECT_EQ(inTurn.second, std::vector<std::u16string>{Folder(t / "locked")});
  EXPECT_EQ(walk(1, 0), inTurn);
  EXPECT_EQ(walk(3, 0), inTurn);
  // Stopped at the 20th folder, with the listers still ahead of the walk.
  const auto stopped = walk(2, 20);
  EXPECT_EQ(stopped, walk(0, 20));
  EXPECT_LT(stopped.first.size(), inTurn.first.size());
  fs::permissions(t / "locked", fs::perms::owner_all);
}

TEST(FindFileTest, PrepareRootsResolvesLinksAndDropsNestedRoots) {
  testkit::TempDir dir;
  const fs::path& t = dir.path();
  fs::create_directories(t / "a/b");
  fs::create_directories(t / "c");
  fs::create_directory_symlink(t / "c", t / "link-c");
  std::vector<std::u16string> roots = {Folder(t / "a/b"), Folder(t / "link-c"), Folder(t / "missing"),
                                       Folder(t / "a"), Folder(t / "c"), Folder(t / "a")};
  PrepareRoots(roots);
  // The link becomes its target (already listed: dropped), the inner root and the repeated
  // root go, and a root that cannot be resolved does not take the others with it.
  EXPECT_EQ(roots, (std::vector<std::u16string>{Folder(t / "a"), Folder(t / "c")}));
  EXPECT_EQ(ResolveFolderLink(Folder(t / "a")), Folder(t / "a"));
  EXPECT_EQ(ResolveFolderLink(U(t / "link-c")), Folder(fs::canonical(t / "c")));
  EXPECT_EQ(ResolveFolderLink(U(t / "nothing")), u"");
}

}  // namespace

// Each reported file carries the (device, inode) its folder had when it was listed, also for
// a folder reached through a link: the file operations check it again before acting.
TEST(FindFileTest, ReportedFoldersCarryTheIdentityTheyWereListedWith) {
  testkit::TempDir dir;
  dir.write("a/x", "1");
  dir.write("real/y", "1");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "a/linked");
  TFindFile walker;
  walker.SystemFolders = TSystemFolders{};
  walker.Recurse = true;
  walker.SetFilters({u"*.*"});
  std::vector<std::pair<std::string, TSharedFolder>> seen;
  walker.OnNewFileEvent = [&](const TSharedFolder& d, const TDirEntry& e) {
    seen.emplace_back(EncodePath(d.str() + e.Name), d);
  };
  walker.Folders = {Folder(dir.path() / "a")};
  walker.Execute();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& [path, folder] : seen) {
    SCOPED_TRACE(path);
    struct stat st {};
    ASSERT_EQ(::stat(fs::path(path).parent_path().c_str(), &st), 0);
    EXPECT_TRUE(folder.Identified());
    EXPECT_EQ(folder.Device(), static_cast<std::uint64_t>(st.st_dev));
    EXPECT_EQ(folder.Inode(), static_cast<std::uint64_t>(st.st_ino));
  }
  // Text alone (a project file) carries none.
  EXPECT_FALSE(TSharedFolder(u"/a/").Identified());
}
