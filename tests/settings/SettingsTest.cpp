/*
 * Tests TSettings against a registry-style store kept in a text file. SetUp points the
 * current-user store at a file under the test's own temp folder, and TearDown points it back to
 * the default file. Values are seeded through Put, a fresh TSettings reads them when constructed,
 * and Save writes them back. The checks cover defaults, round trips, fallbacks for wrong types and
 * ranges, and migration of packed legacy dates. They also cover folder lists, split text lists,
 * auto-check exclusions, damaged or unwritable files, and saves from several instances or
 * processes that must not lose each other's changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/SettingsUnit.h"
#include "engine/DImage.h"
#include "platform/FileTime.h"
#include "platform/PathCodec.h"
#include "testkit/TempHome.h"

namespace fs = std::filesystem;

namespace {

// Full key of the main section, used where a test deletes a value directly.
const std::u16string kSettingsKey = RegistryRoot + u"\\Settings";

// Every test works on a store file of its own.
class SettingsTest : public ::testing::Test {
protected:
  // Runs before each test body builds a TSettings, so every load and save in the test reads and
  // writes this test's file.
  void SetUp() override { TRegistryStore::SetCurrentUserFile(file()); }
  void TearDown() override { TRegistryStore::SetCurrentUserFile(TRegistryStore::DefaultFile()); }
  std::string file() const { return (tmp_.path() / "veltrosa" / "user.reg").string(); }
  // Creates the folder on disk, because the loader drops folders that do not exist. The result
  // ends with a slash, like the stored folder entries.
  std::u16string folder(const std::string& name) const {
    fs::create_directories(tmp_.path() / name);
    return DecodePath((tmp_.path() / name).string()) + u"/";
  }
  static void Put(std::u16string_view section, std::u16string_view name, const TRegValue& v) {
    // ASSERT_TRUE in a void helper leaves only the helper on failure; the calling test keeps
    // running.
    ASSERT_TRUE(TRegistryStore::CurrentUser().WriteValue(RegistryRoot + u"\\" + std::u16string(section), name, v).ok());
  }
  static void Put(std::u16string_view name, const TRegValue& v) { Put(u"Settings", name, v); }
  // Stores a double as its raw bytes in a binary value, the form in which the tests seed dates and
  // Similarity.
  static TRegValue Dbl(double d) { return MakeBinaryValue(&d, sizeof d); }

  testkit::TempDir tmp_;
};

// Puts a date in the high 16 bits and a time in the low 16: years since 1980 from bit 9, month
// from bit 5, day below that, then hour from bit 11, minute from bit 5 and seconds halved. For
// 2010-07-15 13:45:30 the date is 30<<9 | 7<<5 | 15 = 15599 and the time is 13<<11 | 45<<5 | 15 =
// 28079.
std::int32_t Packed(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
  return static_cast<std::int32_t>((((y - 1980) << 9 | mo << 5 | d) << 16) | (h << 11 | mi << 5 | s / 2));
}

}  // namespace

TEST_F(SettingsTest, FirstStartGivesEveryDefault) {
  // The date settings default to the current time, so they must fall between the two readings
  // taken around the constructor.
  const double before = NowDateTime();
  TSettings s;
  const double after = NowDateTime();
  EXPECT_EQ(s.PerformAction, 0);
  EXPECT_EQ(s.Columns, 2147483647);
  EXPECT_EQ(s.Similarity, 95.0f);
  EXPECT_TRUE(s.LoadLastProject);
  EXPECT_TRUE(s.ShowUserCheckedColor);
  EXPECT_FALSE(s.ShowUserCheckedBold);
  EXPECT_TRUE(s.SkipZeroFiles);
  EXPECT_EQ(s.Priority, 2);
  EXPECT_TRUE(s.Recurse);
  EXPECT_TRUE(s.ProtectSysFiles);
  EXPECT_EQ(s.AutoCheckType, 3);
  EXPECT_TRUE(s.PreviewOfficeFiles);
  EXPECT_TRUE(s.KeepFolderStructure);
  EXPECT_TRUE(s.PreserveGroupOrder);
  EXPECT_TRUE(s.ShowMoveWarning);
  EXPECT_TRUE(s.ShowProtectSysFilesMsg);
  EXPECT_TRUE(s.ShowDelWholeGroupWarning);
  EXPECT_FALSE(s.MinimizeToTray || s.EnableLog || s.RemoveSingleFileGroups || s.ScanEqualExtOnly ||
               s.DoNotCompareExt || s.TreatCopyXAsSameName || s.DeleteEmptyFolders);
  EXPECT_TRUE(s.MoveToFolder.empty() && s.LastFolder.empty() && s.ExcludeExtList.empty() &&
              s.QuickCheckFolders.empty());
  for (double d : {s.OlderFilesDate, s.NewerFilesDate, s.QuickCheckOlderFilesDate,
                   s.QuickCheckNewerFilesDate, s.Filter->OlderDate, s.Filter->NewerDate}) {
    EXPECT_GE(d, before);
    EXPECT_LE(d, after);
  }
  EXPECT_FALSE(s.Filter->Enabled);
  EXPECT_FALSE(fs::exists(file()));  // loading writes nothing
}

TEST_F(SettingsTest, SaveAndLoadRoundTripEveryValue) {
  const std::u16string qc = folder("qc");
  const std::u16string ff = folder("ff");
  {
    TSettings s;
    s.PerformAction = 4;
    s.Columns = 0x15;
    s.Similarity = 87.5f;
    s.MinimizeToTray = true;
    s.LoadLastProject = false;
    s.Priority = 0;
    s.Recurse = false;
    s.MoveToFolder = u"/mnt/dups \u00E9";
    s.FindMode = 3;
    s.SetExcludeExt(u"*.tmp|*.bak");
    s.SmallerFileSize = 0x100000005LL;  // stored as its low 32 bits
    s.BiggerFileSizeType = 2;
    s.OlderFilesDate = EncodeDate(2001, 2, 3) + 0.5;
    s.AfterScan = 6;
    s.QuickCheckBiggerFileSize = -3;
    s.SetQuickCheckFileNameWords(u"a|b");
    s.ShowMoveWarning = false;
    s.ShowDelWholeGroupWarning = false;
    s.AutoCheckType = 8;
    s.TreatCopyXAsSameName = true;
    s.QuickCheckFolders = {qc};
    s.Filter->Enabled = true;
    s.Filter->Mode = 1;
    s.Filter->Folders = {ff};
    s.Filter->SetExtensionsText(u"*.jpg");
    s.Filter->BiggerSize = 12;
    s.Filter->BiggerUnit = 1;
    s.Filter->NewerDate = EncodeDate(2020, 5, 6);
    s.Filter->SetFolderWordsText(u"cache|tmp");
    s.Filter->NewerDateKind = 2;
    ASSERT_TRUE(s.Save().ok());
  }
  TSettings s;
  EXPECT_EQ(s.PerformAction, 4);
  EXPECT_EQ(s.Columns, 0x15);
  EXPECT_EQ(s.Similarity, 87.5f);
  EXPECT_TRUE(s.MinimizeToTray);
  EXPECT_FALSE(s.LoadLastProject);
  EXPECT_EQ(s.Priority, 0);
  EXPECT_FALSE(s.Recurse);
  EXPECT_EQ(s.MoveToFolder, u"/mnt/dups \u00E9");
  EXPECT_EQ(s.FindMode, 3);
  EXPECT_EQ(s.ExcludeExtList, (std::vector<std::u16string>{u"*.tmp", u"*.bak"}));
  // 0x100000005 keeps only its low 32 bits, which are 5.
  EXPECT_EQ(s.SmallerFileSize, 5);
  EXPECT_EQ(s.BiggerFileSizeType, 2);
  EXPECT_EQ(s.OlderFilesDate, EncodeDate(2001, 2, 3) + 0.5);
  EXPECT_EQ(s.AfterScan, 6);
  // A negative size is kept as stored, not clamped.
  EXPECT_EQ(s.QuickCheckBiggerFileSize, -3);
  EXPECT_EQ(s.QuickCheckFileNameWordsList.size(), 2u);
  EXPECT_FALSE(s.ShowMoveWarning);
  EXPECT_TRUE(s.ShowProtectSysFilesMsg);
  EXPECT_FALSE(s.ShowDelWholeGroupWarning);
  EXPECT_EQ(s.AutoCheckType, 8);
  EXPECT_TRUE(s.TreatCopyXAsSameName);
  EXPECT_EQ(s.QuickCheckFolders, std::vector<std::u16string>{qc});
  EXPECT_TRUE(s.Filter->Enabled);
  EXPECT_EQ(s.Filter->Mode, 1);
  EXPECT_EQ(s.Filter->Folders, std::vector<std::u16string>{ff});
  EXPECT_EQ(s.Filter->Extensions, std::vector<std::u16string>{u"*.jpg"});
  EXPECT_EQ(s.Filter->BiggerSize, 12);
  EXPECT_EQ(s.Filter->BiggerUnit, 1);
  EXPECT_EQ(s.Filter->NewerDate, EncodeDate(2020, 5, 6));
  EXPECT_EQ(s.Filter->FolderWords, (std::vector<std::u16string>{u"cache", u"tmp"}));
  EXPECT_EQ(s.Filter->NewerDateKind, 2);

  // The stored types are the documented ones.
  const std::string text = testkit::ReadFileBytes(file());
  // A float setting is stored as the eight raw bytes of a double in a binary value, and a flag is
  // stored as a dword.
  EXPECT_NE(text.find("\"Similarity\"=hex:00,00,00,00,00,e0,55,40\n"), std::string::npos);
  EXPECT_NE(text.find("\"Recurse\"=dword:00000000\n"), std::string::npos);
  // The warning flags are saved inverted as text: ShowMoveWarning false becomes "-1", and
  // ShowProtectSysFilesMsg, left true, becomes "0".
  EXPECT_NE(text.find("\"HideMoveWarningMsg\"=\"-1\"\n"), std::string::npos);
  EXPECT_NE(text.find("\"ProtectSysFilesMsg\"=\"0\"\n"), std::string::npos);
  EXPECT_NE(text.find("\"SmallerFileSize\"=dword:00000005\n"), std::string::npos);
  // Folder lists go into a subkey of their own, with entries named by index starting at "0".
  EXPECT_NE(text.find("Veltrosa\\FiltFolders]\n\"0\"=\""), std::string::npos);
}

TEST_F(SettingsTest, ReadRulesOfDamagedOrWronglyTypedValues) {
  const std::uint8_t four[4] = {0, 0, 0x80, 0x3F};
  struct Case {
    const char16_t* name;
    TRegValue stored;
  };
  // Each row stores a value of the wrong type, length or range. An unusable value falls back to
  // its default, and a number stored as text is not converted.
  const Case cases[] = {
      {u"Similarity", MakeDwordValue(50)},            // float stored as a number
      {u"Recurse", MakeDwordValue(7)},                // any non-zero number is true
      {u"FindMode", MakeStringValue(u"2")},           // a number stored as text
      {u"AutoCheckType", MakeDwordValue(300)},        // outside its list
      {u"Priority", MakeDwordValue(0xFFFFFFFF)},      // negative
      {u"MoveToFolder", MakeStringValue(u"/x/%Y%", kRegExpandSz)},
      {u"LastFolder", MakeDwordValue(1)},
      {u"Columns", MakeDwordValue(0xFFFFFFFF)},
      {u"OlderFilesDate64", MakeBinaryValue(four, 4)},  // wrong length
      {u"NewerFilesDate64", Dbl(NAN)},
  };
  for (const Case& c : cases) Put(c.name, c.stored);
  const double before = NowDateTime();
  TSettings s;
  EXPECT_EQ(s.Similarity, 95.0f);
  EXPECT_TRUE(s.Recurse);
  EXPECT_EQ(s.FindMode, 0);
  EXPECT_EQ(s.AutoCheckType, 3);
  EXPECT_EQ(s.Priority, 2);
  EXPECT_EQ(s.MoveToFolder, u"/x/%Y%");  // not expanded
  EXPECT_EQ(s.LastFolder, u"");
  // Columns takes the dword as a signed 32-bit value with no range check, so 0xFFFFFFFF reads as
  // -1, while Priority rejects the same value and keeps 2.
  EXPECT_EQ(s.Columns, -1);
  // Both unusable dates fall back to the current time, so they are no earlier than the moment
  // taken before loading.
  EXPECT_GE(s.OlderFilesDate, before);
  EXPECT_GE(s.NewerFilesDate, before);

  // A binary double is read and narrowed to float; 42.5 is exact in both.
  Put(u"Similarity", Dbl(42.5));
  EXPECT_EQ(TSettings().Similarity, 42.5f);
}

// The warning flag is stored inverted. Only the text "0" shows the warning and any other text
// hides it. An absent value or one that is not text reads as the default "0".
TEST_F(SettingsTest, InvertedFlagsAreTrueOnlyForTheTextZero) {
  const struct {
    std::optional<TRegValue> stored;
    bool show;
  } cases[] = {
      {std::nullopt, true},          {MakeStringValue(u"0"), true},
      {MakeStringValue(u"1"), false}, {MakeStringValue(u"-1"), false},
      {MakeStringValue(u"false"), false}, {MakeStringValue(u""), false},
      {MakeDwordValue(0), true},      // not text: reads as the default "0"
  };
  for (const auto& c : cases) {
    static_cast<void>(TRegistryStore::CurrentUser().DeleteValue(kSettingsKey, u"HideMoveWarningMsg"));  // may be absent
    // Each row starts with the value deleted, so the nullopt row tests the absent case.
    if (c.stored) Put(u"HideMoveWarningMsg", *c.stored);
    EXPECT_EQ(TSettings().ShowMoveWarning, c.show);
  }
}

// A packed legacy dword that converts replaces the 64-bit value, and the legacy entry is then
// removed from the store. One that does not convert leaves the 64-bit value in place.
TEST_F(SettingsTest, LegacyDatesWinOnceAndAreDeleted) {
  Put(u"OlderFilesDate64", Dbl(EncodeDate(2015, 1, 1)));
  Put(u"OlderFilesDate", MakeDwordValue(static_cast<std::uint32_t>(Packed(2010, 7, 15, 13, 45, 30))));
  Put(u"NewerFilesDate64", Dbl(EncodeDate(2016, 1, 1)));
  Put(u"NewerFilesDate", MakeDwordValue(0xFFFFFFFF));  // does not convert: ignored
  Put(u"QuickCheckNewerFilesDate", MakeDwordValue(static_cast<std::uint32_t>(Packed(1999, 12, 31, 0, 0, 0))));
  Put(u"FiltOlderFilesDate", MakeDwordValue(static_cast<std::uint32_t>(Packed(2000, 2, 29, 12, 0, 0))));
  {
    TSettings s;
    TSystemTime st;
    ASSERT_TRUE(DateTimeToSystemTime(s.OlderFilesDate, st));
    EXPECT_EQ(st.Year, 2010);
    // The packed time held 30 seconds as 15 two-second steps, and the loaded date gives 30 back.
    EXPECT_EQ(st.Second, 30);
    EXPECT_EQ(s.NewerFilesDate, EncodeDate(2016, 1, 1));
    EXPECT_EQ(s.QuickCheckNewerFilesDate, EncodeDate(1999, 12, 31));
    // Noon in the packed time becomes half a day past midnight in the date value.
    EXPECT_EQ(s.Filter->OlderDate, EncodeDate(2000, 2, 29) + 0.5);
    for (const char16_t* legacy : {u"OlderFilesDate", u"NewerFilesDate", u"QuickCheckNewerFilesDate"})
      EXPECT_FALSE(SettingExists(u"Settings", legacy));
    EXPECT_FALSE(SettingExists(u"Settings", u"FiltOlderFilesDate"));
    ASSERT_TRUE(s.Save().ok());
  }
  // After the save the converted date exists under its 64-bit name, and the legacy name is absent
  // from the file.
  EXPECT_EQ(ReadDateTimeSetting(u"Settings", u"QuickCheckNewerFilesDate64", 0), EncodeDate(1999, 12, 31));
  EXPECT_EQ(testkit::ReadFileBytes(file()).find("\"OlderFilesDate\""), std::string::npos);
}

// Entries are read from "0" upward until a missing name or an empty value. A folder missing on
// disk is skipped but does not end the list. Here QuickCheckFolders stops at the gap at "3" and
// ignores "4". FiltFolders skips "/gone/" and stops at the empty "2".
TEST_F(SettingsTest, FolderListsStopAtTheFirstGapAndDropMissingFolders) {
  const std::u16string a = folder("a"), b = folder("b"), c = folder("c");
  Put(u"QuickCheckFolders", u"0", MakeStringValue(a));
  Put(u"QuickCheckFolders", u"1", MakeStringValue(u"/no/such/folder/"));
  Put(u"QuickCheckFolders", u"2", MakeStringValue(b));
  Put(u"QuickCheckFolders", u"4", MakeStringValue(c));  // after the gap at "3"
  Put(u"FiltFolders", u"0", MakeStringValue(u"/gone/"));
  Put(u"FiltFolders", u"1", MakeStringValue(c));
  Put(u"FiltFolders", u"2", MakeStringValue(u""));      // empty ends the list
  Put(u"FiltFolders", u"3", MakeStringValue(a));
  TSettings s;
  EXPECT_EQ(s.QuickCheckFolders, (std::vector<std::u16string>{a, b}));
  EXPECT_EQ(s.Filter->Folders, std::vector<std::u16string>{c});
  ASSERT_TRUE(s.Save().ok());
  // Renumbered without a gap, stale entries gone.
  EXPECT_EQ(SettingNames(u"QuickCheckFolders"), (std::vector<std::u16string>{u"0", u"1"}));
  // b was read from entry "2" and is written back as entry "1".
  EXPECT_EQ(ReadStringSetting(u"QuickCheckFolders", u"1", u""), b);
  EXPECT_EQ(SettingNames(u"FiltFolders"), std::vector<std::u16string>{u"0"});
  EXPECT_EQ(ReadStringSetting(u"FiltFolders", u"0", u""), c);
}

// Stored list text is trimmed at both ends and split at bars outside quotes. A list with no stored
// text is empty.
TEST_F(SettingsTest, SplitListsUseBarsAndQuotes) {
  Put(u"ExcludeExt", MakeStringValue(u"  *.tmp|*.bak  "));
  Put(u"ExcludeFileNameWords", MakeStringValue(u"my copy|backup"));
  Put(u"QuickCheckExt", MakeStringValue(u"\"*.a|b\"|*.c"));
  TSettings s;
  EXPECT_EQ(s.ExcludeExt, u"*.tmp|*.bak");
  EXPECT_EQ(s.ExcludeExtList, (std::vector<std::u16string>{u"*.tmp", u"*.bak"}));
  EXPECT_EQ(s.ExcludeFileNameWordsList, (std::vector<std::u16string>{u"my copy", u"backup"}));
  EXPECT_EQ(s.QuickCheckExtList, (std::vector<std::u16string>{u"*.a|b", u"*.c"}));
  EXPECT_TRUE(s.QuickCheckFileNameWordsList.empty());
  s.SetExcludeExt(u"");  // cleared text: no stale items keep applying
  EXPECT_TRUE(s.ExcludeExtList.empty());
}

// Stored exclusions flow through AutoCheckExclusions into IsExcludedFromAutoCheck. The extension
// match ignores case and the word is found in the name. The size bound of 2 in unit 1 is 2048
// bytes, so 2047 is excluded and 2048 is not.
TEST_F(SettingsTest, StoredExclusionsReachTheAutoCheckTest) {
  Put(u"ExcludeExt", MakeStringValue(u"*.tmp"));
  Put(u"DoNotMarkFileNames", MakeDwordValue(1));
  Put(u"ExcludeFileNameWords", MakeStringValue(u"keep"));
  Put(u"DoNotMarkSmallerFileSize", MakeDwordValue(1));
  Put(u"SmallerFileSize", MakeDwordValue(2));
  Put(u"SmallerFileSizeType", MakeDwordValue(1));  // 2 KB
  const TAutoCheckExclusions e = TSettings().AutoCheckExclusions();
  const auto excluded = [&e](std::u16string name, std::int64_t size) {
    const TDImage f(TSharedFolder(u"/p/"), false, name, size, 0, 0, 0);
    return IsExcludedFromAutoCheck(f, e);
  };
  EXPECT_TRUE(excluded(u"a.TMP", 4096));
  EXPECT_TRUE(excluded(u"keep me.jpg", 4096));
  EXPECT_TRUE(excluded(u"small.jpg", 2047));
  EXPECT_FALSE(excluded(u"big.jpg", 2048));
}

// The exclusions ignore a "bigger than" line without a threshold (the filter and the quick
// check read it as "bigger than 0 bytes"), yet "Exclude is ON" counts it.
TEST_F(SettingsTest, BiggerThanExclusionWithoutThresholdExcludesNothingButIsOn) {
  Put(u"DoNotMarkBiggerFileSize", MakeDwordValue(1));
  const TAutoCheckExclusions e = TSettings().AutoCheckExclusions();
  const TDImage f(TSharedFolder(u"/p/"), false, u"a.jpg", 4096, 0, 0, 0);
  EXPECT_FALSE(IsExcludedFromAutoCheck(f, e));
  EXPECT_TRUE(AnyExclusionActive(e));
}

// The file starts with bytes that are not text, and it holds a dword with no digits and a binary
// value too short for a double. Loading keeps the one readable value and uses defaults for the
// rest. Save keeps the damaged file under the ".damaged" name and writes a store that no longer
// reads as damaged.
TEST_F(SettingsTest, DamagedFileGivesDefaultsAndSavesCleanly) {
  fs::create_directories(fs::path(file()).parent_path());
  std::ofstream(file(), std::ios::binary)
      << "\xFF\xFE garbage\n[HKEY_CURRENT_USER\\Software\\Orvalis\\Veltrosa\\Settings]\n"
         "\"Recurse\"=dword:00000000\n\"FindMode\"=dword:\n\"Similarity\"=hex:01,02\n\x01\x02\x03";
  TSettings s;
  EXPECT_FALSE(s.Recurse);  // the readable value
  EXPECT_EQ(s.FindMode, 0);
  EXPECT_EQ(s.Similarity, 95.0f);
  ASSERT_TRUE(s.Save().ok());
  EXPECT_TRUE(fs::exists(file() + ".damaged"));
  EXPECT_FALSE(TRegistryStore(file()).Damaged());
}

// The config path runs through a plain file, so creating its folder fails with ENOTDIR. Loading
// still gives defaults, and the failed save leaves the values in memory as set.
TEST_F(SettingsTest, UnwritableConfigFolderReportsTheSaveAndKeepsValues) {
  const auto blocker = tmp_.write("blocker", "x");
  TRegistryStore::SetCurrentUserFile((blocker / "user.reg").string());
  TSettings s;  // loads defaults, no crash
  s.Recurse = false;
  const TResult r = s.Save();
  EXPECT_EQ(r.Code, ENOTDIR);
  EXPECT_FALSE(r.Message.empty());
  EXPECT_FALSE(s.Recurse);
}

// Two instances load the same store, change different values and save in turn. The second save
// does not undo the first one's change to Recurse.
TEST_F(SettingsTest, SaveKeepsWhatAnotherInstanceChanged) {
  { EXPECT_TRUE(TSettings().Save().ok()); }
  TSettings first;   // both instances running
  TSettings second;
  first.Recurse = false;
  second.EnableLog = true;
  ASSERT_TRUE(first.Save().ok());
  ASSERT_TRUE(second.Save().ok());
  TSettings after;
  EXPECT_FALSE(after.Recurse);
  EXPECT_TRUE(after.EnableLog);
}

TEST_F(SettingsTest, TwoProcessesSavingAtOnceKeepBothChanges) {
  { EXPECT_TRUE(TSettings().Save().ok()); }
  pid_t children[2];
  // Two forked children each load and save ten times, one changing Columns and the other
  // MoveToFolder. A child stops at its first failed save and exits 1.
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      bool ok = true;
      for (int round = 0; round < 10 && ok; ++round) {
        TSettings s;
        if (c == 0) s.Columns = round;
        else s.MoveToFolder = DecodePath("/target/" + std::to_string(round));
        ok = s.Save().ok();
      }
      // _exit ends the forked child without running the exit handlers it inherited from the test
      // process.
      _exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TSettings s;
  // The last round of each child, 9, must survive the interleaved saves.
  EXPECT_EQ(s.Columns, 9);
  EXPECT_EQ(s.MoveToFolder, u"/target/9");
}

// The similar-images method (5), its rule "Lower resolution" (9) and its check box are kept;
// the values past them are not.
TEST_F(SettingsTest, SimilarImagesMethodRuleAndOptionRoundTrip) {
  EXPECT_FALSE(TSettings().MatchRotatedImages);
  {
    TSettings s;
    s.FindMode = 5;
    s.AutoCheckType = 9;
    s.MatchRotatedImages = true;
    ASSERT_TRUE(s.Save().ok());
  }
  TSettings s;
  EXPECT_EQ(s.FindMode, 5);
  EXPECT_EQ(s.AutoCheckType, 9);
  EXPECT_TRUE(s.MatchRotatedImages);
  // FindMode 6 and AutoCheckType 10 lie past the known values and read as their defaults, 0 and 3.
  Put(u"FindMode", MakeDwordValue(6));
  Put(u"AutoCheckType", MakeDwordValue(10));
  TSettings beyond;
  EXPECT_EQ(beyond.FindMode, 0);
  EXPECT_EQ(beyond.AutoCheckType, 3);
}
