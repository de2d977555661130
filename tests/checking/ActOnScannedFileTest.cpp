// The run acts only on the file that was scanned: a folder swapped for a link after the scan,
// a file or kept copy replaced while the run works, links planted in the target tree, links
// between files of other owners, and what a rehearsal promises.
#include "checking/DeleteFilesTestKit.h"

#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"
#include "testkit/TempHome.h"

using namespace deltest;

namespace {

// One way of acting on the checked files: the operation, the PerformAction value passed with it,
// and a name for trace messages.
struct ActionCase {
  const char16_t* operation;
  int performAction;
  const char* name;
};
// The tests index this table by position: kActions[1] is delete with PerformAction 1, and
// kActions[3] and kActions[4] are the two link operations.
const ActionCase kActions[] = {{kOpDelete, 0, "trash"},     {kOpDelete, 1, "delete"},
                               {kOpMove, 1, "move"},        {kOpSymLinks, 1, "link"},
                               {kOpHardLinks, 1, "hardlink"}};

// The regular files below a folder (folders made on the way do not count).
std::size_t FilesUnder(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && !entry.is_symlink()) ++count;
  return count;
}

// Gives file the last-write time of model.
void SameTimeAs(const std::string& file, const std::string& model) {
  struct stat st {};
  ASSERT_EQ(::stat(model.c_str(), &st), 0);
  // utimensat takes the access time first and the modification time second.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Saves a new version of file the way editors do: a new file renamed over the old name, with
// the same size and last-write time.
void SaveNewVersion(const std::string& file, const std::string& bytes) {
  const std::string fresh = file + ".new";
  { std::ofstream(fresh, std::ios::binary) << bytes; }
  SameTimeAs(fresh, file);
  // The rename puts a new inode under the old name. Size and time match the scan, so only the
  // file's identity shows the change.
  ASSERT_EQ(::rename(fresh.c_str(), file.c_str()), 0);
}

class ActOnScannedFile : public ResultFixture {
protected:
  testkit::TempDir target;

  // The hooks are static. Clearing them here keeps a test that stops early, for example on a
  // failed ASSERT inside a hook, from leaving a hook set for the next test.
  void TearDown() override {
    TDeleteFilesRun::BeforeFirstMove = nullptr;
    TDeleteFilesRun::BeforeSourceGoes = nullptr;
  }

  TRunOutcome RunAction(const ActionCase& action, bool dryRun = false, bool keepStructure = true,
                        const std::string& moveTo = {}) {
    TDeleteFilesOptions options;
    options.OperationName = action.operation;
    options.PerformAction = action.performAction;
    // An empty moveTo sends files into the fixture's target folder.
    options.MoveToFolder = DecodePath(moveTo.empty() ? target.path().string() : moveTo);
    options.KeepFolderStructure = keepStructure;
    options.DryRun = dryRun;
    TDeleteFilesRun run(finder, options, host);
    const TRunOutcome outcome = run.RunOperation();
    // Taken before the run object goes out of scope, so tests can check it later.
    freed = run.FreedBytes();
    return outcome;
  }
  std::int64_t freed = 0;

  // A new round of a table test: no records, no report lines, the tree below `folder` gone.
  void StartOver(const std::string& folder) {
    finder.FileList.clear();
    finder.GroupList.clear();
    host.lines.clear();
    fs::remove_all(Path(folder));
  }

  // root/a/important.cfg kept, root/b/important.cfg checked; then root/b becomes a link to a
  // folder outside the roots holding a file of the same name, size, time and bytes.
  std::string SwapFolderForLink(testkit::TempDir& outside) {
    // The leading "*" marks the checked file. Both files get the same bytes.
    Group({"root/a/important.cfg", "*root/b/important.cfg"}, "setting=1\n");
    finder.FolderList = {{DecodePath(Path("root/")), 0}};
    const std::string planted = (outside.path() / "important.cfg").string();
    { std::ofstream(planted, std::ios::binary) << "setting=1\n"; }
    // The planted file matches the scanned file in name, size, time and bytes, so only the
    // folder's identity can tell them apart.
    SameTimeAs(planted, Path("root/b/important.cfg"));
    fs::remove_all(Path("root/b"));
    fs::create_directory_symlink(outside.path(), Path("root/b"));
    return planted;
  }
};

}  // namespace

TEST_F(ActOnScannedFile, AFolderSwappedForALinkAfterTheScanIsLeftAlone) {
  for (const bool fromProject : {false, true}) {
    for (const ActionCase& action : kActions) {
      SCOPED_TRACE(std::string(action.name) + (fromProject ? " from a project" : " after a scan"));
      StartOver("root");
      // A run after a scan and a run from a project report different reasons for skipping, as the
      // expectation below shows.
      scanned = !fromProject;
      testkit::TempDir outside;
      const std::string planted = SwapFolderForLink(outside);
      RunAction(action);
      EXPECT_EQ(testkit::ReadFileBytes(planted), "setting=1\n") << host.All();
      EXPECT_FALSE(fs::is_symlink(planted));
      EXPECT_EQ(testkit::ReadFileBytes(Path("root/a/important.cfg")), "setting=1\n");
      // Nothing may reach the target through the link, whatever the action.
      EXPECT_EQ(FilesUnder(target.path()), 0u) << host.All();
      EXPECT_TRUE(host.Has(fromProject
                               ? "Skipped, the real path of its folder lies outside the folders of the list:  " +
                                     Path("root/b/important.cfg")
                               : "Skipped, its folder is no longer the folder that was scanned (replaced or "
                                 "moved, for example by a symbolic link):  " +
                                     Path("root/b/important.cfg")))
          << host.All();
      // The skipped file stays in the result.
      EXPECT_TRUE(InResult("root/b/important.cfg"));
    }
  }
}

TEST_F(ActOnScannedFile, AFolderTheScanReachedThroughALinkStillWorks) {
  // The scan followed root/l -> real: the link still leads to the folder it read.
  fs::create_directories(Path("real"));
  fs::create_directories(Path("root"));
  // The link exists before Group, so the records lie under root/l, and the run must follow the
  // link to the same folder the scan read.
  fs::create_directory_symlink(Path("real"), Path("root/l"));
  Group({"root/keep", "*root/l/dup"});
  RunAction(kActions[1]);
  EXPECT_FALSE(fs::exists(Path("real/dup"))) << host.All();
  EXPECT_TRUE(fs::exists(Path("root/keep")));
}

TEST_F(ActOnScannedFile, ANewVersionSavedWhileTheRunWorksIsPutBack) {
  for (const ActionCase& action : kActions) {
    SCOPED_TRACE(action.name);
    StartOver("r");
    Group({"r/keep.txt", "*r/doc.txt"}, "version 1\n");
    // The hook fires after the run has checked the file and before it moves anything, so the
    // change lands mid-run.
    TDeleteFilesRun::BeforeFirstMove = [&](const TDImage&) {
      SaveNewVersion(Path("r/doc.txt"), "version 2\n");
    };
    RunAction(action);
    TDeleteFilesRun::BeforeFirstMove = nullptr;
    EXPECT_FALSE(fs::is_symlink(Path("r/doc.txt"))) << host.All();
    EXPECT_EQ(testkit::ReadFileBytes(Path("r/doc.txt")), "version 2\n") << host.All();
    EXPECT_EQ(FilesUnder(target.path()), 0u);
    EXPECT_TRUE(host.Has("Skipped, the file changed while the run worked on it, so it was put back as it "
                         "was:  " + Path("r/doc.txt")))
        << host.All();
    // Nothing is left under a scratch name.
    for (const auto& entry : fs::directory_iterator(Path("r")))
      EXPECT_EQ(entry.path().filename().string().rfind(".vltr", 0), std::string::npos) << entry.path();
  }
}

TEST_F(ActOnScannedFile, AKeptCopyEditedInPlaceMeanwhileKeepsTheCheckedFile) {
  for (const ActionCase& action : kActions) {
    SCOPED_TRACE(action.name);
    StartOver("r");
    Group({"r/keep.txt", "*r/doc.txt"}, "original\n");
    // Other bytes of the same length with the time put back: only the status-change time tells.
    TDeleteFilesRun::BeforeFirstMove = [&](const TDImage&) {
      const std::string kept = Path("r/keep.txt");
      struct stat st {};
      ASSERT_EQ(::stat(kept.c_str(), &st), 0);
      { std::ofstream(kept, std::ios::binary | std::ios::trunc) << "damaged\n!"; }
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, kept.c_str(), times, 0), 0);
    };
    RunAction(action);
    TDeleteFilesRun::BeforeFirstMove = nullptr;
    EXPECT_EQ(testkit::ReadFileBytes(Path("r/doc.txt")), "original\n") << host.All();
    EXPECT_FALSE(fs::is_symlink(Path("r/doc.txt")));
    EXPECT_TRUE(host.HasPrefix("Skipped, the kept copy " + Path("r/keep.txt") + " changed while the run worked"))
        << host.All();
  }
}

TEST_F(ActOnScannedFile, LinksOnlyJoinFilesOfTheSameOwnerGroupAndMode) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"mode", [](const std::string& f) { ::chmod(f.c_str(), 0666); }},
      {"owner", [](const std::string& f) { (void)!::chown(f.c_str(), 4321, static_cast<gid_t>(-1)); }},
      {"group", [](const std::string& f) { (void)!::chown(f.c_str(), static_cast<uid_t>(-1), 4321); }},
  };
  for (const auto& c : cases)
    for (const ActionCase& action : {kActions[3], kActions[4]}) {
      SCOPED_TRACE(std::string(c.name) + " " + action.name);
      StartOver("r");
      dir.write("r/private", "secret");
      ::chmod(Path("r/private").c_str(), 0600);
      dir.write("r/open", "secret");
      ::chmod(Path("r/open").c_str(), 0600);
      c.change(Path("r/open"));
      struct stat st {};
      ::stat(Path("r/open").c_str(), &st);
      // If chown changed neither the owner nor the group, this environment cannot build the case.
      if (std::string(c.name) != "mode" && st.st_uid != 4321 && st.st_gid != 4321)
        GTEST_SKIP() << "cannot give files away here";
      // r/open is kept and r/private is checked. Linking r/private to r/open would give the
      // private name the kept file's rights.
      Group({"r/open", "*r/private"}, "secret");
      RunAction(action);
      EXPECT_FALSE(fs::is_symlink(Path("r/private"))) << host.All();
      ::stat(Path("r/private").c_str(), &st);
      // One link and an unchanged 0600 mode show that the checked file was neither replaced nor
      // joined to the kept file.
      EXPECT_EQ(st.st_nlink, 1u);
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_TRUE(host.Has("Skipped, the kept file " + Path("r/open") +
                           " has another owner, group or permissions, and a link would give this name "
                           "its access rights:  " + Path("r/private")))
          << host.All();
    }
}

TEST_F(ActOnScannedFile, LinksPlantedInTheTargetTreeAreRefused) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "move");
    StartOver("r");
    Group({"r/a/x", "*r/b/x"}, "data");
    // The mirrored folder of r/b in the target leads back into the scanned tree.
    const fs::path mirrored = target.path() / Path("r/b").substr(1);
    fs::create_directories(mirrored.parent_path());
    fs::remove_all(mirrored);
    // The mirrored folder now leads into r/a, where writing x would land beside the kept file.
    fs::create_directory_symlink(Path("r/a"), mirrored);
    RunAction(copy ? ActionCase{kOpCopy, 1, "copy"} : ActionCase{kOpMove, 1, "move"});
    EXPECT_EQ(testkit::ReadFileBytes(Path("r/b/x")), "data") << host.All();
    std::size_t inA = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(Path("r/a"))) ++inA;
    // r/a still holds only x: nothing was written through the planted link.
    EXPECT_EQ(inA, 1u) << host.All();
    EXPECT_TRUE(host.HasPrefix("Refused, a symbolic link inside the target folder")) << host.All();
    EXPECT_TRUE(host.Has("Skipped, a symbolic link inside the target folder was refused:  " + Path("r/b/x")));
    // The link is removed so that the next round's StartOver and the TempDir cleanup do not meet
    // it.
    fs::remove(mirrored);
  }
}

TEST_F(ActOnScannedFile, AnotherNameOfTheKeptFileIsNoFailure) {
  Group({"keep"}, "data");
  // alias is a second name of keep's data. It joins the group as a checked record, and the
  // record's Group pointer and the finder's FileCount are then kept in step by hand.
  fs::create_hard_link(Path("keep"), Path("alias"));
  finder.GroupList.back()->push_back(Record("alias", true));
  finder.FileList.back()->Group = finder.GroupList.back().get();
  finder.FileCount = static_cast<std::int32_t>(finder.FileList.size());
  RunAction(kActions[1]);
  EXPECT_TRUE(fs::exists(Path("alias")));
  EXPECT_TRUE(host.Has(Path("alias") + " is another name (hard link) of the kept file " + Path("keep") +
                       ": nothing to free, left alone"))
      << host.All();
  // No warning starting "Make sure" may appear for this case.
  EXPECT_FALSE(host.HasPrefix("Make sure")) << host.All();
  EXPECT_TRUE(host.Has("Operation complete."));
}

TEST_F(ActOnScannedFile, FreedBytesCountOnlyDataWhoseLastNameWent) {
  // linked keeps its data through the name "elsewhere", so only dup's 4096 bytes are freed.
  Group({"keep", "*dup", "*linked"}, std::string(4096, 'z'));
  fs::create_hard_link(Path("linked"), Path("elsewhere"));  // outside the result
  RunAction(kActions[1]);
  EXPECT_FALSE(fs::exists(Path("dup"))) << host.All();
  EXPECT_FALSE(fs::exists(Path("linked")));
  EXPECT_EQ(freed, 4096);
}

TEST_F(ActOnScannedFile, AReflinkRehearsalTriesTheFilesystem) {
  Group({"keep", "*dup"}, "shared bytes");
  // A rehearsal changes nothing, but its report has to match what this filesystem can do.
  RunAction({kOpReflinks, 1, "reflink"}, /*dryRun=*/true);
  // This test's filesystem tells the answer: a clone into an unnamed file there.
  TFileDescriptor kept(::open(Path("keep").c_str(), O_RDONLY | O_CLOEXEC));
  // O_TMPFILE gives an unnamed file in the test folder that vanishes when closed. FICLONE on it
  // answers whether blocks can be shared there.
  TFileDescriptor probe(::open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  ASSERT_TRUE(kept && probe);
  const bool canClone = ::ioctl(probe.Get(), FICLONE, kept.Get()) == 0;
  if (canClone)
    EXPECT_TRUE(host.HasPrefix("Would replace by a copy sharing the blocks")) << host.All();
  else
    EXPECT_TRUE(host.HasPrefix("Skipped, this filesystem cannot share blocks")) << host.All();
  // The rehearsal left the duplicate untouched.
  EXPECT_EQ(testkit::ReadFileBytes(Path("dup")), "shared bytes");
}

TEST_F(ActOnScannedFile, AVersionSavedDuringACopyAcrossFilesystemsStays) {
  // The target on another filesystem than the files: the move copies, then removes the source.
  std::error_code error;
  const fs::path other = fs::path("/dev/shm") / ("vltr-move-" + std::to_string(::getpid()));
  struct stat here {}, there {};
  // The test is skipped if the second folder cannot be made, either stat fails, or both sit on the
  // same device.
  if (!fs::create_directories(other, error) || ::stat(dir.path().c_str(), &here) != 0 ||
      ::stat(other.c_str(), &there) != 0 || here.st_dev == there.st_dev) {
    fs::remove_all(other, error);
    GTEST_SKIP() << "no second filesystem here";
  }
  Group({"r/keep.txt", "*r/doc.txt"}, "version 1\n");
  TDeleteFilesRun::BeforeSourceGoes = [&](const TDImage&) {
    SaveNewVersion(Path("r/doc.txt"), "version 2\n");
  };
  // With KeepFolderStructure off, the file goes straight to other/doc.txt.
  RunAction({kOpMove, 1, "move"}, false, false, other.string());
  EXPECT_EQ(testkit::ReadFileBytes(Path("r/doc.txt")), "version 2\n") << host.All();
  EXPECT_EQ(FilesUnder(other), 0u) << host.All();
  EXPECT_TRUE(host.Has("Skipped, the file changed while the run worked on it, so it was put back as it "
                       "was:  " + Path("r/doc.txt")))
      << host.All();
  // Without a change the same move goes through.
  TDeleteFilesRun::BeforeSourceGoes = nullptr;
  StartOver("r");
  // StartOver removed r, so Group writes the files again, this time with the bytes the second move
  // expects to find.
  Group({"r/keep.txt", "*r/doc.txt"}, "version 2\n");
  RunAction({kOpMove, 1, "move"}, false, false, other.string());
  EXPECT_FALSE(fs::exists(Path("r/doc.txt"))) << host.All();
  EXPECT_EQ(testkit::ReadFileBytes(other / "doc.txt"), "version 2\n");
  fs::remove_all(other, error);
}
