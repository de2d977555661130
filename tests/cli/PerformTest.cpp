/*
 * Tests of the `perform` command, run in-process against a saved project. Each fixture test builds
 * groups of duplicates in a temporary folder with Group, where a leading "*" marks a checked file,
 * and saves them with SaveProject. It then calls Perform with the arguments that follow the
 * project path and checks the exit status, the captured report, the files on disk and the project
 * as Reopen reads it back. Status 0 means everything was done, 1 means something was skipped or
 * refused, and 2 is the refusal seen for an inexact result.
 */
#include "cli/PerformCommand.h"

#include "checking/DeleteFilesTestKit.h"
#include "cli/ScanCommand.h"
#include "testkit/DropFileCapabilities.h"
#include "platform/OperationLock.h"
#include "project/Project.h"
#include "testkit/ResultText.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

using namespace deltest;
using veltrosa::cli::ParseCommandLine;
using veltrosa::cli::RunPerformProjectCommand;

namespace {

// Fixture shared by the command tests. SaveProject must run before Perform or Reopen, since both
// read the `project` path it sets.
class PerformCommand : public ResultFixture {
protected:
  std::string project;
  // Read only by SaveProject, so a test changes it before saving.
  int findMode = 1;  // equal content

  // Saves the fixture finder's current groups as result.vltr in the temporary folder. A failed
  // ASSERT here returns from this helper only, and the test goes on.
  void SaveProject() {
    project = Path("result.vltr");
    TProject p(finder);
    p.Settings.FindMode = findMode;
    std::u16string error;
    ASSERT_TRUE(testkit::Ok(p.SaveAs(DecodePath(project)), error)) << S(error);
  }

  // Runs `veltrosa-cli perform PROJECT args...`; returns the exit status, stdout in out.
  int Perform(std::vector<std::string> args, std::string* out = nullptr) {
    // Puts the subcommand and the project first, so callers pass only the action and its flags.
    args.insert(args.begin(), {"perform", project});
    const auto parsed = ParseCommandLine(args);
    EXPECT_TRUE(parsed.Ok()) << parsed.Error;
    // Returning 2 on a parse error makes a test that expects 0 or 1 fail as well.
    if (!parsed.Ok()) return 2;
    // Capture must be paired with GetCapturedStdout, so the command runs between the two calls.
    testing::internal::CaptureStdout();
    const int status = RunPerformProjectCommand(parsed.Options);
    const std::string text = testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return status;
  }

  // The full paths and check states of a project file.
  std::vector<std::pair<std::string, int>> Reopen() {
    // A fresh finder holds only what the saved file contains, not what the fixture still has in
    // memory.
    TDFinder other;
    TProject p(other);
    std::u16string error;
    EXPECT_TRUE(testkit::Ok(p.Open(DecodePath(project)), error)) << S(error);
    std::vector<std::pair<std::string, int>> files;
    for (const auto& group : other.GroupList)
      for (const TDImage* r : *group) files.emplace_back(S(r->GetFullName()), r->CheckState);
    // Sorting by path lets tests index the result, e.g. "changed/a" comes before "keep/a".
    std::sort(files.begin(), files.end());
    return files;
  }
};

}  // namespace

// Two of three files are checked. Both go, the emptied folder x goes with --delete-empty-folders,
// and the rewritten project lists only keep/a.
TEST_F(PerformCommand, DeleteWritesTheUpdatedResultBack) {
  Group({"keep/a", "*x/a", "*y/a"});
  SaveProject();
  std::string out;
  EXPECT_EQ(Perform({"delete", "--yes", "--delete-empty-folders"}, &out), 0);
  EXPECT_NE(out.find("Operation complete.\n2 of 2 checked files deleted."), std::string::npos) << out;
  for (const char* gone : {"x/a", "y/a"}) EXPECT_FALSE(fs::exists(Path(gone))) << gone;
  EXPECT_FALSE(fs::exists(Path("x")));
  const auto files = Reopen();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].first, Path("keep/a"));
}

// With every file of a group checked, nothing is deleted, the status is 1 and the project keeps
// both entries.
TEST_F(PerformCommand, AFullyCheckedGroupKeepsItsFiles) {
  Group({"*z/b", "*w/b"});
  SaveProject();
  std::string out;
  EXPECT_EQ(Perform({"delete", "--yes"}, &out), 1);
  EXPECT_NE(out.find("Skipped, no unchecked file of group 1 is left"), std::string::npos) << out;
  EXPECT_NE(out.find("0 of 2 checked files deleted."), std::string::npos) << out;
  for (const char* stays : {"z/b", "w/b"}) EXPECT_TRUE(fs::exists(Path(stays))) << stays;
  EXPECT_EQ(Reopen().size(), 2u);
}

TEST_F(PerformCommand, TrashKeepsFilesThatChangedAndReportsThem) {
  Group({"keep/a", "*x/a", "*changed/a"});
  SaveProject();
  { std::ofstream(Path("changed/a")) << "edited later"; }
  std::string out;
  EXPECT_EQ(Perform({"trash", "--yes"}, &out), 1);
  EXPECT_NE(out.find("Skipped, changed since the scan"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(Path("x/a")));
  // Trashed files land under XDG_DATA_HOME, so the info folder shows the trash was used.
  EXPECT_TRUE(fs::exists(fs::path(std::getenv("XDG_DATA_HOME")) / "Trash/info"));
  const auto files = Reopen();
  ASSERT_EQ(files.size(), 2u);
  // A skipped file stays checked in the rewritten project.
  EXPECT_EQ(files[0], std::make_pair(Path("changed/a"), int {csUserChecked}));
  EXPECT_EQ(files[1].first, Path("keep/a"));
}

TEST_F(PerformCommand, CopyNeedsAnExistingTargetOrYes) {
  Group({"keep/a", "*x/a"});
  SaveProject();
  // Snapshot of the project bytes, used to show that a copy leaves the project unchanged.
  const std::string before = testkit::ReadFileBytes(project);
  testkit::TempDir outside;
  const std::string target = outside.path().string() + "/out/dups";
  // The parent of the target does not exist, so without --yes the run refuses and creates nothing.
  EXPECT_EQ(Perform({"copy", "--target", target, "--flat"}), 1);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(Perform({"copy", "--target", target, "--flat", "--yes"}), 0);
  // With --flat the file lands directly in the target under its own name; "dup" is the content the
  // groups were written with.
  EXPECT_EQ(testkit::ReadFileBytes(target + "/a"), "dup");
  EXPECT_TRUE(fs::exists(Path("x/a")));
  EXPECT_EQ(testkit::ReadFileBytes(project), before);  // a copy changes no result
}

TEST_F(PerformCommand, MoveAndLinkFromTheCommandLine) {
  Group({"keep/m", "*x/m"});
  SaveProject();
  testkit::TempDir outside;
  const std::string target = outside.path().string() + "/moved";
  fs::create_directories(target);
  EXPECT_EQ(Perform({"move", "--target", target, "--flat", "--yes"}), 0);
  EXPECT_EQ(testkit::ReadFileBytes(target + "/m"), "dup");
  EXPECT_FALSE(fs::exists(Path("x/m")));
  EXPECT_EQ(Reopen().size(), 1u);

  // Clears the finder so the second group is saved on its own.
  finder.Clear(true);
  Group({"keep/n", "*z/n"});
  SaveProject();
  EXPECT_EQ(Perform({"link", "--yes"}), 0);
  // The checked file becomes a symlink, and reading through it still gives the kept content.
  EXPECT_TRUE(fs::is_symlink(Path("z/n")));
  EXPECT_EQ(testkit::ReadFileBytes(Path("z/n")), "dup");
  EXPECT_EQ(Reopen().size(), 1u);
}

TEST_F(PerformCommand, FreeableBytesCountHardLinkedDataOnce) {
  dir.write("a", "abc");
  fs::create_hard_link(Path("a"), Path("h"));
  // a and h share one inode, while b holds a separate copy of the same three bytes.
  Group({"a", "*h", "*b"}, "abc");
  const veltrosa::cli::ScanTotals totals = veltrosa::cli::CountTotals(finder);
  EXPECT_EQ(totals.Files, 3);
  EXPECT_EQ(totals.CheckedFiles, 2);
  // Two data blocks of three bytes each minus the one kept gives 3.
  EXPECT_EQ(totals.DuplicateBytes, 3);  // two data blocks of 3 bytes, one kept
  // Only b frees its three bytes, so 3 + 0 = 3.
  EXPECT_EQ(totals.CheckedBytes, 3);    // h frees nothing: a keeps its data
}

TEST_F(PerformCommand, RefusesBeforeTouchingAnything) {
  // A size-only result: trash, delete and link need --allow-inexact.
  findMode = 4;
  Group({"keep/a", "*x/a"});
  SaveProject();
  // Refused with status 2 before any file is touched.
  EXPECT_EQ(Perform({"delete", "--yes"}), 2);
  EXPECT_TRUE(fs::exists(Path("x/a")));
  EXPECT_EQ(Perform({"delete", "--yes", "--allow-inexact"}), 0);
  EXPECT_FALSE(fs::exists(Path("x/a")));

  // A project that cannot be written back: nothing is done.
  findMode = 1;
  finder.Clear(true);
  Group({"keep/b", "*y/b"});
  SaveProject();
  ::chmod(dir.path().c_str(), 0555);
  {
    // Within this scope file capabilities are dropped, so the mode bits apply even to a privileged
    // run.
    testcaps::DropFileCapabilities noRoot;
    EXPECT_EQ(Perform({"delete", "--yes"}), 1);
  }
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_TRUE(fs::exists(Path("y/b")));

  // A target inside a scanned folder is refused before it is made.
  EXPECT_EQ(Perform({"move", "--target", Path("dups"), "--yes"}), 1);
  EXPECT_FALSE(fs::exists(Path("dups")));
  EXPECT_TRUE(fs::exists(Path("y/b")));
}

TEST_F(PerformCommand, TheLastCopyIsNeverDeleted) {
  Group({"keep/a", "*x/a"});
  SaveProject();
  // The only unchecked copy disappears after the scan, so deleting x/a could lose the data.
  fs::remove(Path("keep/a"));
  std::string out;
  EXPECT_EQ(Perform({"delete", "--yes"}, &out), 1);
  EXPECT_EQ(testkit::ReadFileBytes(Path("x/a")), "dup");
  // The message puts two spaces before the path.
  EXPECT_NE(out.find("so this may be the last copy:  " + Path("x/a")), std::string::npos) << out;
  const auto files = Reopen();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1], std::make_pair(Path("x/a"), int {csUserChecked}));
}

// Parse-level checks. A non-empty error must appear as a substring of parsed.Error, while an empty
// one means the line parses.
TEST(PerformOptions, InexactMethodsNeedAllowInexactToGiveUpFiles) {
  const struct {
    std::vector<std::string> args;
    std::string error;  // empty: accepted
  } cases[] = {
      {{"scan", "--method", "size", "--autocheck", "bigger", "--perform", "delete", "--yes", "/a"},
       "delete: the method 'size' does not compare every byte"},
      {{"scan", "--method", "similar-name", "--autocheck", "older", "--perform", "link", "--yes", "/a"},
       "link: the method 'similar-name' does not compare every byte"},
      {{"scan", "--method", "size", "--autocheck", "older", "--perform", "trash", "--yes",
        "--allow-inexact", "/a"}, ""},
      {{"scan", "--method", "size", "--autocheck", "older", "--perform", "copy", "--target", "/t",
        "--yes", "/a"}, ""},
      {{"scan", "--autocheck", "older", "--perform", "delete", "--yes", "/a"}, ""},
      // Move gives the files up from where they were, as the window's rule says; copy does not.
      {{"scan", "--method", "size", "--autocheck", "older", "--perform", "move", "--target", "/t",
        "--yes", "/a"}, "move: the method 'size' does not compare every byte"},
      // Similar content compares every byte only at 100 %.
      {{"scan", "--method", "similar-content", "--autocheck", "older", "--perform", "trash",
        "--yes", "/a"}, "trash: the method 'similar-content' does not compare every byte"},
      {{"scan", "--method", "similar-content", "--similarity", "100", "--autocheck", "older",
        "--perform", "trash", "--yes", "/a"}, ""},
      {{"scan", "--allow-inexact", "/a"}, "--allow-inexact needs --perform"},
      {{"scan", "--method", "size", "--autocheck", "older", "--perform", "hardlink", "--yes", "/a"},
       "hardlink: the method 'size' does not compare every byte"},
      {{"scan", "--method", "size-name", "--autocheck", "older", "--perform", "reflink", "--yes", "/a"},
       "reflink: the method 'size-name' does not compare every byte"},
      {{"scan", "--autocheck", "older", "--perform", "hardlink", "/a"}, "hardlink changes or removes files"},
      {{"scan", "--autocheck", "older", "--perform", "reflink", "--flat", "/a"}, "--flat: --perform reflink takes no target"},
  };
  // Each case is parsed on its own; nothing is run.
  for (const auto& c : cases) {
    const auto parsed = ParseCommandLine(c.args);
    if (c.error.empty())
      EXPECT_TRUE(parsed.Ok()) << parsed.Error;
    else
      EXPECT_NE(parsed.Error.find(c.error), std::string::npos) << parsed.Error;
  }
}

// The run's messages name files: their control characters reach the terminal escaped.
TEST_F(PerformCommand, FileNamesInMessagesAreEscaped) {
  // The name holds an ESC control byte followed by a terminal sequence.
  Group({"keep/e\x1b[2Jx", "*changed/e\x1b[2Jx"});
  SaveProject();
  { std::ofstream(Path("changed/e\x1b[2Jx")) << "edited later"; }
  std::string out;
  EXPECT_EQ(Perform({"delete", "--yes"}, &out), 1);
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  // The byte appears as the four characters \x1b instead.
  EXPECT_NE(out.find(Path("changed/e\\x1b[2Jx")), std::string::npos) << out;
}

// A crafted project may list "/" as its folder: its checked files in system folders (here the
// user's application-data folder, also reached through a link) are left alone and stay
// checked, unless --no-protect says otherwise.
TEST_F(PerformCommand, SystemFoldersStayProtectedInACraftedProject) {
  const std::string config = std::getenv("XDG_CONFIG_HOME");
  fs::create_directories(config + "/app");
  // A link inside the temporary folder reaches the same protected folder by another path.
  fs::create_directory_symlink(config + "/app", Path("link"));
  Group({"keep/a", "*" + config + "/app/a", "*free/a"});
  Group({"keep/b", "*link/b"});
  // Listing "/" as the only folder puts every path inside the list, so only the protection rule
  // can stop the deletions.
  finder.FolderList.clear();
  finder.FolderList.push_back({u"/", 0});
  SaveProject();

  std::string out;
  EXPECT_EQ(Perform({"delete", "--yes"}, &out), 1);
  EXPECT_EQ(testkit::ReadFileBytes(config + "/app/a"), "dup");
  EXPECT_EQ(testkit::ReadFileBytes(config + "/app/b"), "dup");
  EXPECT_FALSE(fs::exists(Path("free/a")));
  EXPECT_NE(out.find("Skipped, in a protected system folder (--no-protect acts on it): " + config +
                     "/app/a"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Skipped, in a protected system folder (--no-protect acts on it): " + Path("link/b")),
            std::string::npos)
      << out;
  const auto files = Reopen();
  // keep/a, app/a, keep/b and link/b remain, while free/a is gone.
  EXPECT_EQ(files.size(), 4u);
  for (const std::string& kept : {config + "/app/a", Path("link/b")})
    EXPECT_NE(std::find(files.begin(), files.end(), std::make_pair(kept, int {csUserChecked})), files.end())
        << kept << " is no longer checked in the project";

  // With --no-protect both protected files are deleted and the status is 0.
  EXPECT_EQ(Perform({"delete", "--yes", "--no-protect"}, &out), 0) << out;
  EXPECT_FALSE(fs::exists(config + "/app/a"));
  EXPECT_FALSE(fs::exists(Path("link/b")));
}

// Runs of one user take turns: while another holds the lock, --no-wait refuses and touches
// nothing (flock is per open file description, so this process can be the other run).
TEST_F(PerformCommand, NoWaitRefusesWhileAnotherRunHoldsTheLock) {
  Group({"keep/a", "*x/a"});
  SaveProject();
  const std::string before = testkit::ReadFileBytes(project);
  // The lock is held through another open file description in this same process, which stands in
  // for another run.
  TOperationLock other;
  ASSERT_EQ(other.Acquire(false, nullptr, nullptr), TLockOutcome::Taken) << other.FailureText();
  testing::internal::CaptureStderr();
  // --no-wait makes the run give up at once instead of waiting for the lock.
  EXPECT_EQ(Perform({"delete", "--yes", "--no-wait"}), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("another Veltrosa file operation is running; nothing was done"), std::string::npos)
      << err;
  EXPECT_TRUE(fs::exists(Path("x/a")));
  EXPECT_EQ(testkit::ReadFileBytes(project), before);
  // A rehearsal changes nothing and does not wait.
  EXPECT_EQ(Perform({"delete", "--dry-run", "--no-wait"}), 0);
  other.Release();
  // Once the lock is released, the same command succeeds.
  EXPECT_EQ(Perform({"delete", "--yes", "--no-wait"}), 0);
  EXPECT_FALSE(fs::exists(Path("x/a")));
}

TEST_F(PerformCommand, AFolderSwappedForALinkOutsideTheListIsLeftAlone) {
  Group({"root/a/important.cfg", "*root/b/important.cfg"}, "setting=1\n");
  // Only root/ is listed, so the real path of root/b after the swap falls outside the list.
  finder.FolderList = {{DecodePath(Path("root/")), 0}};
  SaveProject();
  // root/b becomes a link to a folder outside the list holding a file of the same name, size,
  // time and bytes.
  testkit::TempDir outside;
  const std::string planted = (outside.path() / "important.cfg").string();
  fs::copy_file(Path("root/b/important.cfg"), planted);
  // Copying the modification time makes the planted file match in name, size, time and bytes, so
  // only the real-path check tells it apart.
  fs::last_write_time(planted, fs::last_write_time(Path("root/b/important.cfg")));
  fs::remove_all(Path("root/b"));
  fs::create_directory_symlink(outside.path(), Path("root/b"));
  // Every action that gives up a file must skip it. The planted file keeps its bytes and is never
  // replaced by a link.
  for (const char* action : {"trash", "delete", "link", "hardlink"}) {
    SCOPED_TRACE(action);
    std::string out;
    EXPECT_EQ(Perform({action, "--yes"}, &out), 1);
    EXPECT_NE(out.find("Skipped, the real path of its folder lies outside the folders of the list:  " +
                       Path("root/b/important.cfg")),
              std::string::npos)
        << out;
    EXPECT_EQ(testkit::ReadFileBytes(planted), "setting=1\n");
    EXPECT_FALSE(fs::is_symlink(planted));
  }
}

TEST_F(PerformCommand, FreedCountsOnlyDataWhoseLastNameWent) {
  // Three names of 4096 bytes each. Deleting dup frees its data, while linked keeps its data alive
  // through the extra hard link outside the result, so the total is 4096.
  Group({"keep", "*dup", "*linked"}, std::string(4096, 'z'));
  fs::create_hard_link(Path("linked"), Path("outside-the-result"));
  SaveProject();
  std::string out;
  EXPECT_EQ(Perform({"delete", "--yes", "--bytes"}, &out), 0);
  EXPECT_NE(out.find("\nFreed 4096 bytes.\n"), std::string::npos) << out;
}
