/*
 * Tests moving files to the trash in the layout file managers read. The data goes into files/ and
 * a .trashinfo file with Path= and a DeletionDate goes into info/. Paths are percent-encoded. A
 * name already in files/ gets a numbered variant, and overlong names are cut to fit. Files on
 * another filesystem go to a .Trash-uid folder at that mount point, with a path relative to it.
 * Without a home folder nothing is trashed. Each home-trash test first empties
 * XDG_DATA_HOME/Trash, because trash names and counts depend on what is already there.
 */
#include "platform/Trash.h"

#include "platform/FileHelpers.h"
#include "testkit/TempHome.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

fs::path HomeTrash() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash"; }

// The Path= and DeletionDate= values of a .trashinfo file.
struct Info {
  std::string path, date;
};
// The header must be the first line; rfind from position 0 only tests the start. Each key must
// begin a line, and a missing key leaves its field empty.
Info ReadInfo(const fs::path& file) {
  const std::string text = testkit::ReadFileBytes(file);
  std::smatch m;
  Info info;
  EXPECT_EQ(text.rfind("[Trash Info]\n", 0), 0u) << text;
  if (std::regex_search(text, m, std::regex("\nPath=([^\n]*)\n"))) info.path = m[1];
  if (std::regex_search(text, m, std::regex("\nDeletionDate=([^\n]*)\n"))) info.date = m[1];
  return info;
}

void ClearHomeTrash() {
  std::error_code ec;
  // The error_code overload makes a missing trash folder not an error.
  fs::remove_all(HomeTrash(), ec);
}

}  // namespace

TEST(Trash, HomeTrashLayoutAFileManagerReads) {
  ClearHomeTrash();
  testkit::TempDir dir;
  const std::string odd = "a b%\xff.jpg";  // blank, percent sign and an invalid UTF-8 byte
  const auto file = dir.write("photos/" + odd, "pixels");
  ASSERT_EQ(DeletePath(file.string(), true).Code, 0);
  EXPECT_FALSE(fs::exists(file));

  const fs::path trashed = HomeTrash() / "files" / odd;
  EXPECT_EQ(testkit::ReadFileBytes(trashed), "pixels");
  const Info info = ReadInfo(HomeTrash() / "info" / (odd + ".trashinfo"));
  // The blank and the 0xFF byte must be percent-encoded in Path=.
  EXPECT_EQ(info.path.find_first_of(" \xff"), std::string::npos) << info.path;
  // canonical resolves any symlink in the temporary folder's path, since Path= holds the resolved
  // absolute path.
  EXPECT_EQ(TrashDecodePath(info.path), fs::canonical(dir.path()).string() + "/photos/" + odd);
  // The deletion date is local time to the second, with no time zone.
  EXPECT_TRUE(std::regex_match(info.date, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
  // The trash folder is created with mode 0700.
  EXPECT_EQ(fs::status(HomeTrash()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(Trash, SameNamesGetUniqueTrashNames) {
  ClearHomeTrash();
  testkit::TempDir dir;
  for (const char* folder : {"a", "b", "c"}) {
    const auto file = dir.write(std::string(folder) + "/x.jpg", folder);
    ASSERT_EQ(TrashFile(file.string()), 0);
  }
  EXPECT_EQ(testkit::ReadFileBytes(HomeTrash() / "files/x.jpg"), "a");
  // The number goes before the extension, and each info file is named after the trash name plus
  // .trashinfo.
  EXPECT_EQ(testkit::ReadFileBytes(HomeTrash() / "files/x.2.jpg"), "b");
  EXPECT_EQ(testkit::ReadFileBytes(HomeTrash() / "files/x.3.jpg"), "c");
  EXPECT_EQ(TrashDecodePath(ReadInfo(HomeTrash() / "info/x.3.jpg.trashinfo").path),
            fs::canonical(dir.path()).string() + "/c/x.jpg");

  // A name already in files/ without an info file is not replaced either.
  const auto stray = HomeTrash() / "files/y.txt";
  testkit::TempDir other;
  { std::ofstream(stray) << "stray"; }
  ASSERT_EQ(TrashFile(other.write("y.txt", "mine").string()), 0);
  EXPECT_EQ(testkit::ReadFileBytes(stray), "stray");
  // files/y.txt exists without an info file, yet it still counts as taken, so the new file becomes
  // y.2.txt.
  EXPECT_EQ(testkit::ReadFileBytes(HomeTrash() / "files/y.2.txt"), "mine");
  EXPECT_FALSE(fs::exists(HomeTrash() / "info/y.txt.trashinfo"));

  std::int64_t size = 0, count = 0;
  // Every entry in files/ counts, the stray file included. That gives 5 entries and 12 bytes: 1
  // byte each for "a", "b" and "c", 5 for "stray" and 4 for "mine".
  ASSERT_TRUE(QueryRecycleBin(dir.path().string() + "/any", size, count));
  EXPECT_EQ(count, 5);
  EXPECT_EQ(size, 3 + 5 + 4);
}

TEST(Trash, LongNamesAreCutToFitTheInfoFile) {
  ClearHomeTrash();
  testkit::TempDir dir;
  const std::string name = std::string(240, 'l') + ".jpeg";
  const auto file = dir.write(name, "long");
  ASSERT_EQ(TrashFile(file.string()), 0);
  ASSERT_EQ(std::distance(fs::directory_iterator(HomeTrash() / "info"), {}), 1);
  const fs::path info = fs::directory_iterator(HomeTrash() / "info")->path();
  // The info file's name, including .trashinfo, must fit in NAME_MAX, while Path= still holds the
  // full original name.
  EXPECT_LE(info.filename().string().size(), static_cast<std::size_t>(NAME_MAX));
  EXPECT_EQ(TrashDecodePath(ReadInfo(info).path), fs::canonical(dir.path()).string() + "/" + name);
  const std::string stored = info.filename().string();
  // sizeof counts the terminating NUL, so sizeof(".trashinfo") - 1 = 10 characters are cut from
  // the end to get the data file's name.
  EXPECT_EQ(testkit::ReadFileBytes(HomeTrash() / "files" /
                                   stored.substr(0, stored.size() - sizeof(".trashinfo") + 1)),
            "long");
}

TEST(Trash, OtherFilesystemUsesTopdirTrashWithRelativePath) {
  testkit::TempDir dir;
  struct stat shm {}, here {};
  // The test needs /dev/shm to be a separate, writable filesystem, and is skipped otherwise.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable filesystem at /dev/shm";
  const MountInfo mount = MountOf("/dev/shm");
  ASSERT_TRUE(mount.ok);
  char templ[] = "/dev/shm/veltrosa-trash-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const fs::path folder = templ;
  const fs::path file = folder / "t.txt";
  { std::ofstream(file) << "tmpfs"; }

  // TrashFor with false reports whether the trash folder already exists. The last line then
  // removes it only if this run created it.
  const bool trashExisted = TrashFor(file.string(), false).ok;
  const TrashLocation loc = TrashFor(file.string(), true);
  ASSERT_TRUE(loc.ok);
  EXPECT_FALSE(loc.home);
  EXPECT_EQ(loc.topdir, mount.mountPoint);
  // The trash folder sits at the mount point and is named after the user id.
  EXPECT_EQ(fs::path(loc.dir).filename(), ".Trash-" + std::to_string(::getuid()));

  ASSERT_EQ(TrashFile(file.string()), 0);
  EXPECT_FALSE(fs::exists(file));
  // The entry's name may carry a number when an earlier run left a t.txt there.
  bool found = false;
  for (const auto& entry : fs::directory_iterator(fs::path(loc.dir) / "info")) {
    const Info info = ReadInfo(entry.path());
    // Path= is relative to the mount point, so the mount point and the slash after it are removed.
    // A root mount point has no extra slash. For example, /dev/shm/veltrosa-trash-ab/t.txt becomes
    // veltrosa-trash-ab/t.txt.
    const std::string expected = file.string().substr(mount.mountPoint.size() + (mount.mountPoint == "/" ? 0 : 1));
    if (TrashDecodePath(info.path) != expected) continue;
    found = true;
    EXPECT_NE(info.path.front(), '/');
    const std::string stored = entry.path().filename().string();
    // Removing 10 characters strips ".trashinfo" to give the data file's name.
    const fs::path data = fs::path(loc.dir) / "files" / stored.substr(0, stored.size() - 10);
    EXPECT_EQ(testkit::ReadFileBytes(data), "tmpfs");
    // Only this run's entry is removed; other entries in the shared trash stay.
    fs::remove(data);
    fs::remove(entry.path());
  }
  EXPECT_TRUE(found);
  fs::remove_all(folder);
  if (!trashExisted) fs::remove_all(loc.dir);  // leave the machine's /dev/shm as it was
}

TEST(Trash, PathEncodingRoundTrips) {
  const struct {
    const char* raw;
    const char* encoded;
  } cases[] = {
      {"/home/u/a.jpg", "/home/u/a.jpg"},
      {"/x/a b.jpg", "/x/a%20b.jpg"},
      {"/x/100%", "/x/100%25"},
      {"/x/\xc3\xa9t\xc3\xa9", "/x/%C3%A9t%C3%A9"},
      {"rel/\xff", "rel/%FF"},
  };
  // Blanks, percent signs and bytes outside ASCII become %XX with uppercase hex. Letters, digits,
  // dots and slashes stay as they are.
  for (const auto& c : cases) {
    EXPECT_EQ(TrashEncodePath(c.raw), c.encoded);
    EXPECT_EQ(TrashDecodePath(c.encoded), c.raw);
  }
  // Malformed escapes decode to themselves, with no bytes lost.
  EXPECT_EQ(TrashDecodePath("bad%zz%4"), "bad%zz%4");
}

TEST(Trash, WithoutAHomeNothingIsMadeAtTheRoot) {
  testkit::TempDir dir;
  const auto file = dir.write("x.txt", "keep me");
  // A child without HOME and without an entry in the password database.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::chmod(dir.path().c_str(), 0777);
    // As root the child switches to uid 54321 so that no home comes from the password database.
    // The 0777 mode lets that user reach the file. Exit codes 10 to 13 tell which step failed.
    if (::geteuid() == 0 && ::setresuid(54321, 54321, 54321) != 0) _exit(10);
    if (!TrashHomeFolder().empty()) _exit(11);
    if (TrashAvailable()) _exit(12);
    if (TrashFile(file.string()) != kNoHomeError) _exit(13);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // A non-root user still has a home in the password database, so exit code 11 means the test
  // cannot check this case.
  if (::geteuid() != 0 && WEXITSTATUS(status) == 11) GTEST_SKIP() << "this user has a home";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testkit::ReadFileBytes(file), "keep me");
  // No trash folder may appear under the root in place of the missing home.
  EXPECT_FALSE(fs::exists("/.local/share/Trash/files/x.txt"));

  // Without HOME the password database gives the home.
  const char* saved = std::getenv("HOME");
  const std::string keep = saved ? saved : "";
  ::unsetenv("HOME");
  // With HOME unset, the home comes from the password database. It must be empty or an absolute
  // path other than "/".
  const std::string home = TrashHomeFolder();
  if (!keep.empty()) ::setenv("HOME", keep.c_str(), 1);
  EXPECT_TRUE(home.empty() || home[0] == '/');
  EXPECT_NE(home, "/");
}
