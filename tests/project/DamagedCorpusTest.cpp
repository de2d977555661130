// Files found by fuzzing the project reader. "bad-*" files must be refused with a message
// and leave the current result alone; "good-*" files must open, and what they hold must save
// and reopen to the same bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/PathCodec.h"
#include "project/Project.h"
#include "project/ResultKit.h"
#include "testkit/ResultText.h"
#include "testkit/TempHome.h"

namespace fs = std::filesystem;

namespace {

fs::path CorpusFolder() { return fs::path(VELTROSA_SOURCE_DIR) / "tests/project/corpus"; }

}  // namespace

TEST(ProjectCorpus, DamagedFilesAreRefusedAndSoundOnesRoundTrip) {
  ASSERT_TRUE(fs::is_directory(CorpusFolder())) << CorpusFolder();
  testkit::TempDir dir;
  int bad = 0, good = 0;
  for (const auto& entry : fs::directory_iterator(CorpusFolder())) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    TDFinder finder;
    AddGroup(finder, 1, {{u"/keep/a.txt"}, {u"/keep/b.txt"}});
    TProject project(finder);
    std::u16string error;
    const bool opened = testkit::Ok(project.Open(DecodePath(entry.path().string())), error);
    if (name.rfind("bad-", 0) == 0) {
      ++bad;
      EXPECT_FALSE(opened);
      EXPECT_NE(error.find(DecodePath(entry.path().string())), std::u16string::npos);
      EXPECT_EQ(finder.FileList.size(), 2u);
      EXPECT_EQ(project.FileName, UntitledProjectName);
    } else if (name.rfind("good-", 0) == 0) {
      ++good;
      ASSERT_TRUE(opened) << EncodePath(error);
      const std::string saved = BuildProjectFile(finder, project.Settings);
      TDFinder again;
      TProject reopened(again);
      const std::u16string copy = DecodePath((dir.path() / "copy.vltr").string());
      ASSERT_TRUE(testkit::Ok(project.SaveAs(copy), error));
      ASSERT_TRUE(testkit::Ok(reopened.Open(copy), error)) << EncodePath(error);
      EXPECT_EQ(BuildProjectFile(again, reopened.Settings), saved);
    }
  }
  EXPECT_GT(bad, 0);
  EXPECT_GT(good, 0);
}
