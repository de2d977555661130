#include "platform/FileIO.h"

#include "platform/FileDescriptor.h"
#include "platform/PathCodec.h"
#include "testkit/DropFileCapabilities.h"
#include "testkit/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t ModeOf(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  return st.st_mode & 07777;
}

void OnAlarm(int) {}

}  // namespace

TEST(FileIO, PathParts) {
  struct Case {
    const char* path;
    const char* parent;
    const char* folderPart;
    const char* name;
  };
  const Case cases[] = {
      {"/a/b/c.txt", "/a/b", "/a/b/", "c.txt"},
      {"/c.txt", "/", "/", "c.txt"},
      {"c.txt", ".", "./", "c.txt"},
      {"a/c.txt", "a", "a/", "c.txt"},
      {"/a/b/", "/a/b", "/a/b/", ""},
      {"/", "/", "/", ""},
      {"", ".", "./", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParentFolder(c.path), c.parent) << c.path;
    EXPECT_EQ(FolderPart(c.path), c.folderPart) << c.path;
    EXPECT_EQ(NamePart(c.path), c.name) << c.path;
  }
}

// A pipe read slowly while a timer interrupts the writer again and again: write returns early
// (short writes) or fails with EINTR, and every byte must still arrive, in order.
TEST(FileIO, WriteAllGoesOnAfterShortWritesAndInterrupts) {
  if (testkit::RunningUnderEmulator())
    GTEST_SKIP() << "the user-mode emulator aborts on timer signals inside a blocked write";
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  TFileDescriptor readEnd(ends[0]), writeEnd(ends[1]);
  std::string data(4 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);

  struct sigaction action {}, previous {};
  action.sa_handler = OnAlarm;  // no SA_RESTART: a blocked write returns
  ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
  std::string received;
  std::thread reader([&] {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);  // the writer takes the signals
    std::vector<char> chunk(1000);
    for (;;) {
      const ssize_t n = ::read(readEnd.Get(), chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      received.append(chunk.data(), static_cast<std::size_t>(n));
    }
  });
  const struct itimerval every {{0, 200}, {0, 200}};
  ::setitimer(ITIMER_REAL, &every, nullptr);
  const int code = WriteAll(writeEnd.Get(), data);
  const struct itimerval off {};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  writeEnd.Reset();
  reader.join();
  ::sigaction(SIGALRM, &previous, nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(received == data) << received.size() << " of " << data.size() << " bytes arrived";
}

TEST(FileIO, WriteAllReportsTheErrno) {
  const TFileDescriptor readOnly(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(WriteAll(readOnly.Get(), "x"), EBADF);
  const TFileDescriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (full) {
    EXPECT_EQ(WriteAll(full.Get(), "x"), ENOSPC);
  }
  EXPECT_EQ(WriteAll(readOnly.Get(), ""), 0);  // nothing to write: nothing to fail
}

TEST(ReplaceFile, ReplacesKeepingTheModeAndLeavesNothingBeside) {
  testkit::TempDir dir;
  const auto target = dir.write("report.csv", "old");
  ::chmod(target.c_str(), 0640);
  const TResult r = ReplaceFileContents(target.string(), "new contents");
  ASSERT_TRUE(r) << EncodePath(r.Message);
  EXPECT_EQ(testkit::ReadFileBytes(target), "new contents");
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"report.csv"});

  // A new file, and the private form that resets the mode of an existing one.
  const fs::path fresh = dir.path() / "fresh.txt";
  ASSERT_TRUE(ReplaceFileContents(fresh.string(), "a", {.NewFileMode = 0600, .KeepMode = false}));
  EXPECT_EQ(ModeOf(fresh), 0600u);
  ASSERT_TRUE(ReplaceFileContents(target.string(), "b", {.NewFileMode = 0600, .KeepMode = false}));
  EXPECT_EQ(ModeOf(target), 0600u);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"fresh.txt", "report.csv"}));
}

// Whatever step fails, the old file stays as it was and no temporary is left behind.
TEST(ReplaceFile, AFailedWriteKeepsTheOldFile) {
  testkit::TempDir dir;
  const auto target = dir.write("keep.vltr", "precious");

  // The data cannot be written (a full disk, as the filler reports it).
  TResult r = ReplaceFile(target.string(), [](int fd) {
    EXPECT_EQ(WriteAll(fd, "partial"), 0);
    return ENOSPC;
  });
  EXPECT_EQ(r.Code, ENOSPC);
  EXPECT_EQ(r.Message, ErrnoMessage(ENOSPC));
  EXPECT_EQ(testkit::ReadFileBytes(target), "precious");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"keep.vltr"});

  // A folder the user may not write to: not even the temporary can be made.
  ::chmod(dir.path().c_str(), 0555);
  {
    testcaps::DropFileCapabilities asUser;
    r = ReplaceFileContents(target.string(), "new");
  }
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(r.Code, EACCES);
  EXPECT_EQ(testkit::ReadFileBytes(target), "precious");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"keep.vltr"});
}

TEST(ReplaceFile, WritesOnlyRegularFilesAndOwnLinks) {
  testkit::TempDir dir;
  const std::string shared = (dir.path() / "shared").string();
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  const auto victim = dir.write("victim.conf", "precious");

  // A folder, and a link to a device: refused, nothing written.
  fs::create_directories(shared + "/folder.csv");
  EXPECT_EQ(ReplaceFileContents(shared + "/folder.csv", "x").Code, EISDIR);
  fs::create_symlink("/dev/null", shared + "/dev.csv");
  TResult r = ReplaceFileContents(shared + "/dev.csv", "x");
  EXPECT_EQ(r.Code, EINVAL);
  EXPECT_EQ(EncodePath(r.Message), "/dev/null is not a regular file; choose another file name.");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // The user's own link: the file it leads to is replaced, the link stays.
  const auto mine = dir.write("mine.csv", "old");
  fs::create_symlink(mine, shared + "/own.csv");
  ASSERT_TRUE(ReplaceFileContents(shared + "/own.csv", "new"));
  EXPECT_TRUE(fs::is_symlink(shared + "/own.csv"));
  EXPECT_EQ(testkit::ReadFileBytes(mine), "new");

  // Another user's link in a shared folder is never followed.
  if (::geteuid() == 0) {
    fs::create_symlink(victim, shared + "/planted.csv");
    ASSERT_EQ(::lchown((shared + "/planted.csv").c_str(), 4321, 4321), 0);
    r = ReplaceFileContents(shared + "/planted.csv", "overwritten");
    EXPECT_EQ(r.Code, EPERM);
    EXPECT_NE(EncodePath(r.Message).find("The symbolic link " + shared + "/planted.csv belongs to another user"),
              std::string::npos);
    EXPECT_EQ(testkit::ReadFileBytes(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(shared + "/planted.csv"));
  }
  std::vector<std::string> left = {"dev.csv", "folder.csv", "own.csv"};  // and no temporary
  if (::geteuid() == 0) left.push_back("planted.csv");
  EXPECT_EQ(Names(shared), left);
}

TEST(ReplaceFile, TemporaryNamesStayBesideTheTarget) {
  EXPECT_EQ(ReplaceTempPrefix("/a/b/user.reg"), "/a/b/.user.reg.tmp");
  EXPECT_EQ(ReplaceTempPrefix("out.json"), ".out.json.tmp");
  const std::string longName(255, 'x');
  EXPECT_EQ(ReplaceTempPrefix("/a/" + longName), "/a/." + std::string(200, 'x') + ".tmp");
}

TEST(FileIO, RenameNoReplaceNeverReplaces) {
  testkit::TempDir dir;
  const auto source = dir.write("a.txt", "mine");
  const std::string to = (dir.path() / "b.txt").string();
  // Taken by a file, a folder or a broken link: refused, both sides as they were.
  for (const auto& take : std::vector<std::function<void()>>{
           [&] { dir.write("b.txt", "theirs"); },
           [&] { fs::create_directory(to); },
           [&] { fs::create_symlink(dir.path() / "nowhere", to); }}) {
    take();
    EXPECT_EQ(RenameNoReplace(source.string(), to), EEXIST);
    EXPECT_EQ(testkit::ReadFileBytes(source), "mine");
    EXPECT_TRUE(fs::exists(fs::symlink_status(to)));
    fs::remove(to);
  }
  EXPECT_EQ(RenameNoReplace(source.string(), to), 0);
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(testkit::ReadFileBytes(to), "mine");
  EXPECT_EQ(RenameNoReplace(source.string(), to), ENOENT);
}
