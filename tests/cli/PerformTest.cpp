#include "cli/PerformCommand.h"

#include "checking/DeleteFilesTestKit.h"
#include "project/Project.h"

#include <cstdlib>
#include <fstream>

using namespace deltest;
using veltrosa::cli::ParseCommandLine;
using veltrosa::cli::RunPerformProjectCommand;

namespace {

class PerformCommand : public ResultFixture {
protected:
  std::string project;

  void SaveProject() {
    project = Path("result.vltr");
    TProject p(finder);
    std::u16string error;
    ASSERT_TRUE(p.SaveAs(DecodePath(project), error)) << S(error);
  }

  // Runs `veltrosa-cli perform PROJECT args...`; returns the exit status, stdout in out.
  int Perform(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), {"perform", project});
    const auto parsed = ParseCommandLine(args);
    EXPECT_TRUE(parsed.Ok()) << parsed.Error;
    if (!parsed.Ok()) return 2;
    testing::internal::CaptureStdout();
    const int status = RunPerformProjectCommand(parsed.Options);
    const std::string text = testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return status;
  }

  // The full paths and check states of a project file.
  std::vector<std::pair<std::string, int>> Reopen() {
    TDFinder other;
    TProject p(other);
    std::u16string error;
    EXPECT_TRUE(p.Open(DecodePath(project), error)) << S(error);
    std::vector<std::pair<std::string, int>> files;
    for (const auto& group : other.GroupList)
      for (const TDImage* r : *group) files.emplace_back(S(r->GetFullName()), r->CheckState);
    std::sort(files.begin(), files.end());
    return files;
  }
};

}  // namespace

TEST_F(PerformCommand, DeleteWritesTheUpdatedResultBack) {
  Group({"keep/a", "*x/a", "*y/a"});
  Group({"*z/b", "*w/b"});  // fully checked: both go
  SaveProject();
  std::string out;
  EXPECT_EQ(Perform({"delete", "--yes", "--delete-empty-folders"}, &out), 0);
  EXPECT_NE(out.find("Operation complete.\n4 of 4 checked files deleted."), std::string::npos) << out;
  for (const char* gone : {"x/a", "y/a", "z/b", "w/b"}) EXPECT_FALSE(fs::exists(Path(gone))) << gone;
  EXPECT_FALSE(fs::exists(Path("x")));
  const auto files = Reopen();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].first, Path("keep/a"));
}

TEST_F(PerformCommand, TrashKeepsFilesThatChangedAndReportsThem) {
  Group({"keep/a", "*x/a", "*changed/a"});
  SaveProject();
  { std::ofstream(Path("changed/a")) << "edited later"; }
  std::string out;
  EXPECT_EQ(Perform({"trash", "--yes"}, &out), 1);
  EXPECT_NE(out.find("Skipped, changed since the scan"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(Path("x/a")));
  EXPECT_TRUE(fs::exists(fs::path(std::getenv("XDG_DATA_HOME")) / "Trash/info"));
  const auto files = Reopen();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], std::make_pair(Path("changed/a"), int {csUserChecked}));
  EXPECT_EQ(files[1].first, Path("keep/a"));
}

TEST_F(PerformCommand, CopyNeedsAnExistingTargetOrYes) {
  Group({"keep/a", "*x/a"});
  SaveProject();
  const std::string before = testkit::ReadFileBytes(project);
  const std::string target = Path("out/dups");
  EXPECT_EQ(Perform({"copy", "--target", target, "--flat"}), 1);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(Perform({"copy", "--target", target, "--flat", "--yes"}), 0);
  EXPECT_EQ(testkit::ReadFileBytes(target + "/a"), "dup");
  EXPECT_TRUE(fs::exists(Path("x/a")));
  EXPECT_EQ(testkit::ReadFileBytes(project), before);  // a copy changes no result
}

TEST_F(PerformCommand, MoveAndLinkFromTheCommandLine) {
  Group({"keep/m", "*x/m"});
  SaveProject();
  const std::string target = Path("moved");
  fs::create_directories(target);
  EXPECT_EQ(Perform({"move", "--target", target, "--flat", "--yes"}), 0);
  EXPECT_EQ(testkit::ReadFileBytes(target + "/m"), "dup");
  EXPECT_FALSE(fs::exists(Path("x/m")));
  EXPECT_EQ(Reopen().size(), 1u);

  finder.Clear(true);
  Group({"keep/n", "*z/n"});
  SaveProject();
  EXPECT_EQ(Perform({"link", "--yes"}), 0);
  EXPECT_TRUE(fs::is_symlink(Path("z/n")));
  EXPECT_EQ(testkit::ReadFileBytes(Path("z/n")), "dup");
  EXPECT_EQ(Reopen().size(), 1u);
}

// The run's messages name files: their control characters reach the terminal escaped.
TEST_F(PerformCommand, FileNamesInMessagesAreEscaped) {
  Group({"keep/e\x1b[2Jx", "*changed/e\x1b[2Jx"});
  SaveProject();
  { std::ofstream(Path("changed/e\x1b[2Jx")) << "edited later"; }
  std::string out;
  EXPECT_EQ(Perform({"delete", "--yes"}, &out), 1);
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_NE(out.find(Path("changed/e\\x1b[2Jx")), std::string::npos) << out;
}
