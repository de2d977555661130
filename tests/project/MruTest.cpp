// The recent-projects list: order, limits, captions, storage and choosing entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/PathCodec.h"
#include "platform/Registry.h"
#include "project/MruUnit.h"
#include "testkit/TempHome.h"

namespace fs = std::filesystem;

namespace {

// An in-memory store that keys each value by key and name joined with "|", so tests can seed and
// inspect exactly what the list reads and writes.
class TTestStore : public TMruStore {
public:
  std::optional<std::u16string> ReadString(const std::u16string& key, const std::u16string& name) override {
    const auto found = values.find(key + u"|" + name);
    // An absent value gives nullopt, which is kept distinct from a stored empty string.
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  void WriteString(const std::u16string& key, const std::u16string& name, const std::u16string& value) override {
    values[key + u"|" + name] = value;
  }
  std::map<std::u16string, std::u16string> values;
};

const std::u16string Root = u"/Software/Orvalis/Veltrosa/";

// Builds distinct project paths such as "/p/3.vltr".
std::u16string P(int i) { return u"/p/" + DecodePath(std::to_string(i)) + u".vltr"; }

}  // namespace

// With a limit of 5, adding six paths keeps 6 down to 2. Each add that changes the list fires
// OnChange once. Names compare case-sensitively, and each caption is "&" plus the 1-based
// position, two spaces and the path, or just the file name when full paths are off.
TEST(RecentProjects, KeepsTheNewestFirstAndDropsTheOldest) {
  TTestStore store;
  {
    TMostRecentFiles mru(&store);
    mru.SetMaxFiles(5);
    mru.SetRegPath(Root);
    int changes = 0;
    mru.OnChange = [&] { ++changes; };
    for (int i = 1; i <= 6; ++i) mru.AddFile(P(i));
    EXPECT_EQ(changes, 6);
    EXPECT_EQ(mru.FileList, (std::vector<std::u16string>{P(6), P(5), P(4), P(3), P(2)}));
    EXPECT_EQ(mru.Captions(), (std::vector<std::u16string>{u"&1  " + P(6), u"&2  " + P(5), u"&3  " + P(4),
                                                           u"&4  " + P(3), u"&5  " + P(2)}));
    mru.AddFile(P(6));  // already first: nothing changes
    EXPECT_EQ(changes, 6);
    mru.AddFile(P(3));  // further down: moves to the top
    EXPECT_EQ(mru.FileList, (std::vector<std::u16string>{P(3), P(6), P(5), P(4), P(2)}));
    mru.AddFile(u"/p/3.VLTR");  // another file on Linux
    EXPECT_EQ(mru.FileList.front(), u"/p/3.VLTR");
    EXPECT_EQ(mru.FileList.size(), 5u);
    mru.SetShowFullPath(false);
    EXPECT_EQ(mru.Captions()[1], u"&2  3.vltr");
  }  // destroying the list saves it
  // The destructor saved slots MRU1 to MRU5, newest first.
  EXPECT_EQ(store.values.size(), 5u);
  EXPECT_EQ(store.values[Root + u"|MRU1"], u"/p/3.VLTR");
  EXPECT_EQ(store.values[Root + u"|MRU5"], P(4));

  // A new list on the same store and path loads that order back.
  TMostRecentFiles again(&store);
  again.SetMaxFiles(5);
  again.SetRegPath(Root);
  EXPECT_EQ(again.FileList, (std::vector<std::u16string>{u"/p/3.VLTR", P(3), P(6), P(5), P(4)}));
  EXPECT_EQ(std::count(again.FileList.begin(), again.FileList.end(), P(1)), 0);
}

TEST(RecentProjects, MaxFilesLimits) {
  TTestStore store;
  TMostRecentFiles mru(&store);
  // The default limit is 4, and SetMaxFiles clamps to the range 1 to 8, so 0 gives 1 and 20 gives
  // 8.
  EXPECT_EQ(mru.MaxFiles(), 4u);
  mru.SetMaxFiles(0);
  EXPECT_EQ(mru.MaxFiles(), 1u);
  mru.SetMaxFiles(20);
  EXPECT_EQ(mru.MaxFiles(), 8u);
  for (int i = 1; i <= 8; ++i) mru.AddFile(P(i));
  mru.SetMaxFiles(3);
  EXPECT_EQ(mru.FileList.size(), 8u);  // not shortened until the next AddFile
  mru.AddFile(P(9));
  EXPECT_EQ(mru.FileList.size(), 3u);
  // SaveList writes exactly MaxFiles slots, three here.
  EXPECT_TRUE(mru.SaveList().ok());
  EXPECT_EQ(store.values.size(), 3u);
}

// Blank values (MRU2 holds only spaces) are skipped, but loading stops at the first missing slot,
// so MRU5 behind the absent MRU4 is never read. Saving then writes empty strings to the slots past
// the list's end.
TEST(RecentProjects, LoadingSkipsBlanksStopsAtGapsAndEmptySlotsAreWritten) {
  TTestStore store;
  store.values[Root + u"|MRU1"] = u"/a.vltr";
  store.values[Root + u"|MRU2"] = u"  ";
  store.values[Root + u"|MRU3"] = u"/c.vltr";
  store.values[Root + u"|MRU5"] = u"/e.vltr";  // after the missing MRU4
  TMostRecentFiles mru(&store);
  mru.SetMaxFiles(5);
  mru.SetRegPath(Root);
  EXPECT_EQ(mru.FileList, (std::vector<std::u16string>{u"/a.vltr", u"/c.vltr"}));
  EXPECT_TRUE(mru.SaveList().ok());
  EXPECT_EQ(store.values[Root + u"|MRU3"], u"");
  EXPECT_EQ(store.values[Root + u"|MRU4"], u"");
  EXPECT_EQ(store.values[Root + u"|MRU5"], u"");

  TMostRecentFiles other(&store);
  other.SetRegPath(u"/Software/Other/");  // a key that does not exist: empty list
  EXPECT_TRUE(other.FileList.empty());
}

// Choose takes a 0-based index. An existing file moves to the top. A missing file is reported with
// Exists false and removed. An index past the end gives Valid false.
TEST(RecentProjects, ChoosingEntries) {
  testkit::TempDir dir;
  const std::u16string a = DecodePath((dir.path() / "a.vltr").string());
  const std::u16string b = DecodePath((dir.path() / "b.vltr").string());
  const std::u16string gone = DecodePath((dir.path() / "gone.vltr").string());
  dir.write("a.vltr", "x");
  dir.write("b.vltr", "x");
  TTestStore store;
  store.values[Root + u"|MRU1"] = a;
  store.values[Root + u"|MRU2"] = gone;
  store.values[Root + u"|MRU3"] = b;

  TMostRecentFiles keepAll(&store);
  keepAll.SetRegPath(Root);
  ASSERT_EQ(keepAll.FileList.size(), 3u);
  TMruChoice choice = keepAll.Choose(2);  // exists: moves to the top
  EXPECT_TRUE(choice.Valid && choice.Exists);
  EXPECT_EQ(choice.Path, b);
  EXPECT_EQ(keepAll.FileList, (std::vector<std::u16string>{b, a, gone}));
  choice = keepAll.Choose(2);  // gone: removed
  EXPECT_TRUE(choice.Valid);
  EXPECT_FALSE(choice.Exists);
  EXPECT_EQ(keepAll.FileList, (std::vector<std::u16string>{b, a}));
  EXPECT_FALSE(keepAll.Choose(5).Valid);
  EXPECT_EQ(MruFileGoneText(gone), u"The file ...\n\"" + gone + u"\"\nno longer exists.");
  keepAll.SetRegPath(u"");  // keep the store as the test set it

  // With RemoveMissingFiles set before SetRegPath, loading drops entries whose file does not
  // exist.
  TMostRecentFiles dropMissing(&store);
  dropMissing.RemoveMissingFiles = true;
  dropMissing.SetRegPath(Root);
  EXPECT_EQ(dropMissing.FileList, (std::vector<std::u16string>{a, b}));
}

// With no store given, the list uses the settings store. Under RegistryRoot its slots read back
// through ReadStringSetting with an empty key, and unused slots up to MaxFiles hold empty strings.
TEST(RecentProjects, KeptInTheSettingsStore) {
  {
    TMostRecentFiles mru;
    mru.SetMaxFiles(5);
    mru.SetRegPath(RegistryRoot);
    mru.AddFile(u"/p/one.vltr");
    mru.AddFile(u"/p/two.vltr");
  }
  EXPECT_EQ(ReadStringSetting(u"", u"MRU1", u"?"), u"/p/two.vltr");
  EXPECT_EQ(ReadStringSetting(u"", u"MRU2", u"?"), u"/p/one.vltr");
  EXPECT_EQ(ReadStringSetting(u"", u"MRU5", u"?"), u"");
  TMostRecentFiles again;
  again.SetRegPath(RegistryRoot);
  EXPECT_EQ(again.FileList, (std::vector<std::u16string>{u"/p/two.vltr", u"/p/one.vltr"}));
  // Clearing the path keeps this list from saving again when it is destroyed.
  again.SetRegPath(u"");
}
