/*
 * Tests the quick-check matcher, the criteria test, the bulk check-state setter and the
 * all-but-first rule against one group of four file records. The fixture gives ownership of the
 * records to the finder's file list and links each one to a single group. The order of that group
 * fixes which character stands for which file in the strings that Matches and States return. An
 * expected value such as "0101" therefore reads file by file in the order of the table. Tests set
 * CheckState directly before calling the setters, then check both the states and the counts the
 * setters return.
 */
#include "checking/QuickCheckUnit.h"

#include <gtest/gtest.h>

#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "platform/FileTime.h"

namespace {

constexpr std::uint64_t kBaseTime = 133537968000000000ULL;  // 2024-03-01 12:00 UTC
// One day in the units of kBaseTime: 86400 seconds times 10,000,000, so each unit is 100 ns.
constexpr std::uint64_t kDay = 864000000000ULL;

// One group of four files that differ in folder, extension, size and date.
class QuickCheckFixture : public ::testing::Test {
protected:
  QuickCheckFixture() {
    auto group = std::make_unique<TDGroup>();
    const struct {
      const char16_t* folder;
      const char16_t* name;
      std::int64_t size;
      std::uint64_t time;
    } files[] = {
        {u"/photos/a/", u"DSC0001.JPG", 2000, kBaseTime},
        {u"/photos/b/", u"Holiday Copy.png", 500, kBaseTime + 10 * kDay},
        {u"/docs/", u"report.txt", 3 * 1048576, kBaseTime - 10 * kDay},
        {u"/docs/photos/", u"readme", 10, kBaseTime + 1 * kDay},
    };
    // The group only borrows pointers, so rec.get() must be taken before the move into FileList.
    // Moving the unique_ptr leaves the record at the same address, so the group's pointers stay
    // valid for the life of the fixture.
    for (const auto& f : files) {
      auto rec = std::make_unique<TDImage>(TSharedFolder(f.folder), false, f.name, f.size,
                                           f.time, f.time, f.time);
      rec->Group = group.get();
      group->push_back(rec.get());
      finder.FileList.push_back(std::move(rec));
    }
    group->GroupNumber = 1;
    finder.GroupList.push_back(std::move(group));
  }

  std::string Matches(const TQuickCheckCriteria& c) const {
    std::string s;
    // Walks the group in insertion order, so character i stands for file i of the table.
    for (const TDImage* f : *finder.GroupList[0]) s += MatchesQuickCheck(*f, c) ? '1' : '0';
    return s;
  }
  std::string States() const {
    std::string s;
    // The tests read each digit this way: csUnchecked is '0', csAutoChecked is '1' and
    // csUserChecked is '2'.
    for (const TDImage* f : *finder.GroupList[0]) s += static_cast<char>('0' + f->CheckState);
    return s;
  }

  TDFinder finder;
};

double LocalDate(std::uint64_t ft) { return FileTimeToLocalDateTime(ft); }

TEST_F(QuickCheckFixture, FileMatchesWhenItMeetsEveryCriterionSwitchedOn) {
  struct Case {
    const char* what;
    TQuickCheckCriteria c;
    const char* expected;
  };
  // Starts from default criteria and lets each case switch on only the fields it sets.
  auto with = [](auto set) {
    TQuickCheckCriteria c;
    set(c);
    return c;
  };
  const Case cases[] = {
      {"nothing on", {}, "0000"},
      {"folder prefix, exact and with subfolders",
       with([](auto& c) { c.Folders = {u"/photos/"}; }), "1100"},
      {"folder prefix compares exactly (no case folding)",
       with([](auto& c) { c.Folders = {u"/Photos/"}; }), "0000"},
      {"folder /docs/ also holds /docs/photos/", with([](auto& c) { c.Folders = {u"/docs/"}; }),
       "0011"},
      {"extensions ignore case", with([](auto& c) { c.Extensions = {u"*.jpg", u"*.TXT"}; }),
       "1010"},
      {"size below 1 KB", with([](auto& c) { c.SmallerOn = true, c.SmallerSize = 1, c.SmallerUnit = 1; }),
       "0101"},
      {"size above 2 MB", with([](auto& c) { c.BiggerOn = true, c.BiggerSize = 2, c.BiggerUnit = 2; }),
       "0010"},
      {"size below 0 bytes matches nothing", with([](auto& c) { c.SmallerOn = true; }), "0000"},
      {"modified before the base date",
       with([](auto& c) { c.OlderOn = true, c.OlderDate = LocalDate(kBaseTime), c.OlderDateKind = 1; }),
       "0010"},
      {"created after the base date",
       with([](auto& c) { c.NewerOn = true, c.NewerDate = LocalDate(kBaseTime); }), "0101"},
      {"name word as substring, case ignored",
       with([](auto& c) { c.FileNamesOn = true, c.FileWords = {u"copy"}; }), "0100"},
      {"name word as mask", with([](auto& c) { c.FileNamesOn = true, c.FileWords = {u"dsc????"}; }),
       "1000"},
      {"the extension is not part of the name",
       with([](auto& c) { c.FileNamesOn = true, c.FileWords = {u"txt"}; }), "0000"},
      {"full path takes the folders in",
       with([](auto& c) { c.FileNamesOn = true, c.FileWords = {u"photos"}, c.MatchFullPath = true; }),
       "1101"},
      {"words given but the box off do not count",
       with([](auto& c) { c.FileWords = {u"copy"}; }), "0000"},
      {"all criteria together",
       with([](auto& c) {
         // Criteria combine. The two folders take in all four files, and below 1 KB leaves file 1
         // (500 bytes) and file 3 (10 bytes). Only file 1, at base plus ten days, is newer than
         // base plus five, so the result is "0100".
         c.Folders = {u"/photos/", u"/docs/"};
         c.SmallerOn = true, c.SmallerSize = 1, c.SmallerUnit = 1;
         c.NewerOn = true, c.NewerDate = LocalDate(kBaseTime + 5 * kDay);
       }),
       "0100"},
      {"an empty extension list does not count",
       with([](auto& c) { c.Folders = {u"/docs/"}, c.Extensions = {}; }), "0011"},
      {"files without extension match *.", with([](auto& c) { c.Extensions = {u"*."}; }), "0000"},
  };
  for (const auto& k : cases) EXPECT_EQ(Matches(k.c), k.expected) << k.what;
}

TEST_F(QuickCheckFixture, CriterionCountsOnlyWhenSwitchedOnOrListed) {
  TQuickCheckCriteria c;
  EXPECT_FALSE(AnyCriterion(c));
  c.FileNamesOn = true;  // on, but no word: nothing to match by
  c.FileWords = {u""};
  EXPECT_FALSE(AnyCriterion(c));
  c.FileWords = {u"x"};
  EXPECT_TRUE(AnyCriterion(c));
  // Folder and extension lists count with no switch. Size and date count from their switch alone,
  // even at the default size or date.
  EXPECT_TRUE(AnyCriterion(TQuickCheckCriteria{.Folders = {u"/x/"}}));
  EXPECT_TRUE(AnyCriterion(TQuickCheckCriteria{.Extensions = {u"*.x"}}));
  EXPECT_TRUE(AnyCriterion(TQuickCheckCriteria{.SmallerOn = true}));
  EXPECT_TRUE(AnyCriterion(TQuickCheckCriteria{.BiggerOn = true}));
  EXPECT_TRUE(AnyCriterion(TQuickCheckCriteria{.OlderOn = true}));
  EXPECT_TRUE(AnyCriterion(TQuickCheckCriteria{.NewerOn = true}));
}

TEST_F(QuickCheckFixture, CheckGivesUserStateAndUncheckClears) {
  (*finder.GroupList[0])[0]->CheckState = csAutoChecked;
  TQuickCheckCriteria c;
  c.Folders = {u"/photos/"};
  // File 0 goes from auto to user checked and file 1 from unchecked, so both count as changed.
  // Files 2 and 3 lie outside /photos/.
  TQuickCheckCount n = SetQuickCheckState(finder, c, csUserChecked);
  EXPECT_EQ(States(), "2200");
  EXPECT_EQ(n.Matched, 2);
  EXPECT_EQ(n.Changed, 2);

  // Matched still counts both files, but Changed is 0 because their state already equals the one
  // asked for.
  n = SetQuickCheckState(finder, c, csUserChecked);  // already so
  EXPECT_EQ(n.Matched, 2);
  EXPECT_EQ(n.Changed, 0);

  c.Folders = {u"/photos/b/"};
  // Only file 1 lies under /photos/b/, so file 0 keeps its user check.
  n = SetQuickCheckState(finder, c, csUnchecked);
  EXPECT_EQ(States(), "2000");
  EXPECT_EQ(n.Changed, 1);
}

TEST_F(QuickCheckFixture, NoCriterionChangesNothing) {
  (*finder.GroupList[0])[1]->CheckState = csAutoChecked;
  // With no criterion nothing matches, so even an uncheck leaves file 1's auto check as it was.
  const TQuickCheckCount n = SetQuickCheckState(finder, TQuickCheckCriteria{}, csUnchecked);
  EXPECT_EQ(n.Matched, 0);
  EXPECT_EQ(States(), "0100");
}

TEST_F(QuickCheckFixture, AllExceptFirstInGroupMarksUserChecks) {
  (*finder.GroupList[0])[0]->CheckState = csUserChecked;
  (*finder.GroupList[0])[2]->CheckState = csAutoChecked;
  // Four changes: file 0, first in the group, loses its user check, and file 2 turns from auto to
  // user checked. Files 1 and 3 go from unchecked to user checked. The second call finds every
  // state already set and changes none.
  EXPECT_EQ(CheckAllExceptFirstInGroup(finder), 4);
  EXPECT_EQ(States(), "0222");
  EXPECT_EQ(CheckAllExceptFirstInGroup(finder), 0);
}

}  // namespace
