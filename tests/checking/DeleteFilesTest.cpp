/*
 * Tests a run that deletes, trashes, moves, copies or links the checked files of a scan result,
 * using real files in a temporary folder. Each test builds groups with the fixture's Group helper,
 * where a leading '*' marks a file checked, then calls Run with an operation, a PerformAction
 * value and a target. It then checks the files on disk, the records still in the finder's result,
 * and the lines and status the recording host got. ExpectConsistent checks that group links and
 * the file count still agree after records were removed. Some runs happen inside a
 * DropFileCapabilities block, and two tests mount a small tmpfs and skip when the mount is
 * refused.
 */
#include "checking/DeleteFilesTestKit.h"

#include "testkit/DropFileCapabilities.h"

#include <cstdlib>
#include <fstream>
#include <sys/mount.h>
#include <unistd.h>

using namespace deltest;

namespace {

// The trash folder under XDG_DATA_HOME; the trash test looks for moved files in its files/
// subfolder and their .trashinfo entries in info/.
fs::path HomeTrash() { return fs::path(std::getenv("XDG_DATA_HOME")) / "Trash"; }

// Truncates and rewrites the file, so its size and last-write time no longer match the record made
// at scan time.
void Touch(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace

using DeleteFiles = ResultFixture;

TEST_F(DeleteFiles, TrashRunMovesCheckedFilesToTheHomeTrash) {
  // Starts from an empty trash so the expected names are certain: the first a.jpg keeps its name
  // and the second becomes a.2.jpg.
  fs::remove_all(HomeTrash());
  Group({"keep/a.jpg", "*x/a.jpg", "*y/a.jpg"});
  Group({"*z/b.txt", "keep/b.txt"});
  EXPECT_EQ(Run(kOpDelete, 0), TRunOutcome::Completed);

  EXPECT_TRUE(fs::exists(Path("keep/a.jpg")));
  EXPECT_FALSE(fs::exists(Path("x/a.jpg")));
  EXPECT_FALSE(fs::exists(Path("y/a.jpg")));
  EXPECT_FALSE(fs::exists(Path("z/b.txt")));
  EXPECT_TRUE(fs::exists(HomeTrash() / "files/a.jpg"));
  EXPECT_TRUE(fs::exists(HomeTrash() / "files/a.2.jpg"));
  EXPECT_TRUE(fs::exists(HomeTrash() / "info/a.2.jpg.trashinfo"));
  EXPECT_TRUE(fs::exists(HomeTrash() / "info/b.txt.trashinfo"));

  // Three checked files left the result, so only the two kept records remain.
  EXPECT_EQ(finder.FileList.size(), 2u);
  EXPECT_TRUE(InResult("keep/a.jpg"));
  EXPECT_TRUE(InResult("keep/b.txt"));
  ExpectConsistent();
  EXPECT_EQ(host.lines.back(), "Operation complete.") << host.All();
  EXPECT_EQ(host.status, "Delete operation completed.");
}

TEST_F(DeleteFiles, PermanentDeleteRemovesEmptiedFoldersUpToTheScannedFolder) {
  Group({"keep/a", "*d1/d2/d3/a", "*other/a"});
  dir.write("other/stays.txt", "s");
  // PerformAction 1 deletes permanently; the empty string means no target, and the last argument
  // asks for emptied folders to be removed.
  EXPECT_EQ(Run(kOpDelete, 1, {}, true, /*deleteEmptyFolders=*/true), TRunOutcome::Completed);

  // Removal climbs from the file's folder: d3, then d2, then d1, each empty once the one below is
  // gone.
  EXPECT_FALSE(fs::exists(Path("d1")));  // d3, d2, then d1 became empty
  EXPECT_TRUE(fs::exists(Path("other/stays.txt")));
  EXPECT_TRUE(fs::exists(dir.path()));  // the scanned folder itself stays
  EXPECT_TRUE(host.Has("Deleted empty folder: " + Path("d1/d2/d3/"))) << host.All();
  EXPECT_TRUE(host.Has("Deleted empty folder: " + Path("d1/")));
  EXPECT_EQ(host.lines.back(), "Operation complete.");

  // Without the option emptied folders stay.
  Group({"keep/b", "*e1/b"});
  // deleteEmptyFolders defaults to false in Run.
  EXPECT_EQ(Run(kOpDelete, 1), TRunOutcome::Completed);
  EXPECT_TRUE(fs::is_directory(Path("e1")));
}

TEST_F(DeleteFiles, MoveKeepsFolderStructureAndNeverOverwrites) {
  testkit::TempDir target;
  Group({"keep/a.jpg", "*photos/2020/a.jpg"}, "new");
  // A file of that name already waits in the target.
  const std::string mapped = target.path().string() + dir.path().string() + "/photos/2020/";
  fs::create_directories(mapped);
  Touch(mapped + "a.jpg", "old");

  // The file already in the target keeps its bytes, and the moved one gets a "(1)" suffix before
  // the extension.
  EXPECT_EQ(Run(kOpMove, 1, target.path().string()), TRunOutcome::Completed);
  EXPECT_EQ(testkit::ReadFileBytes(mapped + "a.jpg"), "old");
  EXPECT_EQ(testkit::ReadFileBytes(mapped + "a(1).jpg"), "new");
  EXPECT_FALSE(fs::exists(Path("photos/2020/a.jpg")));
  EXPECT_TRUE(host.Has("File a.jpg already exists in target location - renamed to a(1).jpg"))
      << host.All();
  EXPECT_FALSE(InResult("photos/2020/a.jpg"));
  EXPECT_TRUE(InResult("keep/a.jpg"));
  ExpectConsistent();
}

TEST_F(DeleteFiles, FlatMoveRenamesCollisionsRegardlessOfCase) {
  testkit::TempDir target;
  Group({"keep/a.jpg", "*p/a.jpg", "*q/A.JPG", "*r/a.jpg"});
  Touch(target.path() / "b.txt", "old");
  Group({"keep/b.txt", "*s/b.txt"});

  // A target with a trailing slash and keepStructure false: every file lands directly in the
  // target.
  EXPECT_EQ(Run(kOpMove, 1, target.path().string() + "/", false), TRunOutcome::Completed);
  // Files of a group are handled from the last to the first.
  EXPECT_EQ(testkit::ReadFileBytes(target.path() / "a.jpg"), "dup");
  // Worked order: r/a.jpg goes first and takes a.jpg; q/A.JPG then collides with it regardless of
  // case and becomes A(1).JPG; p/a.jpg becomes a(2).jpg.
  EXPECT_TRUE(fs::exists(target.path() / "A(1).JPG"));
  EXPECT_TRUE(fs::exists(target.path() / "a(2).jpg"));
  // The file that was in the target before the run keeps its bytes; the moved b.txt becomes
  // b(1).txt.
  EXPECT_EQ(testkit::ReadFileBytes(target.path() / "b.txt"), "old");
  EXPECT_TRUE(fs::exists(target.path() / "b(1).txt"));
  EXPECT_TRUE(host.Has("File A.JPG already exists in target location - renamed to A(1).JPG"))
      << host.All();
  EXPECT_TRUE(host.Has("File a.jpg already exists in target location - renamed to a(2).jpg"));
  EXPECT_TRUE(host.Has("File b.txt already exists in target location - renamed to b(1).txt"));
  EXPECT_EQ(finder.FileList.size(), 2u);
  ExpectConsistent();
}

TEST_F(DeleteFiles, CopyLeavesTheResultAndChecksAsTheyWere) {
  testkit::TempDir target;
  Group({"keep/a.bin", "*c/a.bin"});
  // Last-write time of the source, to check that the copy keeps it.
  const auto before = fs::last_write_time(Path("c/a.bin"));
  EXPECT_EQ(Run(kOpCopy, 1, target.path().string(), false), TRunOutcome::Completed);
  EXPECT_TRUE(fs::exists(Path("c/a.bin")));
  EXPECT_EQ(testkit::ReadFileBytes(target.path() / "a.bin"), "dup");
  EXPECT_EQ(fs::last_write_time(target.path() / "a.bin"), before);
  ASSERT_NE(Find("c/a.bin"), nullptr);
  // A copy removes nothing, so the copied file stays checked and its record stays in the result.
  EXPECT_EQ(Find("c/a.bin")->CheckState, csUserChecked);
  EXPECT_EQ(finder.FileList.size(), 2u);
  EXPECT_EQ(host.status, "Copy operation completed.");
}

TEST_F(DeleteFiles, VanishedAndChangedFilesAreNotTouched) {
  Group({"keep/a", "*gone/a", "*changed/a", "*same/a"});
  // One checked file vanishes and another changes size ("dup" becomes a longer text) after its
  // record was made.
  fs::remove(Path("gone/a"));
  Touch(Path("changed/a"), "edited since the scan");

  EXPECT_EQ(Run(kOpDelete, 1), TRunOutcome::Completed);
  EXPECT_TRUE(host.Has("File not found: " + Path("gone/a"))) << host.All();
  // The message has two spaces before the path.
  EXPECT_TRUE(host.Has("Skipped, changed since the scan (size or last-write time differs):  " +
                       Path("changed/a")));
  EXPECT_EQ(testkit::ReadFileBytes(Path("changed/a")), "edited since the scan");
  EXPECT_FALSE(fs::exists(Path("same/a")));
  EXPECT_FALSE(InResult("gone/a"));
  EXPECT_FALSE(InResult("same/a"));
  ASSERT_NE(Find("changed/a"), nullptr);
  EXPECT_EQ(Find("changed/a")->CheckState, csUserChecked);
  EXPECT_TRUE(host.Has("Some files could not be deleted or moved and will remain checked in the list."));
  EXPECT_TRUE(host.Has("Files that changed since the scan were left as they are: scan again to compare them anew."));
  // When files failed or were skipped, the last line is the help link, not "Operation complete.".
  EXPECT_EQ(host.lines.back(), Utf16ToUtf8(kFileErrorsHelpUrl));
  ExpectConsistent();

  // Same size, other last-write time: still a different file.
  Group({"keep/t", "*touched/t"});
  // Sets access and last-write time to one second after the epoch and leaves the size unchanged,
  // so only the time differs from the record.
  const struct timespec times[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("touched/t").c_str(), times, 0), 0);
  // A move to a folder that does not exist ends early and touches nothing; the next run then uses
  // a real target.
  EXPECT_EQ(Run(kOpMove, 1, dir.path().string() + "/target-folder-missing"), TRunOutcome::EndedEarly);
  testkit::TempDir target;
  EXPECT_EQ(Run(kOpMove, 1, target.path().string()), TRunOutcome::Completed);
  // The time differs from the record, so the file is not moved and stays in the result.
  EXPECT_TRUE(fs::exists(Path("touched/t")));
  EXPECT_TRUE(InResult("touched/t"));
}

TEST_F(DeleteFiles, MissingTargetEndsTheRunBeforeAnything) {
  Group({"keep/a", "*m/a"});
  const std::string missing = Path("nowhere");
  EXPECT_EQ(Run(kOpMove, 1, missing), TRunOutcome::EndedEarly);
  // The missing target is the only line: the run stops before any file is handled.
  EXPECT_EQ(host.lines, std::vector<std::string> {"Target folder " + missing + " doesn't exist!"});
  EXPECT_TRUE(fs::exists(Path("m/a")));
  EXPECT_EQ(finder.FileList.size(), 2u);
}

TEST_F(DeleteFiles, ReadOnlyTargetReportsEveryFileAndKeepsIt) {
  testkit::TempDir target;
  Group({"keep/a", "*m/a", "*n/a"});
  // Read and execute only, so no folder or file can be created in the target.
  fs::permissions(target.path(), fs::perms::owner_read | fs::perms::owner_exec);
  {
    // The capabilities are dropped only for this block, around the run.
    testcaps::DropFileCapabilities noRoot;
    EXPECT_EQ(Run(kOpMove, 1, target.path().string()), TRunOutcome::Completed);
  }
  // One line per folder that cannot be made, one per file that stays.
  const std::string mapped = target.path().string() + dir.path().string();
  // With the structure kept, creating the mapped m/ folder fails first, and each file below it is
  // then reported as not moved.
  EXPECT_TRUE(host.Has("Cannot create folder ( EACCES - Permission denied ): " + mapped + "/m/"))
      << host.All();
  EXPECT_TRUE(host.Has("Cannot move ( EACCES - Permission denied ):  " + Path("m/a")));
  EXPECT_TRUE(host.Has("Cannot move ( EACCES - Permission denied ):  " + Path("n/a")));
  EXPECT_TRUE(fs::exists(Path("m/a")));
  EXPECT_TRUE(InResult("m/a"));
  EXPECT_TRUE(InResult("n/a"));

  // Flat: the move itself fails.
  RecordingHost flatHost;
  {
    testcaps::DropFileCapabilities noRoot;
    // Built by hand without a stop token; Failed() counts both checked files.
    TDeleteFilesOptions options;
    options.OperationName = kOpMove;
    options.MoveToFolder = DecodePath(target.path().string());
    options.KeepFolderStructure = false;
    TDeleteFilesRun run(finder, options, flatHost);
    EXPECT_EQ(run.RunOperation(), TRunOutcome::Completed);
    EXPECT_EQ(run.Failed(), 2);
  }
  EXPECT_TRUE(flatHost.Has("Cannot move ( EACCES - Permission denied ):  " + Path("m/a")))
      << flatHost.All();
  EXPECT_TRUE(fs::exists(Path("n/a")));
}

TEST_F(DeleteFiles, TooLongDestinationGivesTheLongPathAdvice) {
  testkit::TempDir target;
  // A source path of about 3800 bytes fits; mapped below the target it does not.
  std::string deep;
  // 15 names of 250 bytes, each with a slash: 15 × 251 = 3765 bytes below the temporary folder.
  for (int i = 0; i < 15; ++i) deep += std::string(250, static_cast<char>('a' + i)) + "/";
  Group({"keep/f", "*" + deep + "f"});
  // Two more 250-byte names; putting the full source path below this target takes the destination
  // past 4096 bytes.
  const std::string longTarget = target.path().string() + "/" + std::string(250, 'T') + "/" +
                                 std::string(250, 'U');
  fs::create_directories(longTarget);
  // The run still completes and reports the failure per folder and per file, followed by the
  // advice lines.
  EXPECT_EQ(Run(kOpCopy, 1, longTarget), TRunOutcome::Completed);
  EXPECT_TRUE(host.HasPrefix("Cannot create folder ( ENAMETOOLONG - File name too long ): "))
      << host.All();
  EXPECT_TRUE(host.Has("Cannot copy ( ENAMETOOLONG - File name too long ):  " + Path(deep + "f")));
  EXPECT_TRUE(host.Has(
      "Most likely the destination path gets longer than the maximum Linux path limit "
      "(4096 bytes a path, 255 bytes a name)."));
  EXPECT_TRUE(host.Has(
      "Use shorter destination path and retry or un-tick the \"Keep folder structure\" option!"));
}

TEST_F(DeleteFiles, StopLeavesTheRestCheckedAndUntouched) {
  for (int g = 0; g < 4; ++g)
    Group({"keep" + std::to_string(g), "*g" + std::to_string(g) + "/a", "*g" + std::to_string(g) + "/b"});
  // Calls: 1 at the start of the run, then one per group: Stop comes before group 2.
  host.onProcess = [this](int call) {
    // The third call is the one before group 2 is handled (1 at the start, 2 for group 0, 3 for
    // group 1), so groups from 1 onwards are never acted on.
    if (call == 3) stop.request_stop();
  };
  EXPECT_EQ(Run(kOpDelete, 1), TRunOutcome::Aborted);
  EXPECT_EQ(host.status, "Delete operation aborted.");
  EXPECT_EQ(host.lines.back(), "Operation aborted.") << host.All();
  for (const char* name : {"g1/a", "g1/b", "g2/a", "g3/b"}) {
    EXPECT_TRUE(fs::exists(Path(name))) << name;
    ASSERT_NE(Find(name), nullptr) << name;
    EXPECT_EQ(Find(name)->CheckState, csUserChecked);
  }
  // Group 0 was handed over before Stop: each file is either gone and out of the result, or
  // (a task skipped by Stop) still there and still listed.
  for (const char* name : {"g0/a", "g0/b"}) EXPECT_EQ(fs::exists(Path(name)), InResult(name)) << name;
  ExpectConsistent();
}

TEST_F(DeleteFiles, SymbolicLinksPointToTheFirstUncheckedFile) {
  // The first unchecked file of this group is keep/x.jpg, which is what both links point to.
  Group({"*a/x.jpg", "keep/x.jpg", "*b/c/x.jpg"});
  // Every file is checked, so this group has nothing to link to.
  TDGroup& fully = Group({"*f1/y", "*f2/y"});
  Group({"t/z", "*u/z"});
  // The only unchecked file of group 3 changes after the scan, so u/z must not become a link.
  Touch(Path("t/z"), "the kept file changed");
  // A file already holds the name used while a link is made; the run must leave its bytes alone.
  dir.write("a/x.tmp$_$", "not mine");  // the temporary name is taken

  EXPECT_EQ(Run(kOpSymLinks), TRunOutcome::Completed);
  for (const char* name : {"a/x.jpg", "b/c/x.jpg"}) {
    EXPECT_TRUE(fs::is_symlink(Path(name))) << name;
    EXPECT_EQ(testkit::ReadFileBytes(Path(name)), "dup");
    EXPECT_FALSE(InResult(name));
  }
  // The link is relative to its own folder: from b/c/ it goes up two levels to keep/x.jpg.
  EXPECT_EQ(fs::read_symlink(Path("b/c/x.jpg")), "../../keep/x.jpg");
  EXPECT_EQ(testkit::ReadFileBytes(Path("a/x.tmp$_$")), "not mine");
  // GroupNumber is the group's 1-based position in the list, here 2.
  EXPECT_TRUE(host.Has("Group " + std::to_string(fully.GroupNumber) +
                       " doesn't contain an unchecked file to create symbolic links to."))
      << host.All();
  EXPECT_TRUE(InResult("f1/y"));
  EXPECT_TRUE(InResult("f2/y"));
  EXPECT_FALSE(fs::is_symlink(Path("f1/y")));
  // The file to link to changed: the duplicate stays a file.
  EXPECT_TRUE(host.Has("Skipped, no unchecked file of group 3 is left as it was scanned, so this "
                       "may be the last copy:  " + Path("u/z")));
  EXPECT_EQ(testkit::ReadFileBytes(Path("u/z")), "dup");
  EXPECT_FALSE(fs::is_symlink(Path("u/z")));
  EXPECT_TRUE(InResult("u/z"));
  ExpectConsistent();
}

TEST_F(DeleteFiles, LinkIntoAReadOnlyFolderLeavesTheFile) {
  Group({"keep/x", "*ro/x"});
  // Without write permission on ro, neither a temporary name nor a link can be created there.
  fs::permissions(Path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
  {
    testcaps::DropFileCapabilities noRoot;
    EXPECT_EQ(Run(kOpSymLinks), TRunOutcome::Completed);
  }
  EXPECT_TRUE(host.Has("Error while creating symbolic links of file " + Path("ro/x") + " to " +
                       Path("keep/x") + "."))
      << host.All();
  // A failure, told once: the report counts it and writes no second line for the file.
  EXPECT_TRUE(host.Has("Some files could not be deleted or moved and will remain checked in the list."))
      << host.All();
  // No "Cannot " line follows the error line for the same file.
  EXPECT_FALSE(host.HasPrefix("Cannot ")) << host.All();
  EXPECT_FALSE(fs::is_symlink(Path("ro/x")));
  EXPECT_EQ(testkit::ReadFileBytes(Path("ro/x")), "dup");
  EXPECT_TRUE(InResult("ro/x"));
}

namespace {

// A small filesystem of its own: a tmpfs mounted on a folder (needs the right to mount; the
// tests using it are skipped without).
class SmallFilesystem {
public:
  // Mounts a tmpfs of the given size; mounted_ stays false if the mount call fails.
  SmallFilesystem(const fs::path& where, const char* size) : dir_(where) {
    fs::create_directories(dir_);
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  // MNT_DETACH unmounts even while the folder is still in use.
  ~SmallFilesystem() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  // Copying is deleted so only one object can unmount the folder.
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;
  bool mounted() const { return mounted_; }

private:
  fs::path dir_;
  bool mounted_ = false;
};

}  // namespace

TEST_F(DeleteFiles, FreeSpaceIsNeededOnlyForDataThatLeavesItsFilesystem) {
  SmallFilesystem small(dir.path() / "small", "256k");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string big(150 * 1024, 'b');
  // The target is not inside a scanned folder.
  finder.FolderList.clear();
  for (const char* folder : {"keep/", "x/", "y/", "small/keep/", "small/src/"})
    finder.FolderList.push_back({DecodePath(Path(folder)), 0});
  Group({"keep/a", "*x/a"}, big);
  // Copying 150 KB into a filesystem with 256 KB: fits. A second such file does not.
  Group({"keep/c", "*y/c"}, big);
  fs::create_directories(Path("small/target"));
  EXPECT_EQ(Run(kOpCopy, 1, Path("small/target"), false), TRunOutcome::EndedEarly);
  EXPECT_EQ(host.lines, std::vector<std::string> {"Not enough free disk space on the file system mounted at " +
                                                  fs::canonical(Path("small")).string() + "!"});
  EXPECT_TRUE(fs::is_empty(Path("small/target")));

  // Inside the small filesystem a move is a rename: no room needed although the files are
  // bigger than what is left.
  finder.Clear(true);
  // The two 100 KB files fill 200 KB of the 256 KB, leaving about 56 KB: less than the file, yet
  // the rename needs no room.
  Group({"small/keep/m", "*small/src/m"}, std::string(100 * 1024, 'm'));
  EXPECT_EQ(Run(kOpMove, 1, Path("small/target"), false), TRunOutcome::Completed) << host.All();
  EXPECT_EQ(testkit::ReadFileBytes(Path("small/target/m")).size(), 100u * 1024);
  EXPECT_FALSE(fs::exists(Path("small/src/m")));
}

TEST_F(DeleteFiles, TrashRunOnAFilesystemWithoutTrashSaysWhatToDo) {
  SmallFilesystem small(dir.path() / "small", "64k");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
  Group({"small/sub/keep", "*small/sub/x"});
  // sub stays writable, so only the missing trash can make the move fail.
  fs::permissions(Path("small/sub"), fs::perms::all);
  // With small read-only, no trash folder can be created on this filesystem.
  fs::permissions(Path("small"), fs::perms::owner_read | fs::perms::owner_exec);  // no .Trash-$uid
  {
    testcaps::DropFileCapabilities noRoot;
    EXPECT_EQ(Run(kOpDelete, 0), TRunOutcome::Completed);
  }
  EXPECT_TRUE(host.Has("Cannot move to the trash ( EOPNOTSUPP - Operation not supported, no trash can take "
                       "files of this filesystem: delete them permanently instead ):  " +
                       Path("small/sub/x")))
      << host.All();
  EXPECT_TRUE(fs::exists(Path("small/sub/x")));
  EXPECT_TRUE(InResult("small/sub/x"));
  // Write permission comes back before the tmpfs is unmounted.
  fs::permissions(Path("small"), fs::perms::owner_all);
}
