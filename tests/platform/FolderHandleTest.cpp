/*
 * Checks opening folders as descriptors without following a symbolic link in the final step,
 * creating and entering subfolders relative to an open folder, and moves relative to folder
 * descriptors that refuse to replace or that swap two entries. Each test builds its tree in a
 * fresh TempDir. Results are errno codes, with 0 for success.
 */
#include "platform/FolderHandle.h"

#include "testkit/TempHome.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

TEST(FolderHandle, ALinkInTheLastStepIsNeverEntered) {
  testkit::TempDir dir;
  fs::create_directories(dir.path() / "real/sub");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  dir.write("file", "x");
  struct Case {
    const char* path;
    int code;
  } cases[] = {{"real", 0}, {"real/", 0}, {"link", ELOOP}, {"link/", ELOOP}, {"link/sub", 0},
               {"file", ENOTDIR}, {"missing", ENOENT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TFileDescriptor fd;
    EXPECT_EQ(OpenFolderNoFollow((dir.path() / c.path).string(), fd), c.code);
    // The descriptor is filled only on success.
    EXPECT_EQ(fd.Valid(), c.code == 0);
  }
  // Followed on request, and the real path tells where it leads.
  TFileDescriptor fd;
  ASSERT_EQ(OpenFolderFollow((dir.path() / "link").string(), fd), 0);
  EXPECT_EQ(OpenFolderRealPath(fd.Get()), fs::canonical(dir.path() / "real").string() + "/");
}

TEST(FolderHandle, SubfoldersAreMadeAndEnteredWithoutFollowingLinks) {
  testkit::TempDir dir;
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "planted");
  TFileDescriptor root, sub;
  ASSERT_EQ(OpenFolderNoFollow(dir.path().string(), root), 0);
  EXPECT_EQ(OpenSubfolder(root.Get(), "made", true, sub), 0);
  EXPECT_TRUE(fs::is_directory(dir.path() / "made"));
  EXPECT_EQ(OpenSubfolder(root.Get(), "planted", true, sub), ELOOP);
  EXPECT_EQ(OpenSubfolder(root.Get(), "absent", false, sub), ENOENT);
  // A name that leaves the folder is refused with EINVAL, even when creation is allowed.
  EXPECT_EQ(OpenSubfolder(root.Get(), "..", true, sub), EINVAL);
}

TEST(FolderHandle, MovesNeverReplaceAndExchangesSwap) {
  testkit::TempDir dir;
  dir.write("a", "first");
  dir.write("b", "second");
  TFileDescriptor root;
  ASSERT_EQ(OpenFolderNoFollow(dir.path().string(), root), 0);
  EXPECT_EQ(RenameNoReplaceAt(root.Get(), "a", root.Get(), "b"), EEXIST);
  std::string aside;
  // MoveAside reports the name it chose in aside, and the checks below use that name.
  ASSERT_EQ(MoveAside(root.Get(), "a", ".aside", aside), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "a"));
  EXPECT_EQ(testkit::ReadFileBytes(dir.path() / aside), "first");
  TFileState state;
  ASSERT_EQ(StateAt(root.Get(), aside, state), 0);
  EXPECT_TRUE(state.regular);
  EXPECT_EQ(state.size, 5);
  const int swapped = ExchangeAt(root.Get(), aside, "b");
  // Where the filesystem has no exchange, it reports EINVAL or ENOSYS, and the rest of the test is
  // skipped.
  if (swapped == EINVAL || swapped == ENOSYS) GTEST_SKIP() << "no exchange on this filesystem";
  ASSERT_EQ(swapped, 0);
  EXPECT_EQ(testkit::ReadFileBytes(dir.path() / "b"), "first");
  EXPECT_EQ(testkit::ReadFileBytes(dir.path() / aside), "second");
}
