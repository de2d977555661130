/*
 * Exercises the helpers that copy, move, delete, identify and resolve files, along with their
 * error texts and byte-size formatting. Each test builds files in a TempDir and checks both the
 * TResult code (an errno value, 0 on success) and what is left on disk. A refused operation must
 * leave source and target as they were. Cross-filesystem cases need a second filesystem at
 * /dev/shm and skip without one. Permission cases run inside a testcaps::DropFileCapabilities
 * scope. One test forks a child and kills it mid-copy through the AfterCopyChunk hook.
 */
#include "platform/FileHelpers.h"
#include "platform/PathCodec.h"

#include "testkit/DropFileCapabilities.h"
#include "testkit/TempHome.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <sys/xattr.h>

namespace fs = std::filesystem;

namespace {

struct timespec MtimeOf(const fs::path& file) {
  struct stat st {};
  // If stat fails, the test is marked failed and the returned time is zero.
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  return st.st_mtim;
}

// Sets a distinct, recognisable last-write time (2001-09-09, with nanoseconds).
void SetOldTime(const fs::path& file) {
  // Access and write times get the same value. The nanosecond part lets the tests see whether
  // sub-second precision is kept by a copy or move.
  const struct timespec times[2] = {{1000000000, 123456700}, {1000000000, 123456700}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A folder on another filesystem than the test folders (tmpfs /dev/shm), or empty.
fs::path OtherFilesystemFolder(const fs::path& near) {
  struct stat a {}, b {};
  // Returns empty when /dev/shm is missing or sits on the same device as near. On the same device
  // a plain rename would succeed, and the copy-then-delete path would go untested.
  if (::stat("/dev/shm", &b) != 0 || ::stat(near.c_str(), &a) != 0 || a.st_dev == b.st_dev)
    return {};
  char templ[] = "/dev/shm/veltrosa-xfs-XXXXXX";
  // mkdtemp makes a fresh folder; the calling test removes it with remove_all.
  if (!::mkdtemp(templ)) return {};
  return templ;
}

}  // namespace

TEST(FormatByteSize, ShortShellForm) {
  const struct {
    std::int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},          {512, "512 bytes"},          {1023, "1023 bytes"},
      {1024, "1.00 KB"},       {1536, "1.50 KB"},           {1520435, "1.44 MB"}, {1520436, "1.45 MB"},
      {1024000, "0.97 MB"},    {15204352, "14.5 MB"},       {152043520, "145 MB"},
      {1099511627776, "1.00 TB"}, {INT64_MAX, "7.99 EB"},
  };
  // The figure is cut, not rounded, to three significant digits. 1520435 bytes is 1.4499998 MB and
  // shows 1.44, while one byte more is 1.4500008 MB and shows 1.45. A value of 1000 or more in one
  // unit moves up a unit, so 1024000 bytes (1000 KB) shows 0.97 MB.
  for (const auto& c : cases) EXPECT_EQ(FormatByteSize(c.bytes), c.text) << c.bytes;
}

TEST(FileOperationErrorText, SystemTextAndHexCode) {
  EXPECT_EQ(FileOperationErrorText(0), "");
  EXPECT_EQ(FileOperationErrorText(EACCES), "Permission denied");
  EXPECT_EQ(FileOperationErrorText(ENAMETOOLONG), "File name too long");
  // The code is printed in hex, padded to at least two digits: 13 becomes 0D and 36 becomes 24.
  // Larger codes keep all their digits.
  EXPECT_EQ(ErrorCodeHex(EACCES), "0D");
  EXPECT_EQ(ErrorCodeHex(ENAMETOOLONG), "24");
  EXPECT_EQ(ErrorCodeHex(0x1234), "1234");
  EXPECT_TRUE(IsPathTooLongError(ENAMETOOLONG));
  EXPECT_FALSE(IsPathTooLongError(ENOENT));
}

TEST(SplitPath, FolderAndNameOfAnExistingFolder) {
  testkit::TempDir dir;
  const auto file = dir.write("a/b/x.jpg", "x");
  const SplitPathResult split = SplitPath(file.string());
  ASSERT_TRUE(split.ok);
  // The folder part keeps its trailing slash, and the mount point is filled in as well.
  EXPECT_EQ(split.folder, (dir.path() / "a/b").string() + "/");
  EXPECT_EQ(split.name, "x.jpg");
  EXPECT_FALSE(split.mountPoint.empty());
  EXPECT_FALSE(SplitPath((dir.path() / "missing/x.jpg").string()).ok);
}

TEST(CopyPath, KeepsDataModeAndTimesAndCreatesFolders) {
  testkit::TempDir dir;
  // The source is 3 MiB plus a distinct tail and is made read-only. The copy must only read it,
  // and the target's mode must also come out read-only.
  const auto source = dir.write("src/a.bin", std::string(3 << 20, 'q') + "tail");
  fs::permissions(source, fs::perms::owner_read | fs::perms::group_read);
  SetOldTime(source);
  const auto target = dir.path() / "deep/new/folders/a.bin";
  // The target's folders do not exist yet; CopyPath has to create all three levels.
  ASSERT_EQ(CopyPath(source.string(), target.string()).Code, 0);
  EXPECT_EQ(testkit::ReadFileBytes(target), testkit::ReadFileBytes(source));
  EXPECT_EQ(fs::status(target).permissions(), fs::status(source).permissions());
  EXPECT_EQ(MtimeOf(target).tv_sec, 1000000000);
  EXPECT_EQ(MtimeOf(target).tv_nsec, 123456700);
  EXPECT_TRUE(fs::exists(source));
}

TEST(CopyPath, NeverReplacesAndLeavesNoPartialFile) {
  testkit::TempDir dir;
  const auto source = dir.write("a.txt", "new");
  const auto existing = dir.write("t/a.txt", "old");
  // An existing target is refused with EEXIST and keeps its old contents.
  EXPECT_EQ(CopyPath(source.string(), existing.string()).Code, EEXIST);
  EXPECT_EQ(testkit::ReadFileBytes(existing), "old");

  EXPECT_EQ(CopyPath((dir.path() / "missing").string(), (dir.path() / "t/m").string()).Code, ENOENT);
  // A missing source must not leave an empty target behind.
  EXPECT_FALSE(fs::exists(dir.path() / "t/m"));
  EXPECT_EQ(CopyPath((dir.path() / "t").string(), (dir.path() / "t2").string()).Code, EISDIR);

  // A FIFO is refused at once instead of blocking the worker forever.
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(CopyPath(fifo.string(), (dir.path() / "f2").string()).Code, EINVAL);
  EXPECT_FALSE(fs::exists(dir.path() / "f2"));
}

TEST(CopyPath, TooLongNameIsReportedAsSuch) {
  testkit::TempDir dir;
  const auto source = dir.write("a.txt", "a");
  // The name is 304 bytes, beyond the usual 255-byte NAME_MAX.
  const auto target = dir.path() / (std::string(300, 'n') + ".txt");
  const int code = CopyPath(source.string(), target.string()).Code;
  EXPECT_EQ(code, ENAMETOOLONG);
  EXPECT_TRUE(IsPathTooLongError(code));
  EXPECT_TRUE(fs::exists(source));
}

TEST(MovePath, RenamesWithinAFilesystemWithoutReplacing) {
  testkit::TempDir dir;
  const auto source = dir.write("a/x.txt", "data");
  const auto target = dir.path() / "b/c/x.txt";
  ASSERT_EQ(MovePath(source.string(), target.string()).Code, 0);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(testkit::ReadFileBytes(target), "data");

  const auto other = dir.write("a/y.txt", "other");
  // A move onto an existing file is refused, and both files keep their data.
  EXPECT_EQ(MovePath(other.string(), target.string()).Code, EEXIST);
  EXPECT_EQ(testkit::ReadFileBytes(target), "data");
  EXPECT_EQ(testkit::ReadFileBytes(other), "other");
  EXPECT_EQ(MovePath((dir.path() / "a").string(), (dir.path() / "z").string()).Code, EISDIR);
}

TEST(MovePath, AcrossFilesystemsCopiesThenDeletes) {
  testkit::TempDir dir;
  const fs::path other = OtherFilesystemFolder(dir.path());
  if (other.empty()) GTEST_SKIP() << "no second filesystem at /dev/shm";
  const auto source = dir.write("a/x.bin", std::string(100000, 'z'));
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
  SetOldTime(source);
  const auto target = other / "sub/x.bin";
  // On another filesystem the move copies and then deletes. The copy must keep the data, the
  // permission bits and the write time.
  EXPECT_EQ(MovePath(source.string(), target.string()).Code, 0);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(testkit::ReadFileBytes(target), std::string(100000, 'z'));
  EXPECT_EQ(MtimeOf(target).tv_sec, 1000000000);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // A source that cannot be deleted stays, and its copy is taken back.
  const auto locked = dir.write("locked/y.bin", "keep");
  // Deleting y.bin needs write permission on its folder. Once locked is read-and-enter only, the
  // copy succeeds but the delete fails, and the move must then remove the copy it made.
  fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  {
    testcaps::DropFileCapabilities noRoot;
    EXPECT_EQ(MovePath(locked.string(), (other / "y.bin").string()).Code, EACCES);
  }
  EXPECT_EQ(testkit::ReadFileBytes(locked), "keep");
  EXPECT_FALSE(fs::exists(other / "y.bin"));
  fs::remove_all(other);
}

TEST(MovePath, ReadOnlyTargetFails) {
  testkit::TempDir dir;
  const auto source = dir.write("a/x.txt", "data");
  fs::create_directories(dir.path() / "ro");
  fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  testcaps::DropFileCapabilities noRoot;
  EXPECT_EQ(MovePath(source.string(), (dir.path() / "ro/x.txt").string()).Code, EACCES);
  EXPECT_EQ(CopyPath(source.string(), (dir.path() / "ro/x.txt").string()).Code, EACCES);
  EXPECT_EQ(MovePath(source.string(), (dir.path() / "ro/new/x.txt").string()).Code, EACCES);
  EXPECT_EQ(testkit::ReadFileBytes(source), "data");
}

TEST(DeletePath, PermanentDeleteOfFilesOnly) {
  testkit::TempDir dir;
  const auto file = dir.write("a/x.txt", "x");
  fs::permissions(file, fs::perms::owner_read);  // a read-only file still goes
  EXPECT_EQ(DeletePath(file.string(), false).Code, 0);
  EXPECT_FALSE(fs::exists(file));
  const TResult missing = DeletePath(file.string(), false);
  EXPECT_EQ(missing.Code, ENOENT);
  EXPECT_EQ(missing.Message, u"No such file or directory");  // the system's text for the code
  EXPECT_EQ(DeletePath((dir.path() / "a").string(), false).Code, EISDIR);
  // With the second argument true as well, a folder is still refused and stays in place.
  EXPECT_EQ(DeletePath((dir.path() / "a").string(), true).Code, EISDIR);
  EXPECT_TRUE(fs::exists(dir.path() / "a"));
}

TEST(DriveQueries, LocalFilesystemIsFixedAndHasCapacity) {
  testkit::TempDir dir;
  const auto file = dir.write("x.txt", "x");
  EXPECT_TRUE(IsOnFixedDrive(file.string()));
  // The recycle-bin capacity reported for a local filesystem is positive.
  EXPECT_GT(RecycleBinCapacity(file.string()), 0);
  EXPECT_TRUE(IsUserAdmin());
  const MountInfo mount = MountOf(dir.path().string());
  ASSERT_TRUE(mount.ok);
  EXPECT_FALSE(mount.fsType.empty());
}

TEST(FileOperationErrorText, ErrnoNameAndText) {
  EXPECT_EQ(ErrorCodeName(EACCES), "EACCES");
  EXPECT_EQ(ErrorCodeText(EROFS), "EROFS - Read-only file system");
  // An unknown code gets a generic name carrying its number.
  EXPECT_EQ(ErrorCodeName(100000), "error 100000");
}

TEST(CopyPath, UnfinishedCopiesNeverCarryTheFinalName) {
  testkit::TempDir dir;
  const std::string data(32 << 20, 'q');
  const auto source = dir.write("big.bin", data);
  const std::string target = (dir.path() / "out/big.bin").string();
  // A copy killed after its first chunk: the final name is not there, only the unfinished file.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // In the child, the hook kills the process once the first chunk is written, so CopyPath never
  // reaches its final rename. _exit runs only if the hook never fires, and the parent's SIGKILL
  // check then fails.
  if (child == 0) {
    AfterCopyChunk = [] { ::raise(SIGKILL); };
    _exit(CopyPath(source.string(), target).Code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_FALSE(fs::exists(target));
  // The partial data sits under the unfinished name and is shorter than the source.
  EXPECT_LT(fs::file_size(UnfinishedCopyName(target)), data.size());
  // An earlier run's leftover (marked as an unfinished copy) is cleared by the next copy to
  // that name; a user's own file of that name is left alone and the copy takes another name.
  fs::create_directories(dir.path() / "out");
  const std::string unfinished = UnfinishedCopyName(target);
  EXPECT_EQ(unfinished, (dir.path() / "out/.big.bin.vltr-unfinished").string());
  fs::remove(unfinished);  // what the killed copy left
  { std::ofstream(unfinished) << "the user's notes"; }
  // Here the file at the unfinished name has no marker, so the copy must keep it and write
  // elsewhere. The two entries counted next are big.bin and the user's file, which shows no other
  // temporary file was left.
  EXPECT_EQ(CopyPath(source.string(), target).Code, 0);
  EXPECT_EQ(fs::file_size(target), data.size());
  EXPECT_EQ(testkit::ReadFileBytes(unfinished), "the user's notes");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "out"), fs::directory_iterator()), 2);
  fs::remove(target);
  // With the marker set, the leftover counts as an unfinished copy and the next copy removes it.
  // The block is skipped where the filesystem refuses user extended attributes.
  if (::setxattr(unfinished.c_str(), "user.veltrosa.unfinished", "1", 1, 0) == 0) {
    EXPECT_EQ(CopyPath(source.string(), target).Code, 0);
    EXPECT_EQ(fs::file_size(target), data.size());
    EXPECT_FALSE(fs::exists(unfinished));
    // The finished copy carries no marker.
    char value[8];
    EXPECT_LT(::getxattr(target.c_str(), "user.veltrosa.unfinished", value, sizeof value), 0);
  }
  // The unfinished name of a 255-byte name still fits, and differs from its neighbour's.
  const std::string a = UnfinishedCopyName("/t/" + std::string(255, 'a'));
  const std::string b = UnfinishedCopyName("/t/" + std::string(254, 'a') + "b");
  // A 255-byte name plus the added prefix and suffix would pass NAME_MAX, so the name must be
  // shortened. Two names that differ only in their last byte must still stay apart; the - 3 leaves
  // out "/t/".
  EXPECT_LE(a.size() - 3, static_cast<std::size_t>(NAME_MAX));
  EXPECT_NE(a, b);
}

TEST(MovePath, AcrossFilesystemsKeepsOwnerAndExtendedAttributes) {
  testkit::TempDir dir;
  const fs::path other = OtherFilesystemFolder(dir.path());
  if (other.empty()) GTEST_SKIP() << "no second filesystem at /dev/shm";
  // Giving the file to uid 4321 needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const auto source = dir.write("x.bin", "owned");
  ASSERT_EQ(::chown(source.c_str(), 4321, 4322), 0);
  // If extended attributes are refused here, only the owner is checked.
  const bool hasXattr = ::setxattr(source.c_str(), "user.origin", "camera", 6, 0) == 0;
  const auto target = other / "x.bin";
  // notKept starts non-empty so the test can see MovePath clear it when everything was carried
  // over.
  std::string notKept = "stale";
  EXPECT_EQ(MovePath(source.string(), target.string(), &notKept).Code, 0);
  EXPECT_EQ(notKept, "");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  if (hasXattr) {
    char value[16] = {};
    EXPECT_EQ(::getxattr(target.c_str(), "user.origin", value, sizeof value), 6);
    EXPECT_STREQ(value, "camera");
  }
  fs::remove_all(other);
}

TEST(IdentifyFile, TellsTheSameFileUnderTwoNames) {
  testkit::TempDir dir;
  const auto a = dir.write("a", "1234");
  dir.write("b", "1234");
  fs::create_hard_link(a, dir.path() / "h");
  FileIdentity ia, ib, ih, idot;
  ASSERT_EQ(IdentifyFile(a.string(), ia).Code, 0);
  ASSERT_EQ(IdentifyFile((dir.path() / "b").string(), ib).Code, 0);
  ASSERT_EQ(IdentifyFile((dir.path() / "h").string(), ih).Code, 0);
  // The "/./" path differs in text but names the same file. SameFile compares identity, not path
  // text.
  ASSERT_EQ(IdentifyFile(dir.path().string() + "/./a", idot).Code, 0);
  EXPECT_TRUE(ia.SameFile(idot));
  EXPECT_TRUE(ia.SameFile(ih));
  EXPECT_EQ(ih.links, 2u);
  EXPECT_FALSE(ia.SameFile(ib));
  EXPECT_EQ(ia.size, 4);
  EXPECT_EQ(IdentifyFile((dir.path() / "none").string(), ia).Code, ENOENT);

  bool equal = false;
  EXPECT_EQ(CompareFileContents(a.string(), (dir.path() / "b").string(), equal).Code, 0);
  EXPECT_TRUE(equal);
  // Same length, differing only in the last byte, so the comparison must read the contents.
  dir.write("c", "1235");
  EXPECT_EQ(CompareFileContents(a.string(), (dir.path() / "c").string(), equal).Code, 0);
  EXPECT_FALSE(equal);
}

TEST(ResolveWriteTarget, FollowsOnlyOwnLinksToRegularFiles) {
  testkit::TempDir dir;
  const std::string shared = (dir.path() / "shared").string();
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  const auto victim = dir.write("victim", "precious");
  std::string resolved, offending;

  // Own link to a regular file: followed.
  fs::create_symlink(victim, shared + "/own.csv");
  EXPECT_EQ(ResolveWriteTarget(shared + "/own.csv", resolved, offending).Code, 0);
  // A link owned by the caller that points to a regular file resolves to the file's own path.
  EXPECT_EQ(resolved, victim.string());
  // A new file: itself.
  EXPECT_EQ(ResolveWriteTarget(shared + "/new.csv", resolved, offending).Code, 0);
  EXPECT_EQ(resolved, shared + "/new.csv");
  // A link to a device node: refused.
  fs::create_symlink("/dev/null", shared + "/dev.csv");
  EXPECT_EQ(ResolveWriteTarget(shared + "/dev.csv", resolved, offending).Code, EINVAL);
  // The refusal names the link's target, not the link.
  EXPECT_EQ(offending, "/dev/null");
  EXPECT_EQ(WriteTargetRefusal(EINVAL, offending), "/dev/null is not a regular file; choose another file name.");
  // Another user's link: never followed.
  if (::geteuid() == 0) {
    // The link is given to another uid, which needs root. It is refused with EPERM, and offending
    // is the link itself; Message is the decoded refusal text.
    fs::create_symlink(victim, shared + "/planted.csv");
    ASSERT_EQ(::lchown((shared + "/planted.csv").c_str(), 4321, 4321), 0);
    const TResult refused = ResolveWriteTarget(shared + "/planted.csv", resolved, offending);
    EXPECT_EQ(refused.Code, EPERM);
    EXPECT_EQ(offending, shared + "/planted.csv");
    EXPECT_EQ(refused.Message, DecodePath(WriteTargetRefusal(EPERM, offending)));
    EXPECT_NE(WriteTargetRefusal(EPERM, offending).find("belongs to another user"), std::string::npos);
  }
}
