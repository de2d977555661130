// What a project file may be and where its entries may act: a project is read only when it
// is a regular file within the size limit (a FIFO or a device is refused before it is read,
// never waited on), and the checked files of a crafted project that lie in system folders
// are found, also when a link in the path leads there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/PathCodec.h"
#include "project/FileImage.h"
#include "project/Project.h"
#include "project/ResultKit.h"
#include "project/SystemFolderGuard.h"
#include "testkit/ResultText.h"
#include "testkit/TempHome.h"

namespace fs = std::filesystem;

namespace {

std::u16string U(const fs::path& p) { return DecodePath(p.string()); }

}  // namespace

// Each case is refused at once with a reason; none of them is waited on or read.
TEST(ProjectLimits, OnlyRegularFilesWithinTheLimitAreRead) {
  testkit::TempDir dir;
  const fs::path fifo = dir.path() / "fifo.vltr";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A project bigger than the limit, without the disk space: a sparse file.
  const fs::path huge = dir.path() / "huge.vltr";
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(MaxProjectFileSize + 1)), 0);
    ::close(fd);
  }
  struct Case {
    fs::path file;
    const char16_t* reason;
  } const cases[] = {
      {fifo, u"It is not a regular file."},
      {"/dev/null", u"It is not a regular file."},
      {dir.path(), u"Is a directory"},
      {huge, u"The file is too large"},
  };
  for (const Case& c : cases) {
    std::string bytes = "left over";
    const TResult read = ReadWholeFile(U(c.file), bytes, MaxProjectFileSize);
    EXPECT_FALSE(read.ok()) << c.file;
    EXPECT_NE(read.Message.find(c.reason), std::u16string::npos) << c.file << ": " << EncodePath(read.Message);
    EXPECT_TRUE(bytes.empty()) << c.file;

    TDFinder finder;
    TProject project(finder);
    std::u16string error;
    EXPECT_FALSE(testkit::Ok(project.Open(U(c.file)), error)) << c.file;
    EXPECT_NE(error.find(c.reason), std::u16string::npos) << EncodePath(error);
  }
}

TEST(ProjectLimits, CheckedFilesInSystemFoldersAreFoundByTheirRealFolder) {
  testkit::TempDir dir;
  const std::string config = std::getenv("XDG_CONFIG_HOME");  // an application-data folder
  fs::create_directories(config + "/app");
  fs::create_directory_symlink(config + "/app", dir.path() / "link");
  const std::u16string outside = U(dir.path() / "a");
  TDFinder finder;
  finder.FolderList.push_back({u"/", 0});
  AddGroup(finder, 1,
           {{outside, 1, csUnchecked},
            {U(config + "/app/a"), 1, csUserChecked},
            {U(dir.path() / "link/b"), 1, csAutoChecked},
            {U(config + "/app/unchecked"), 1, csUnchecked},
            {u"/usr/share/doc/x", 1, csUserChecked},
            {u"/opt/tool/x", 1, csUserChecked},
            {U(dir.path() / "free"), 1, csUserChecked}});
  const std::vector<TDImage*> found = CheckedFilesInSystemFolders(finder);
  std::vector<std::string> names;
  for (const TDImage* record : found) names.push_back(EncodePath(record->GetFullName()));
  EXPECT_EQ(names, (std::vector<std::string>{config + "/app/a", (dir.path() / "link/b").string(),
                                             "/usr/share/doc/x", "/opt/tool/x"}));
}
