// Exports and project files never write through a link planted by another user, and never
// turn a device node or FIFO into a regular file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/DFinder.h"
#include "platform/PathCodec.h"
#include "project/Export.h"
#include "project/Project.h"
#include "testkit/ResultText.h"
#include "testkit/TempHome.h"

namespace fs = std::filesystem;

TEST(ExportLinks, OnlyOwnLinksToRegularFilesAreFollowed) {
  testkit::TempDir dir;
  const std::string shared = (dir.path() / "shared").string();
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  const auto victim = dir.write("root-owned.conf", "precious");
  ::mkfifo((dir.path() / "fifo").c_str(), 0600);
  TDFinder finder;
  TProject project(finder);
  std::u16string error;

  // A link to a FIFO stays a link to a FIFO.
  fs::create_symlink(dir.path() / "fifo", shared + "/pipe.csv");
  EXPECT_FALSE(testkit::Ok(ExportToTargets(project, DecodePath(shared + "/pipe.csv")), error));
  EXPECT_NE(Utf16ToUtf8(error).find("is not a regular file"), std::string::npos) << Utf16ToUtf8(error);
  EXPECT_TRUE(fs::is_fifo(dir.path() / "fifo"));

  if (::geteuid() == 0) {
    fs::create_symlink(victim, shared + "/report.csv");
    ASSERT_EQ(::lchown((shared + "/report.csv").c_str(), 4321, 4321), 0);
    for (const char* name : {"/report.csv"}) {
      error.clear();
      EXPECT_FALSE(testkit::Ok(ExportToTargets(project, DecodePath(shared + name)), error));
      EXPECT_NE(Utf16ToUtf8(error).find("The symbolic link " + shared + name + " belongs to another user"),
                std::string::npos)
          << Utf16ToUtf8(error);
    }
    fs::create_symlink(victim, shared + "/result.vltr");
    ASSERT_EQ(::lchown((shared + "/result.vltr").c_str(), 4321, 4321), 0);
    EXPECT_FALSE(testkit::Ok(project.SaveAs(DecodePath(shared + "/result.vltr")), error));
    EXPECT_EQ(testkit::ReadFileBytes(victim), "precious");
  }

  // The user's own link is followed and stays a link.
  const auto mine = dir.write("mine.csv", "old");
  fs::create_symlink(mine, shared + "/own.csv");
  EXPECT_TRUE(testkit::Ok(ExportToTargets(project, DecodePath(shared + "/own.csv")), error)) << Utf16ToUtf8(error);
  EXPECT_TRUE(fs::is_symlink(shared + "/own.csv"));
  EXPECT_EQ(testkit::ReadFileBytes(mine).rfind("Checked, Line", 0), 0u);
}
