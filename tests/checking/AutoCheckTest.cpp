#include "checking/AutoCheck.h"

#include <gtest/gtest.h>

#include "checking/ExcludeUnit.h"
#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "platform/FileTime.h"

namespace {

// 2024-03-01 12:00:00 UTC as a FILETIME, and steps of it.
constexpr std::uint64_t kBaseTime = 133537968000000000ULL;
constexpr std::uint64_t kSecond = 10000000ULL;

struct FileSpec {
  const char16_t* path;  // folder + name
  std::int64_t size = 100;
  std::uint64_t time = kBaseTime;  // used for all three dates
  std::uint8_t state = csUnchecked;
};

// A finder holding groups made of the given files, in order.
class AutoCheckFixture : public ::testing::Test {
protected:
  TDGroup& AddGroup(std::initializer_list<FileSpec> files) {
    auto group = std::make_unique<TDGroup>();
    for (const auto& spec : files) {
      std::u16string path = spec.path;
      auto slash = path.rfind(u'/');
      auto rec = std::make_unique<TDImage>(TSharedFolder(path.substr(0, slash + 1)), false,
                                           path.substr(slash + 1), spec.size, spec.time, spec.time,
                                           spec.time);
      rec->CheckState = spec.state;
      rec->Group = group.get();
      group->push_back(rec.get());
      finder.FileList.push_back(std::move(rec));
    }
    finder.GroupList.push_back(std::move(group));
    finder.GroupList.back()->GroupNumber = static_cast<std::int32_t>(finder.GroupList.size());
    return *finder.GroupList.back();
  }

  static std::string States(const TDGroup& g) {
    std::string s;
    for (const TDImage* f : g) s += static_cast<char>('0' + f->CheckState);
    return s;
  }

  TDFinder finder;
};

TEST_F(AutoCheckFixture, RuleZeroUnchecksEverythingUserChecksIncluded) {
  TDGroup& g = AddGroup({{u"/a/x", 1, kBaseTime, csUserChecked}, {u"/a/y", 2, kBaseTime, csAutoChecked}});
  ApplyAutoCheck(finder, acNone, 0, nullptr, false);
  EXPECT_EQ(States(g), "00");
}

TEST_F(AutoCheckFixture, LastFileWithTheExtremeValueStaysUnchecked) {
  TDGroup& equal = AddGroup({{u"/a/x", 20}, {u"/a/y", 20}});
  TDGroup& three = AddGroup({{u"/a/p", 10}, {u"/a/q", 20}, {u"/a/r", 20}});
  ApplyAutoCheck(finder, acSmallerSizes, 0, nullptr, false);
  EXPECT_EQ(States(equal), "10");
  EXPECT_EQ(States(three), "110");
}

// Every rule keeps the file with its extreme key; files differ in exactly that key here.
TEST_F(AutoCheckFixture, EachRuleKeepsItsExtreme) {
  struct Case {
    int rule;
    std::string expected;
  } cases[] = {
      {acSmallerSizes, "110"}, {acBiggerSizes, "011"}, {acOlderDates, "101"},
      {acNewerDates, "110"},   {acShorterNames, "011"}, {acLongerNames, "110"},
      {acShorterPaths, "101"}, {acLongerPaths, "011"},
  };
  TDGroup& g = AddGroup({{u"/a/bb/name-longest", 10, kBaseTime + 5 * kSecond},
                         {u"/a/bbbbbbb/nm", 20, kBaseTime + 9 * kSecond},
                         {u"/a/bbbb/n", 30, kBaseTime + 1 * kSecond}});
  for (const auto& c : cases) {
    ApplyAutoCheck(finder, c.rule, dkModified, nullptr, false);
    EXPECT_EQ(States(g), c.expected) << "rule " << c.rule;
  }
}

TEST_F(AutoCheckFixture, ExcludedFileMakesEveryOtherFileChecked) {
  TAutoCheckExclusions ex;
  ex.Extensions = {u"*.JPG"};  // looked up without regard to case
  TDGroup& g = AddGroup({{u"/a/x.txt", 50}, {u"/a/y.jpg", 10}, {u"/a/z.txt", 50}});
  ApplyAutoCheck(finder, acSmallerSizes, 0, &ex, false);
  EXPECT_EQ(States(g), "101");
  EXPECT_TRUE(g[1]->Excluded);
  EXPECT_FALSE(g[0]->Excluded);
}

TEST_F(AutoCheckFixture, AllFilesExcludedOrProtectedChecksNothing) {
  finder.FolderList.push_back({u"/Photos/", FolderFlagExcluded});
  finder.FolderList.push_back({u"/b/", 0});
  TAutoCheckExclusions ex;
  ex.Extensions = {u"*.raw"};
  // The folder flag covers subfolders (paths compare exactly: /photos/ would be another folder).
  TDGroup& g = AddGroup({{u"/Photos/2020/x.jpg", 5}, {u"/Photos/y.jpg", 7}, {u"/b/z.raw", 9}});
  ApplyAutoCheck(finder, acSmallerSizes, 0, &ex, false);
  EXPECT_EQ(States(g), "000");
  EXPECT_TRUE(g[0]->InExcludedFolder && g[1]->InExcludedFolder);
  EXPECT_FALSE(g[2]->InExcludedFolder);
  EXPECT_FALSE(AllFoldersExcludedFromAutoCheck(finder));
  finder.FolderList[1].Flags = FolderFlagExcluded | FolderFlagNoSelfScan;
  EXPECT_TRUE(AllFoldersExcludedFromAutoCheck(finder));
}

TEST_F(AutoCheckFixture, DatesEqualToTheMillisecondAreEqual) {
  // 0.3 ms apart, within one millisecond: both share the extreme value, the last one is kept.
  TDGroup& g = AddGroup({{u"/a/x", 1, kBaseTime + 1000}, {u"/a/y", 1, kBaseTime + 1003}});
  ApplyAutoCheck(finder, acOlderDates, dkCreated, nullptr, false);
  EXPECT_EQ(States(g), "10");
}

// A fixed start value (the zero date for "keep the newest") would match no file whose date is
// before 1899 and check the whole group; one file must stay unchecked.
TEST_F(AutoCheckFixture, AtLeastOneFileStaysUncheckedForDatesBefore1899) {
  std::uint64_t year1700 = 31556952ULL * 99 * kSecond;  // about 1700-01-01
  TDGroup& g = AddGroup({{u"/a/x", 1, year1700}, {u"/a/y", 1, year1700 + kSecond}});
  TDGroup& days = AddGroup({{u"/a/p", 1, year1700 + 86400 * kSecond}, {u"/a/q", 1, year1700}});
  ApplyAutoCheck(finder, acOlderDates, dkCreated, nullptr, false);
  EXPECT_EQ(States(g), "10");  // one second later is newer, also before 1899
  EXPECT_EQ(States(days), "01");
  EXPECT_LT(DateTimeToMilliseconds(-1.25), DateTimeToMilliseconds(-1.5));  // 06:00 before 12:00
}

TEST_F(AutoCheckFixture, PruneSingleFileGroupsOnlyWhenAsked) {
  AddGroup({{u"/a/x"}, {u"/a/y"}});
  AddGroup({{u"/a/lonely"}});
  AddGroup({{u"/a/p"}, {u"/a/q"}});
  PruneSingleFileGroups(finder, false);
  EXPECT_EQ(finder.GroupList.size(), 3u);
  PruneSingleFileGroups(finder, true);
  ASSERT_EQ(finder.GroupList.size(), 2u);
  EXPECT_EQ(finder.FileList.size(), 4u);
  EXPECT_EQ(finder.GroupList[0]->GroupNumber, 1);  // numbers are not changed
  EXPECT_EQ(finder.GroupList[1]->GroupNumber, 3);
  for (const auto& f : finder.FileList) EXPECT_NE(f->FileName, u"lonely");
}

// --- exclusions ---

TEST(ExcludeUnit, NameWords) {
  struct Case {
    const char16_t* path;
    std::vector<std::u16string> words;
    bool expected;
  } cases[] = {
      {u"/p/Holiday Copy.jpg", {u"copy"}, true},
      {u"/p/dsc0001.jpg", {u"DSC*"}, true},
      {u"/p/DSC0001.jpg", {u"dsc????"}, true},
      {u"/p/DSC00012.jpg", {u"x", u"DSC????"}, false},  // one character too long for the mask
      {u"/p/photo.jpg", {u"jpg"}, false},              // the extension is not part of the name
      {u"/copy/photo.jpg", {u"copy"}, false},          // nor is the folder
      {u"/p/photo.jpg", {}, false},
      {u"/p/photo.jpg", {u""}, false},                 // an empty word matches nothing
      {u"/p/ÜBER.txt", {u"über"}, true},
  };
  int i = 0;
  for (const auto& c : cases) {
    const std::u16string path = c.path;
    const auto slash = path.rfind(u'/');
    const TDImage f(TSharedFolder(path.substr(0, slash + 1)), false, path.substr(slash + 1), 1, 0, 0, 0);
    TAutoCheckExclusions x;
    x.FileNamesOn = true;
    x.FileWords = c.words;
    EXPECT_EQ(IsExcludedFromAutoCheck(f, x), c.expected) << "case " << i++;
  }
}

TEST(ExcludeUnit, ConditionsAndThresholds) {
  TDImage f(TSharedFolder(u"/p/"), false, u"Holiday Copy.JPG", 2048, kBaseTime, kBaseTime, kBaseTime);
  TAutoCheckExclusions x;
  EXPECT_FALSE(IsExcludedFromAutoCheck(f, x));
  EXPECT_FALSE(AnyExclusionActive(x));

  x.FileWords = {u"copy"};
  EXPECT_FALSE(IsExcludedFromAutoCheck(f, x));  // words apply only with FileNamesOn
  x.FileNamesOn = true;
  EXPECT_TRUE(IsExcludedFromAutoCheck(f, x));
  EXPECT_TRUE(AnyExclusionActive(x));

  TAutoCheckExclusions s;
  s.SmallerOn = true;  // threshold 0: ignored, but the indicator is on
  EXPECT_FALSE(IsExcludedFromAutoCheck(f, s));
  EXPECT_TRUE(AnyExclusionActive(s));
  s.SmallerSize = 2;
  s.SmallerUnit = 1;  // 2 KB: 2048 is not smaller
  EXPECT_FALSE(IsExcludedFromAutoCheck(f, s));
  s.SmallerSize = 3;
  EXPECT_TRUE(IsExcludedFromAutoCheck(f, s));

  TAutoCheckExclusions b;
  b.BiggerOn = true;
  b.BiggerSize = 2147483647;
  b.BiggerUnit = 2;  // computed in 64 bits, no overflow
  EXPECT_FALSE(IsExcludedFromAutoCheck(f, b));
  b.BiggerSize = 2047;
  b.BiggerUnit = 0;
  EXPECT_TRUE(IsExcludedFromAutoCheck(f, b));

  const double fileDate = FileTimeToLocalDateTime(kBaseTime);
  TAutoCheckExclusions d;
  d.OlderOn = true;
  d.OlderDate = fileDate;  // the same moment is not "before"
  EXPECT_FALSE(IsExcludedFromAutoCheck(f, d));
  d.OlderDate = fileDate + 1.0 / 86400;
  EXPECT_TRUE(IsExcludedFromAutoCheck(f, d));
  TAutoCheckExclusions n;
  n.NewerOn = true;
  n.NewerDateKind = dkAccessed;
  n.NewerDate = fileDate - 1.0 / 86400;
  EXPECT_TRUE(IsExcludedFromAutoCheck(f, n));
}

}  // namespace

namespace {

// "Lower resolution": the picture with the most pixels stays; of those with as many, the
// larger file; of those, the last one in the group. Excluded files are never checked.
TEST_F(AutoCheckFixture, LowerResolutionKeepsTheMostPixelsThenTheLargerFile) {
  struct Pic {
    std::uint32_t w, h;
    std::int64_t size;
  };
  struct Case {
    const char* what;
    std::vector<Pic> pics;
    const char* states;
  };
  const Case cases[] = {
      {"most pixels wins over the larger file", {{640, 480, 9000}, {1920, 1080, 500}, {800, 600, 20000}}, "101"},
      {"same pixels, other shape", {{1200, 800, 100}, {800, 1200, 200}}, "10"},
      {"same pixels and size: the last one stays", {{640, 480, 300}, {640, 480, 300}}, "10"},
      {"tie on pixels, larger file first", {{640, 480, 900}, {640, 480, 300}, {320, 240, 5000}}, "011"},
      {"unknown sizes (0 x 0) lose to any picture", {{0, 0, 99999}, {10, 10, 1}}, "10"},
      {"all unknown: the larger file stays", {{0, 0, 5}, {0, 0, 7}}, "10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    finder.Clear(false);
    auto group = std::make_unique<TDGroup>();
    int n = 0;
    for (const Pic& p : c.pics) {
      auto rec = std::make_unique<TDImage>(TSharedFolder(u"/p/"), false,
                                           u"f" + std::u16string(1, char16_t(u'0' + n++)), p.size,
                                           kBaseTime, kBaseTime, kBaseTime);
      ASSERT_TRUE(rec->SetPictureSize({p.w, p.h}));
      rec->Group = group.get();
      group->push_back(rec.get());
      finder.FileList.push_back(std::move(rec));
    }
    TDGroup& g = *group;
    finder.GroupList.push_back(std::move(group));
    ApplyAutoCheck(finder, acLowerResolution, 0, nullptr, false);
    EXPECT_EQ(States(g), c.states);
  }
}

TEST_F(AutoCheckFixture, LowerResolutionLeavesExcludedFilesAndKeepsOneUnchecked) {
  TDGroup& g = AddGroup({{u"/a/small.jpg", 10}, {u"/keep/big.jpg", 10}, {u"/a/mid.jpg", 10}});
  g[0]->SetPictureSize({100, 100});
  g[1]->SetPictureSize({4000, 3000});
  g[2]->SetPictureSize({1000, 1000});
  finder.FolderList.push_back({u"/keep/", FolderFlagExcluded});
  ApplyAutoCheck(finder, acLowerResolution, 0, nullptr, false);
  // The biggest picture is protected; the remaining ones are all checked, since the
  // protected one stays.
  EXPECT_EQ(States(g), "101");
}

}  // namespace
