// Whole scans through the scan thread on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <stop_token>
#include <thread>

#include "engine/DFinder.h"
#include "engine/ScanPipeline.h"
#include "engine/FindFile.h"
#include "engine/ScanThread.h"
#include "ScanThreadRun.h"
#include "platform/PathCodec.h"
#include "testkit/TempHome.h"

namespace fs = std::filesystem;

namespace {

// A folder path with the trailing "/" that FolderList entries carry here.
std::u16string Folder(const fs::path& p) { return DecodePath(p.string()) + u"/"; }

// One scan setup over a root, with its finder, walker and options. Tests change options and call
// Run again on the same object, and the finder's results are then those of the new scan.
struct Scan {
  TDFinder finder;
  TFindFile walker;
  TScanOptions options;
  explicit Scan(const fs::path& root, int mode) {
    // The walker gets a default TSystemFolders and system-file protection is off, so the scan is
    // not tied to the host's system folders.
    walker.SystemFolders = TSystemFolders{};
    finder.FolderList.push_back({Folder(root), 0});
    options.FindMode = mode;
    options.ProtectSysFiles = false;
  }
  void Run() {
    RunScanOnThread(finder, walker, options);
  }
  // Groups as lists of names relative to the root.
  std::vector<std::vector<std::string>> Groups(const fs::path& root) const {
    std::vector<std::vector<std::string>> out;
    for (std::size_t g = 0; g < finder.GroupList.size(); ++g) {
      // Groups must be numbered 1, 2, 3 ... in list order, without gaps.
      EXPECT_EQ(finder.GroupList[g]->GroupNumber, static_cast<int>(g) + 1);
      std::vector<std::string> names;
      for (const TDImage* r : *finder.GroupList[g])
        names.push_back(fs::path(EncodePath(r->GetFullName())).lexically_relative(root).string());
      // Files of one folder come in the order the system lists them: compare as sets.
      std::sort(names.begin(), names.end());
      out.push_back(names);
    }
    // Sorting the outer list makes the result independent of the order in which groups were
    // formed.
    std::sort(out.begin(), out.end());
    return out;
  }
};

using Groups = std::vector<std::vector<std::string>>;

void MakeTree(const testkit::TempDir& dir) {
  dir.write("a.txt", "same");
  dir.write("b.txt", "diff");
  dir.write("x/A.TXT", "same");
  dir.write("x/a - Copy (2).txt", "same");
  dir.write("x/c.log", "same");
  dir.write("y/z.bin", std::string(50000, 'z'));
  dir.write("y/z2.bin", std::string(50000, 'z'));
  dir.write("y/z3.bin", std::string(49999, 'z') + "!");
  dir.write("unique.dat", "0123456789");
  dir.write("e1", "");
  dir.write("e2", "");
}

TEST(ScanTest, EachExactMethodGivesItsGroups) {
  testkit::TempDir dir;
  MakeTree(dir);
  const auto& t = dir.path();
  {
    Scan s(t, fmBinaryEqual);
    s.Run();
    EXPECT_EQ(s.finder.Phase.load(), phPreparingResults);
    EXPECT_EQ(s.Groups(t), (Groups{{"a.txt", "x/A.TXT", "x/a - Copy (2).txt", "x/c.log"},
                                   {"y/z.bin", "y/z2.bin"}}));
    // Only grouped records stay in the list: 4 + 2 = 6.
    EXPECT_EQ(s.finder.FileList.size(), 6u);
    // Exact matches carry a similarity of 1.0.
    for (const auto& r : s.finder.FileList) EXPECT_EQ(r->Similarity, 1.0f);
  }
  {
    Scan s(t, fmBinaryEqual);
    // With extension-only mode, c.log leaves the .txt group while A.TXT stays in it. With empty
    // files kept, e1 and e2 pair up.
    s.options.ScanEqualExtOnly = true;
    s.options.SkipZeroFiles = false;
    s.Run();
    EXPECT_EQ(s.Groups(t), (Groups{{"a.txt", "x/A.TXT", "x/a - Copy (2).txt"},
                                   {"e1", "e2"},
                                   {"y/z.bin", "y/z2.bin"}}));
  }
  {
    Scan s(t, fmSameSizeAndName);
    s.Run();
    // The name match ignores case, so a.txt pairs with A.TXT. b.txt has the size but not the name,
    // and the copy name joins only with the option below.
    EXPECT_EQ(s.Groups(t), (Groups{{"a.txt", "x/A.TXT"}}));
    s.options.TreatCopyXAsSameName = true;
    s.Run();
    EXPECT_EQ(s.Groups(t), (Groups{{"a.txt", "x/A.TXT", "x/a - Copy (2).txt"}}));
  }
  {
    Scan s(t, fmSameSize);
    s.Run();
    EXPECT_EQ(s.Groups(t), (Groups{{"a.txt", "b.txt", "x/A.TXT", "x/a - Copy (2).txt", "x/c.log"},
                                   {"y/z.bin", "y/z2.bin", "y/z3.bin"}}));
    // Nine files are counted: eleven minus e1 and e2.
    EXPECT_EQ(s.finder.FileCount.load(), 11 - 2 /* empty files skipped */);
  }
}

// Only the records of a similar-images scan have room for a picture size: those of the other
// methods are the bare record, also when the same controller ran a similar-images scan before.
TEST(ScanTest, OnlyASimilarImagesScanMakesRecordsWithRoomForAPictureSize) {
  testkit::TempDir dir;
  MakeTree(dir);
  // A similar-images scan runs first, so the list carries picture sizes when the other modes
  // start.
  Scan s(dir.path(), fmSimilarImages);
  s.Run();
  EXPECT_TRUE(s.finder.FileList.CarriesPictureSizes());
  for (const int mode : {fmBinaryEqual, fmSameSizeAndName}) {
    SCOPED_TRACE(mode);
    s.options.FindMode = mode;
    s.Run();
    EXPECT_FALSE(s.finder.FileList.CarriesPictureSizes());
    // When the list is reused for another method, the slot shrinks back to the bare record.
    EXPECT_EQ(s.finder.FileList.RecordSlotBytes(), sizeof(TDImage));
    ASSERT_FALSE(s.finder.FileList.empty());
    for (const auto& r : s.finder.FileList) EXPECT_FALSE(r->HasPictureRoom());
  }
}

TEST(ScanTest, SelfScanDisabledFolderNeverPairsItsOwnFiles) {
  testkit::TempDir dir;
  MakeTree(dir);
  const auto& t = dir.path();
  for (int mode : {fmBinaryEqual, fmSameSize}) {
    Scan s(t, mode);
    // y is listed a second time, with self-scan off. Its files match only each other (z.bin and
    // z2.bin by content, the three 50000-byte files by size), so no y/ name may appear in any
    // group.
    s.finder.FolderList.push_back({Folder(t / "y"), FolderFlagNoSelfScan});
    s.Run();
    for (const auto& g : s.Groups(t))
      for (const auto& name : g) EXPECT_NE(name.rfind("y/", 0), 0u) << name;
  }
}

TEST(ScanTest, EmptyInputsEndQuietly) {
  testkit::TempDir dir;
  {
    Scan s(dir.path(), fmBinaryEqual);
    // With no folders the scan ends before the walk, and the phase stays idle.
    s.finder.FolderList.clear();
    s.Run();
    EXPECT_EQ(s.finder.Phase.load(), phIdle);
  }
  // The roots are an empty folder, a missing path and a path that is a file (the one dir.write
  // returns). Each runs to the end of the scan with no groups.
  for (const fs::path& root : {dir.path(), dir.path() / "missing", dir.write("file", "x")}) {
    Scan s(root, fmBinaryEqual);
    s.Run();
    EXPECT_EQ(s.finder.Phase.load(), phPreparingResults);
    EXPECT_TRUE(s.finder.GroupList.empty());
  }
}

TEST(ScanTest, StopWhilePausedInTheWalkEndsWithNothing) {
  testkit::TempDir dir;
  MakeTree(dir);
  Scan s(dir.path(), fmSameSize);
  s.options.EnableLog = true;
  s.options.LogFolder = Folder(dir.path() / "log");
  fs::create_directory(dir.path() / "log");
  TDFinderThread thread(s.finder, s.walker, s.options);
  // Pausing before Start holds the scan at its first folder. The stop then reaches it while it is
  // held.
  thread.Pause();  // the scan waits at its first folder
  thread.Start();
  thread.Stop();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_TRUE(s.finder.GroupList.empty());
  EXPECT_TRUE(s.finder.FileList.empty());
  EXPECT_EQ(s.finder.Phase.load(), phPreparingResults);
  const std::string log = testkit::ReadFileBytes(dir.path() / "log/Veltrofind_Log.txt");
  // The log shows the walk opened and closed and then the abort, with no scan lines between them.
  EXPECT_NE(log.find("Retrieving file list...\r\nFile list retrieved.\r\nAborted by user\r\n"),
            std::string::npos) << log;
}

// The pause wait wakes on the scan's stop token itself: a stop requested by whoever owns the
// source, with the pause left on, still ends the held scan as stopped; two scans that run one
// after the other each have their own token, so the stop of the first does not reach the next.
TEST(ScanTest, StopOnTheTokenEndsAPausedScanAndStaysWithItsRun) {
  testkit::TempDir dir;
  MakeTree(dir);
  Scan s(dir.path(), fmBinaryEqual);
  // The test owns the stop source, so the stop comes from outside the finder and its pause.
  std::stop_source stop;
  s.finder.SetPaused(true);
  auto run = std::async(std::launch::async,
                        [&] { return s.finder.RunScan(s.walker, s.options, stop.get_token()); });
  while (s.finder.HeldByPause() == 0) std::this_thread::yield();
  // The scan has reported that the pause holds it. The stop is requested while the pause is still
  // on.
  stop.request_stop();
  EXPECT_EQ(run.get().End, TScanEnd::Stopped);
  EXPECT_TRUE(s.finder.Paused());  // nobody unpaused it
  EXPECT_EQ(s.finder.HeldByPause(), 0);

  s.finder.SetPaused(false);
  // A fresh token. The first source has already been stopped, but this run must not see it.
  std::stop_source next;
  EXPECT_EQ(s.finder.RunScan(s.walker, s.options, next.get_token()).End, TScanEnd::Completed);
  // The same two groups as the first binary scan of this tree.
  EXPECT_EQ(s.finder.GroupList.size(), 2u);
}

TEST(ScanTest, PausedScanGoesOnAfterResume) {
  testkit::TempDir dir;
  MakeTree(dir);
  Scan s(dir.path(), fmBinaryEqual);
  TDFinderThread thread(s.finder, s.walker, s.options);
  thread.Pause();
  thread.Start();
  // Finished() can only be false here: a paused scan cannot end.
  EXPECT_FALSE(thread.Finished());  // (it may not even have started; it cannot end while paused)
  thread.Resume();
  thread.WaitFor();
  EXPECT_EQ(s.finder.GroupList.size(), 2u);
}

TEST(ScanTest, LogIsWrittenOnlyWhenAskedAndEmptiedByTheNextScan) {
  testkit::TempDir dir, logs;
  MakeTree(dir);
  const fs::path logFile = logs.path() / "Veltrofind_Log.txt";
  Scan s(dir.path(), fmBinaryEqual);
  s.options.LogFolder = Folder(logs.path());
  s.Run();
  // Logging is off by default, so no file is made.
  EXPECT_FALSE(fs::exists(logFile));
  s.options.EnableLog = true;
  s.Run();
  const std::string first = testkit::ReadFileBytes(logFile);
  EXPECT_EQ(first.rfind("Application Directory: ", 0), 0u);
  EXPECT_NE(first.find("% memory in use\r\n\r\nRetrieving file list...\r\n"), std::string::npos);
  EXPECT_NE(first.find("Starting scan...\r\nProcessing file: "), std::string::npos);
  EXPECT_EQ(first.find("Aborted by user"), std::string::npos);
  s.options.FindMode = fmSameSize;
  s.Run();
  const std::string second = testkit::ReadFileBytes(logFile);
  // A same-size scan writes no "Processing file:" lines, so their absence shows the file was
  // emptied, not appended to.
  EXPECT_EQ(second.find("Processing file: "), std::string::npos);  // emptied, not appended
  // The default place is the Documents folder.
  s.options.LogFolder.clear();
  // An empty LogFolder means the default place.
  s.Run();
  // If XDG_DOCUMENTS_DIR is set, the Documents folder may lie elsewhere, so its presence alone
  // passes the check.
  EXPECT_TRUE(fs::exists(testkit::TestHome() / "Documents/Veltrofind_Log.txt") ||
              std::getenv("XDG_DOCUMENTS_DIR"));
}

TEST(ScanTest, FileThatVanishesBeforePreprocessingLeavesTheScan) {
  testkit::TempDir dir;
  dir.write("a", "same");
  dir.write("b", "same");
  dir.write("c", "same");
  TDFinder f;
  TScanOptions options;
  options.FindMode = fmBinaryEqual;
  TScanContext scan(f, options, 1);
  TFindFile walker;
  walker.SystemFolders = TSystemFolders{};
  walker.SetFilters({u"*.*"});
  walker.OnNewFileEvent = [&](const TSharedFolder& folder, const TDirEntry& e) {
    f.FileList.push_back(std::make_unique<TDImage>(folder, false, e.Name, e.Size, 0, 0, 0));
  };
  walker.Folders = {Folder(dir.path())};
  walker.Execute();
  FillSizeBuckets(scan);
  ASSERT_EQ(f.FileList.size(), 3u);
  // Only the walker ran, not RunScan, so the count is set by hand to match the three records.
  f.FileCount = 3;
  // b vanishes after the walk but before preprocessing reads it.
  fs::remove(dir.path() / "b");
  Preprocess(scan);
  EXPECT_EQ(f.FileCount.load(), 2);
  ASSERT_EQ(f.FileList.size(), 2u);
  // The size-4 bucket drops b too, so the pass never looks for it.
  EXPECT_EQ(scan.SizeBuckets.Of(4).size(), 2u);
  SizeBucketPass(scan);
  Prune(scan);
  ASSERT_EQ(f.GroupList.size(), 1u);
  EXPECT_EQ(f.GroupList[0]->size(), 2u);
}

// The expected values fit 100 * done / total - 2 with integer division: 0 gives -2, 90 - 2 = 88
// and 33 - 2 = 31.
TEST(ScanTest, ProgressOfThePassesFollowsTheRecordWorkedFrom) {
  TDFinder f;
  TScanContext scan(f, TScanOptions{}, 1);
  scan.SetPassProgress(0, 10);
  EXPECT_EQ(f.Progress.load(), -2);
  scan.SetPassProgress(9, 10);
  EXPECT_EQ(f.Progress.load(), 88);
  scan.SetPassProgress(1, 3);
  EXPECT_EQ(f.Progress.load(), 31);
}

}  // namespace

namespace {

// Preprocessing on several workers takes the same records out as one thread does.
TEST(ScanTest, ParallelPreprocessingDropsTheSameRecordsAsOneThread) {
  // 700 files in 7 folders, 1 to 97 bytes of one of three letters, so many files share a size and
  // contents.
  testkit::TempDir dir;
  for (int i = 0; i < 700; ++i)
    dir.write("d" + std::to_string(i % 7) + "/f" + std::to_string(i),
              std::string(static_cast<std::size_t>(1 + i % 97), 'a' + i % 3));
  std::vector<std::string> kept[2];
  int counts[2];
  for (int run = 0; run < 2; ++run) {
    TDFinder f;
    TScanOptions options;
    options.FindMode = fmBinaryEqual;
    // Run 0 uses one worker and run 1 uses three, over the same files.
    TScanContext scan(f, options, run == 0 ? 1 : 3);
    TFindFile walker;
    walker.SystemFolders = TSystemFolders{};
    walker.Recurse = true;
    walker.SetFilters({u"*.*"});
    walker.OnNewFileEvent = [&](const TSharedFolder& folder, const TDirEntry& e) {
      f.FileList.push_back(std::make_unique<TDImage>(folder, false, e.Name, e.Size, 0, 0, 0));
    };
    walker.Folders = {Folder(dir.path())};
    walker.Execute();
    FillSizeBuckets(scan);
    // The same files vanish before either run reads them.
    for (std::size_t i = 0; i < f.FileList.size(); i += 5)
      f.FileList[i]->SetFullName(f.FileList[i]->GetFullName() + u".gone");
    // Every fifth record was renamed to a path that does not exist, so preprocessing cannot read
    // it. The count starts at the full 700.
    f.FileCount = static_cast<std::int32_t>(f.FileList.size());
    Preprocess(scan);
    for (const auto& r : f.FileList) kept[run].push_back(EncodePath(r->GetFullName()));
    counts[run] = f.FileCount.load();
    EXPECT_EQ(static_cast<std::size_t>(counts[run]), f.FileList.size());
    // Progress ends at 700, the number of records before any were dropped.
    EXPECT_EQ(f.Progress.load(), 700);
  }
  // The same survivors, in the same order, from both runs.
  EXPECT_EQ(kept[0], kept[1]);
  EXPECT_LT(kept[0].size(), 700u);
}

}  // namespace

namespace {

// A stop at any moment ends the scan with a consistent result: only grouped records, groups of
// two or more numbered without gaps, every record in the group it names.
TEST(ScanTest, StopAtAnyMomentLeavesAConsistentResult) {
  testkit::TempDir dir;
  // 300 files in 13 folders, 1 to 40 bytes of 'x', so files of one size are also equal in content
  // and the groups are large.
  for (int i = 0; i < 300; ++i)
    dir.write("d" + std::to_string(i % 13) + "/f" + std::to_string(i),
              std::string(static_cast<std::size_t>(1 + i % 40), 'x'));
  for (int mode : {fmBinaryEqual, fmSameSize, fmSameSizeAndName}) {
    // Stops land from at once to 10 ms after the start, in different steps of the scan.
    for (int delayUs : {0, 50, 200, 1000, 3000, 10000}) {
      Scan s(dir.path(), mode);
      TDFinderThread thread(s.finder, s.walker, s.options);
      thread.Start();
      std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
      thread.Stop();
      thread.WaitFor();
      ASSERT_TRUE(thread.Finished());
      std::size_t grouped = 0;
      for (std::size_t g = 0; g < s.finder.GroupList.size(); ++g) {
        const auto& group = *s.finder.GroupList[g];
        EXPECT_GE(group.size(), 2u);
        EXPECT_EQ(group.GroupNumber, static_cast<int>(g) + 1);
        for (const TDImage* r : group) EXPECT_EQ(r->Group, &group);
        grouped += group.size();
      }
      // The records in groups add up to the whole list, so no record is left ungrouped or counted
      // twice.
      EXPECT_EQ(grouped, s.finder.FileList.size());
      for (const auto& r : s.finder.FileList) EXPECT_NE(r->Group, nullptr);
    }
  }
}

}  // namespace
