// Results whose method did not compare every byte: which actions need a question, the byte
// check of checked files against the kept copies, and the figures that count hard links once.
#include "checking/DeleteFilesTestKit.h"

#include "checking/CheckTotals.h"
#include "checking/ResultTrust.h"
#include "checking/VerifyContents.h"

#include <thread>

using namespace deltest;

namespace {

TEST(ResultTrust, ActionsThatGiveFilesUpOnInexactMethods) {
  // Actions by window index: trash, delete, move, copy, symbolic, hard and reflinks.
  const bool givesUp[] = {true, true, true, false, true, true, true};
  for (int action = 0; action < 7; ++action)
    EXPECT_EQ(PerformGivesFilesUp(action), givesUp[action]) << "action " << action;
  EXPECT_FALSE(PerformGivesFilesUp(-1));
  EXPECT_FALSE(PerformGivesFilesUp(7));

  struct Case {
    int findMode;
    double similarity;
    bool everyByte;
  } cases[] = {
      {fmSameSizeAndName, 100, false}, {fmBinaryEqual, 95, true},      {fmSimilarContent, 100, true},
      {fmSimilarContent, 99.9, false}, {fmSimilarNames, 100, false},   {fmSameSize, 100, false},
      {5, 100, false},  // similar images
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MethodComparesEveryByte(c.findMode, c.similarity), c.everyByte) << c.findMode << " " << c.similarity;
    EXPECT_EQ(PerformNeedsContentCheck(0, c.findMode, c.similarity), !c.everyByte);
    EXPECT_FALSE(PerformNeedsContentCheck(3, c.findMode, c.similarity)) << "copy never asks";
  }
}

class VerifyContents : public ResultFixture {};

TEST_F(VerifyContents, UnchecksOnlyFilesThatDifferFromEveryKeptCopy) {
  // Same size, other bytes: the checked file must not pass.
  dir.write("a/scan001.bmp", std::string(70000, 'p'));
  dir.write("b/scan001.bmp", std::string(69999, 'p') + 'q');
  Group({"a/scan001.bmp", "*b/scan001.bmp"});
  // Equal to the second kept copy only.
  dir.write("c/x.bin", "first-kept");
  dir.write("c/y.bin", "same-bytes");
  dir.write("c/z.bin", "same-bytes");
  Group({"c/x.bin", "c/y.bin", "*c/z.bin"});
  // Every copy checked: nothing kept to compare with.
  Group({"*d/one.txt", "*d/two.txt"}, "content");
  // A checked file gone since the scan.
  Group({"e/kept.txt", "*e/gone.txt"}, "abc");
  fs::remove(dir.path() / "e/gone.txt");

  TVerifyProgress progress;
  const TVerifyOutcome outcome = VerifyCheckedContents(finder, progress);
  EXPECT_FALSE(outcome.Stopped);
  EXPECT_EQ(outcome.FilesEqual, 1);
  std::vector<std::string> differ;
  for (const auto& m : outcome.Differ) differ.push_back(S(m.File->GetFullName()) + " | " + S(m.Reason));
  ASSERT_EQ(differ.size(), 4u) << ::testing::PrintToString(differ);
  EXPECT_EQ(differ[0], Path("b/scan001.bmp") + " | differs from the kept file " + Path("a/scan001.bmp"));
  EXPECT_NE(differ[1].find("its group keeps no unchecked copy"), std::string::npos);
  EXPECT_NE(differ[3].find(Path("e/gone.txt") + " | cannot be read: "), std::string::npos);
  EXPECT_EQ(progress.BytesTotal.load(), 70000 + 10 + 7 + 7 + 3);
  // The check only reads: no file was changed or unchecked by it.
  EXPECT_EQ(Find("b/scan001.bmp")->CheckState, csUserChecked);
}

TEST_F(VerifyContents, AHardLinkOfTheKeptFileIsEqualWithoutReading) {
  dir.write("kept.dat", "data");
  fs::create_hard_link(dir.path() / "kept.dat", dir.path() / "link.dat");
  ::chmod((dir.path() / "link.dat").c_str(), 0);  // unreadable through either name now
  Group({"kept.dat", "*link.dat"});
  TVerifyProgress progress;
  const TVerifyOutcome outcome = VerifyCheckedContents(finder, progress);
  EXPECT_TRUE(outcome.Differ.empty());
  EXPECT_EQ(outcome.FilesEqual, 1);
}

TEST_F(VerifyContents, StopsWhenAsked) {
  Group({"a.bin", "*b.bin"}, std::string(3 << 20, 'z'));
  TVerifyProgress progress;
  progress.Stop = true;
  const TVerifyOutcome outcome = VerifyCheckedContents(finder, progress);
  EXPECT_TRUE(outcome.Stopped);
  EXPECT_TRUE(outcome.Differ.empty());
  EXPECT_EQ(outcome.FilesEqual, 0);
}

TEST_F(VerifyContents, RunsOnAWorkerWhileAnotherThreadReadsProgress) {
  for (int g = 0; g < 4; ++g)
    Group({"g" + std::to_string(g) + "/a", "*g" + std::to_string(g) + "/b"}, std::string(1 << 20, char('a' + g)));
  TVerifyProgress progress;
  TVerifyOutcome outcome;
  std::thread worker([&] { outcome = VerifyCheckedContents(finder, progress); });
  // What the window's timer does meanwhile: read the progress figures.
  std::int64_t seen = 0;
  for (int i = 0; i < 1000 && seen < progress.BytesTotal.load(); ++i) {
    seen = std::max(seen, progress.BytesDone.load());
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_EQ(outcome.FilesEqual, 4);
  EXPECT_EQ(progress.BytesDone.load(), progress.BytesTotal.load());
}

class CheckTotals : public ResultFixture {};

TEST_F(CheckTotals, HardLinksCountOnceAndACheckedLinkOfKeptDataFreesNothing) {
  dir.write("k/photo.jpg", std::string(1000, 'j'));
  fs::create_hard_link(dir.path() / "k/photo.jpg", dir.path() / "k/photo-link.jpg");
  dir.write("k/photo-copy.jpg", std::string(1000, 'j'));
  Group({"k/photo.jpg", "*k/photo-link.jpg", "*k/photo-copy.jpg"});
  // Two checked names of one data that nothing else keeps: counted once, freed once.
  dir.write("m/a.txt", std::string(300, 'a'));
  fs::create_hard_link(dir.path() / "m/a.txt", dir.path() / "m/b.txt");
  dir.write("n/a.txt", std::string(300, 'a'));
  Group({"*m/a.txt", "*m/b.txt", "n/a.txt"});

  TFileIdentityCache identities;
  const TCheckTotals t = CountCheckTotals(finder, identities);
  EXPECT_EQ(t.Files, 4);  // photo (two names), photo-copy, m/a (two names), n/a
  EXPECT_EQ(t.Bytes, 1000 + 1000 + 300 + 300);
  EXPECT_EQ(t.CheckedFiles, 3);
  EXPECT_EQ(t.CheckedBytes, 1000 + 300);  // photo-copy and m/a; the link of photo frees nothing
}

}  // namespace
