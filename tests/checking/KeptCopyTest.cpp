// The run never acts on the wrong file or on the last copy: the kept copy must still be there
// as scanned and be another file; irreversible actions on equal-content results compare bytes;
// project entries must lie inside the folder list; targets and emptied folders by real paths.
#include "checking/DeleteFilesTestKit.h"

#include <fstream>
#include <sys/mount.h>
#include <unistd.h>
#include <sys/wait.h>

#include "platform/Trash.h"

using namespace deltest;

namespace {

void Rewrite(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Rewrites a file with other bytes of the same length and puts its last-write time back, as
// `cp -p` or `touch -r` would: every metadata check still passes.
void ReplaceKeepingTime(const fs::path& file, const std::string& bytes) {
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  Rewrite(file, bytes);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class KeptCopy : public ResultFixture {
protected:
  TRunOutcome RunWith(const std::u16string& operation, int performAction, int findMode,
                      bool checkEntries = false, const std::string& target = {}) {
    TDeleteFilesOptions options;
    options.OperationName = operation;
    options.PerformAction = performAction;
    options.FindMode = findMode;
    options.CheckEntries = checkEntries;
    options.MoveToFolder = DecodePath(target);
    TDeleteFilesRun run(finder, options, host, stop.get_token());
    return run.RunOperation();
  }
};

struct ActionCase {
  const char16_t* operation;
  int performAction;
  const char* name;
};
const ActionCase kGivingUp[] = {
    {kOpDelete, 0, "trash"}, {kOpDelete, 1, "delete"}, {kOpMove, 1, "move"}, {kOpSymLinks, 1, "link"}};

}  // namespace

TEST_F(KeptCopy, AMissingOrChangedKeptFileKeepsTheCheckedOnes) {
  for (const ActionCase& action : kGivingUp) {
    for (const bool removeKept : {true, false}) {
      SCOPED_TRACE(std::string(action.name) + (removeKept ? ", kept file deleted" : ", kept file edited"));
      finder.Clear(true);
      host.lines.clear();
      fs::remove_all(dir.path() / "g");
      testkit::TempDir target;
      Group({"g/keep/a", "*g/x/a"});
      if (removeKept)
        fs::remove(Path("g/keep/a"));
      else
        Rewrite(Path("g/keep/a"), "edited");
      RunWith(action.operation, action.performAction, 1, false, target.path().string());
      EXPECT_EQ(testkit::ReadFileBytes(Path("g/x/a")), "dup");
      EXPECT_FALSE(fs::is_symlink(Path("g/x/a")));
      ASSERT_NE(Find("g/x/a"), nullptr);
      EXPECT_EQ(Find("g/x/a")->CheckState, csUserChecked);
      EXPECT_TRUE(host.Has("Skipped, no unchecked file of group 1 is left as it was scanned, so this "
                           "may be the last copy:  " + Path("g/x/a")))
          << host.All();
    }
  }
  // A group whose files are all checked has no copy to keep: nothing of it goes.
  finder.Clear(true);
  Group({"*f/1", "*f/2"});
  EXPECT_EQ(RunWith(kOpDelete, 1, 1), TRunOutcome::Completed);
  EXPECT_TRUE(fs::exists(Path("f/1")));
  EXPECT_TRUE(fs::exists(Path("f/2")));
  EXPECT_TRUE(InResult("f/1"));
  ExpectConsistent();
}

TEST_F(KeptCopy, TheKeptFileUnderAnotherNameIsNeverTouched) {
  // "/a/./x" names the kept file a second time.
  Group({"a/x", "*a/./x"});
  // A folder replaced after the scan by a link to its sibling.
  Group({"b/y", "*c/y"});
  fs::remove_all(Path("c"));
  fs::create_directory_symlink("b", Path("c"));
  for (const ActionCase& action : kGivingUp) {
    SCOPED_TRACE(action.name);
    host.lines.clear();
    testkit::TempDir target;
    RunWith(action.operation, action.performAction, 1, false, target.path().string());
    EXPECT_EQ(testkit::ReadFileBytes(Path("a/x")), "dup") << host.All();
    EXPECT_FALSE(fs::is_symlink(Path("a/x")));
    EXPECT_EQ(testkit::ReadFileBytes(Path("b/y")), "dup");
    EXPECT_FALSE(fs::is_symlink(Path("b/y")));
    const std::string itself =
        " itself, reached by another path (a bind mount or a linked folder): nothing to free, left alone";
    EXPECT_TRUE(host.Has(Path("a/./x") + " is the kept file " + Path("a/x") + itself)) << host.All();
    EXPECT_TRUE(host.Has(Path("c/y") + " is the kept file " + Path("b/y") + itself));
  }
  EXPECT_EQ(finder.FileList.size(), 4u);
}

TEST_F(KeptCopy, ABindMountedKeptFileIsTheSameFile) {
  Group({"m/keep", "*m/other"});
  if (::mount(Path("m/keep").c_str(), Path("m/other").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount here";
  RunWith(kOpDelete, 1, 1);
  ::umount2(Path("m/other").c_str(), MNT_DETACH);
  EXPECT_EQ(testkit::ReadFileBytes(Path("m/keep")), "dup");
  EXPECT_TRUE(host.Has(Path("m/other") + " is the kept file " + Path("m/keep") +
                       " itself, reached by another path (a bind mount or a linked folder): nothing to free, "
                       "left alone"))
      << host.All();
}

TEST_F(KeptCopy, ContentChangedWithTimeRestoredIsComparedBeforeIrreversibleActions) {
  struct Case {
    const char16_t* operation;
    int performAction;
    int findMode;
    bool acts;  // the checked file goes although its bytes differ
  } cases[] = {
      {kOpDelete, 1, 1, false},   // permanent delete of an equal-content result: compared
      {kOpSymLinks, 1, 1, false}, // so is a link
      {kOpDelete, 0, 1, true},    // the trash can give it back: metadata checks only
      {kOpMove, 1, 1, true},      // so can a move
      {kOpDelete, 1, 4, true},    // a size-only result never claimed equal bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(S(c.operation) + " " + std::to_string(c.performAction) + " mode " +
                 std::to_string(c.findMode));
    finder.Clear(true);
    host.lines.clear();
    fs::remove_all(dir.path() / "d");
    testkit::TempDir target;
    Group({"d/keep/a", "*d/x/a"}, "AAAA");
    ReplaceKeepingTime(Path("d/x/a"), "BBBB");
    RunWith(c.operation, c.performAction, c.findMode, false, target.path().string());
    const bool untouched = fs::exists(Path("d/x/a")) && !fs::is_symlink(Path("d/x/a"));
    EXPECT_EQ(untouched, !c.acts) << host.All();
    if (!c.acts) {
      EXPECT_EQ(testkit::ReadFileBytes(Path("d/x/a")), "BBBB");
      EXPECT_TRUE(host.Has("Skipped, its content differs from the kept copy " + Path("d/keep/a") +
                           ":  " + Path("d/x/a")))
          << host.All();
      EXPECT_TRUE(InResult("d/x/a"));
    }
  }
}

TEST_F(KeptCopy, ProjectEntriesOutsideTheFolderListAreLeftAlone) {
  testkit::TempDir elsewhere;
  const std::string victim = elsewhere.path().string() + "/passwd";
  Rewrite(victim, "root:x:0:0");
  finder.FolderList = {{DecodePath(Path("in/")), 0}};
  // An entry outside the folders, one with "..", and a group of different sizes.
  Group({"in/keep", "*in/x"});
  TDImage* outside = finder.FileList.back().get();
  outside->SetFullName(DecodePath(victim));
  outside->Size = static_cast<std::int64_t>(fs::file_size(victim));
  Group({"in/keep2", "*in/../out/y"});
  Group({"in/small", "*in/big"});
  Rewrite(Path("in/big"), "much bigger");
  const_cast<TDImage*>(Find("in/big"))->Size = 11;
  Group({"in/k3", "*in/fine"});

  RunWith(kOpDelete, 1, 1, /*checkEntries=*/true);
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_TRUE(fs::exists(Path("out/y")));
  EXPECT_TRUE(fs::exists(Path("in/big")));
  EXPECT_FALSE(fs::exists(Path("in/fine")));
  EXPECT_TRUE(host.Has("Left alone, not an absolute path inside a folder of the folder list:  " + victim))
      << host.All();
  EXPECT_TRUE(host.Has("Left alone, not an absolute path inside a folder of the folder list:  " +
                       Path("in/../out/y")));
  EXPECT_TRUE(host.Has("Left alone, group 3 lists files of different sizes although its method "
                       "groups equal sizes."));
}

TEST_F(KeptCopy, MoveTargetsInsideAScannedFolderOrOntoTheFileAreRefused) {
  Group({"keep/a", "*x/a"});
  fs::create_directories(Path("dups"));
  EXPECT_EQ(RunWith(kOpMove, 1, 1, false, Path("dups")), TRunOutcome::EndedEarly);
  EXPECT_EQ(host.lines, std::vector<std::string> {"Target folder " + Path("dups") +
                                                  " lies inside the scanned folder " + Root() +
                                                  ": choose a folder outside the scanned folders."});
  EXPECT_TRUE(fs::exists(Path("x/a")));

  // "/" keeping the folder structure maps every file onto itself.
  host.lines.clear();
  RunWith(kOpMove, 1, 1, false, "/");
  EXPECT_EQ(testkit::ReadFileBytes(Path("x/a")), "dup");
  EXPECT_FALSE(fs::exists(Path("x/a(1)")));
  EXPECT_TRUE(host.Has("Skipped, the destination is the file itself:  " + Path("x/a"))) << host.All();
}

TEST_F(KeptCopy, EmptiedFoldersGoUpToTheNamedFoldersByTheirRealPaths) {
  testkit::TempDir outside;
  fs::create_directories(outside.path() / "sub");
  fs::create_directories(Path("t"));
  fs::create_directory_symlink(outside.path(), Path("t/l"));
  finder.FolderList = {{DecodePath(Path("t/")), 0}, {DecodePath(Path("t/a/")), 0},
                       {DecodePath(Path("keep/")), 0}};
  Group({"keep/1", "*t/a/f"});                    // t/a is a named folder: it stays
  Group({"keep/2", "*t/x/y/z/f", "*t/x/y/w/f"});  // y and then x become empty
  Group({"keep/3", "*t/l/sub/f"});                // reached through a link: outside stays
  EXPECT_EQ(Run(kOpDelete, 1, {}, true, /*deleteEmptyFolders=*/true), TRunOutcome::Completed)
      << host.All();
  EXPECT_FALSE(fs::exists(Path("t/a/f")));
  EXPECT_FALSE(fs::exists(outside.path() / "sub/f"));
  EXPECT_TRUE(fs::is_directory(Path("t/a")));
  EXPECT_FALSE(fs::exists(Path("t/x"))) << host.All();
  EXPECT_TRUE(fs::is_directory(Path("t")));
  EXPECT_TRUE(fs::is_directory(outside.path() / "sub"));
  EXPECT_TRUE(fs::is_symlink(Path("t/l")));
}

TEST_F(KeptCopy, LinksWithLongNamesAndThroughLinkedFolders) {
  const std::string longName(255, 'n');
  Group({"keep/" + longName, "*d/" + longName});
  fs::create_directories(Path("real/deep"));
  Group({"keep/x", "*real/deep/x"});
  fs::create_directory_symlink("real/deep", Path("via"));
  // The checked file as reached through the linked folder.
  finder.FileList.back()->SetFullName(DecodePath(Path("via/x")));
  EXPECT_EQ(RunWith(kOpSymLinks, 1, 1), TRunOutcome::Completed) << host.All();
  EXPECT_TRUE(fs::is_symlink(Path("d/" + longName))) << host.All();
  EXPECT_EQ(testkit::ReadFileBytes(Path("d/" + longName)), "dup");
  EXPECT_TRUE(fs::is_symlink(Path("real/deep/x")));
  EXPECT_EQ(fs::read_symlink(Path("real/deep/x")), "../../keep/x");
  EXPECT_EQ(testkit::ReadFileBytes(Path("real/deep/x")), "dup");
}

TEST_F(KeptCopy, AStopAfterTheLastFileStillReportsCompletion) {
  Group({"keep/a", "*x/a", "*y/a"});
  // Calls: the start, the one group, then the one after all tasks ended.
  host.onProcess = [this](int call) {
    if (call == 3) stop.request_stop();
  };
  EXPECT_EQ(RunWith(kOpDelete, 1, 1), TRunOutcome::Completed);
  EXPECT_EQ(host.status, "Delete operation completed.");
  EXPECT_EQ(host.lines.back(), "Operation complete.") << host.All();
}

TEST_F(KeptCopy, ATrashRunWithoutAHomeDoesNothing) {
  Group({"keep/a", "*x/a"});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    if (::geteuid() == 0 && ::setresuid(54321, 54321, 54321) != 0) _exit(10);
    if (TrashAvailable()) _exit(11);  // this user has a home after all
    const TRunOutcome outcome = RunWith(kOpDelete, 0, 1);
    _exit(outcome == TRunOutcome::EndedEarly && host.lines.size() == 1 &&
                  host.lines[0] == kNoHomeMessage
              ? 0
              : 12);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 11) GTEST_SKIP() << "this user has a home";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testkit::ReadFileBytes(Path("x/a")), "dup");
}
