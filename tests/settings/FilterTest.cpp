/*
 * Checks TFilter::Matches against tables of cases. Each case has a setup that turns criteria on, a
 * folder, a directory entry and the expected hit. The exclude table shows that any one enabled
 * criterion hits. The include table, with Mode 1, shows that every enabled criterion must hit. The
 * last test shows how bar-separated word text is split into lists while the text itself is kept as
 * given.
 */
#include <gtest/gtest.h>

#include <functional>

#include "engine/Filter.h"
#include "platform/DirList.h"
#include "platform/FileTime.h"

namespace {

TDirEntry Entry(const std::u16string& name, std::int64_t size, std::uint64_t created = 0) {
  TDirEntry e;
  e.Name = name;
  e.Size = size;
  // All three times get the same value, so a date criterion sees the same moment whichever kind of
  // time it reads.
  e.CreationTime = e.LastWriteTime = e.LastAccessTime = created;
  return e;
}

// A file time in the local time zone of the given local date.
std::uint64_t LocalFt(int y, int m, int d) {
  TSystemTime st;
  st.Year = y, st.Month = m, st.Day = d;
  std::uint64_t ft = 0;
  // A failed conversion marks the test failed but still returns 0, so the row goes on with that
  // value.
  EXPECT_TRUE(LocalSystemTimeToFileTime(st, ft));
  return ft;
}

// One table row: what labels a failure, setup applies criteria to a fresh filter, and match is the
// expected result of Matches(folder, entry).
struct Case {
  const char* what;
  std::function<void(TFilter&)> setup;
  std::u16string folder;
  TDirEntry entry;
  bool match;
};

}  // namespace

// Folders match by case-sensitive prefix including the trailing slash, so /data/older/ is not
// inside /data/old/. Folder and file-name word lists count only when their On flag is set.
// File-name words are sought in the name without its extension, and size and date bounds are
// strict.
TEST(Filter, ExcludeModeHitsOnAnyCriterion) {
  // Worked sizes: SmallerSize 2 with unit 1 gives 2 × 1024 = 2048, so 2047 hits. BiggerSize 1 with
  // unit 2 gives 1048576, so 1048577 hits. INT64_MAX / 2 in unit 2 cannot be multiplied out, and
  // the expected miss shows the bound does not wrap to a small number.
  const Case cases[] = {
      {"nothing enabled", [](TFilter&) {}, u"/d/", Entry(u"a.txt", 10), false},
      {"inside a filter folder",
       [](TFilter& f) { f.Folders = {u"/Data/Old/"}; }, u"/Data/Old/x/", Entry(u"a", 1), true},
      {"a folder differing in case is another folder",
       [](TFilter& f) { f.Folders = {u"/Data/Old/"}; }, u"/data/old/x/", Entry(u"a", 1), false},
      {"outside the filter folder",
       [](TFilter& f) { f.Folders = {u"/data/old/"}; }, u"/data/older/", Entry(u"a", 1), false},
      {"empty filter folder never matches",
       [](TFilter& f) { f.Folders = {u""}; }, u"/d/", Entry(u"a", 1), false},
      {"folder word off",
       [](TFilter& f) { f.SetFolderWordsText(u"backup"); }, u"/home/Backup/", Entry(u"a", 1), false},
      {"folder word",
       [](TFilter& f) { f.FolderNamesOn = true; f.SetFolderWordsText(u"tmp|BACKUP"); },
       u"/home/my backups/", Entry(u"a", 1), true},
      {"folder mask",
       [](TFilter& f) { f.FolderNamesOn = true; f.SetFolderWordsText(u"/home/*/cache/"); },
       u"/home/u/cache/", Entry(u"a", 1), true},
      {"empty folder word matches nothing",
       [](TFilter& f) { f.FolderNamesOn = true; f.SetFolderWordsText(u"x|"); },
       u"/home/", Entry(u"a", 1), false},
      {"extension, any case",
       [](TFilter& f) { f.SetExtensionsText(u"*.tmp|*.BAK"); }, u"/d/", Entry(u"a.Bak", 1), true},
      {"extension of a name without dot",
       [](TFilter& f) { f.SetExtensionsText(u"*.tmp"); }, u"/d/", Entry(u"tmp", 1), false},
      {"file-name word in the name without extension",
       [](TFilter& f) { f.FileNamesOn = true; f.SetFileWordsText(u"my copy|zzz"); },
       u"/d/", Entry(u"Report MY COPY 2.doc", 1), true},
      {"file-name word only in the extension",
       [](TFilter& f) { f.FileNamesOn = true; f.SetFileWordsText(u"doc"); },
       u"/d/", Entry(u"report.doc", 1), false},
      {"file-name mask",
       [](TFilter& f) { f.FileNamesOn = true; f.SetFileWordsText(u"img_????"); },
       u"/d/", Entry(u"IMG_0042.jpg", 1), true},
      {"smaller than 0 never hits",
       [](TFilter& f) { f.SmallerOn = true; }, u"/d/", Entry(u"a", 0), false},
      {"smaller than 2 KB",
       [](TFilter& f) { f.SmallerOn = true; f.SmallerSize = 2; f.SmallerUnit = 1; },
       u"/d/", Entry(u"a", 2047), true},
      {"smaller with an unknown unit",
       [](TFilter& f) { f.SmallerOn = true; f.SmallerSize = 2; f.SmallerUnit = 3; },
       u"/d/", Entry(u"a", 1), false},
      {"bigger than 0 hits any non-empty file",
       [](TFilter& f) { f.BiggerOn = true; }, u"/d/", Entry(u"a", 1), true},
      {"bigger than 0, empty file",
       [](TFilter& f) { f.BiggerOn = true; }, u"/d/", Entry(u"a", 0), false},
      {"bigger than 1 MB",
       [](TFilter& f) { f.BiggerOn = true; f.BiggerSize = 1; f.BiggerUnit = 2; },
       u"/d/", Entry(u"a", 1048577), true},
      {"huge size does not overflow",
       [](TFilter& f) { f.BiggerOn = true; f.BiggerSize = INT64_MAX / 2; f.BiggerUnit = 2; },
       u"/d/", Entry(u"a", INT64_MAX), false},
      {"older than a date",
       [](TFilter& f) { f.OlderOn = true; f.OlderDate = EncodeDate(2020, 1, 1); },
       u"/d/", Entry(u"a", 1, LocalFt(2019, 12, 31)), true},
      {"not older: the same moment",
       [](TFilter& f) { f.OlderOn = true; f.OlderDate = EncodeDate(2020, 1, 1); },
       u"/d/", Entry(u"a", 1, LocalFt(2020, 1, 1)), false},
      {"newer by the modified time",
       [](TFilter& f) { f.NewerOn = true; f.NewerDateKind = 1; f.NewerDate = EncodeDate(2020, 1, 1); },
       u"/d/", Entry(u"a", 1, LocalFt(2020, 1, 2)), true},
  };
  for (const Case& c : cases) {
    // A fresh filter for each row, so no criterion from an earlier row carries over.
    TFilter f;
    c.setup(f);
    EXPECT_EQ(f.Matches(c.folder, c.entry), c.match) << c.what;
  }
}

TEST(Filter, IncludeModeNeedsEveryEnabledCriterion) {
  // Wraps a setup so that it first sets Mode to 1 and then applies the row's own criteria. The
  // inner lambda holds its own copy of the std::function.
  const auto include = [](std::function<void(TFilter&)> more) {
    return [more](TFilter& f) {
      f.Mode = 1;
      more(f);
    };
  };
  // Listed folders and folder words act as one criterion here: the rows show that either a listed
  // folder or a path holding the word lets the file through.
  const auto foldersAndWords = [](TFilter& f) {
    f.Folders = {u"/keep/"};
    f.FolderNamesOn = true;
    f.SetFolderWordsText(u"photos");
  };
  const auto pictures = [](TFilter& f) { f.SetExtensionsText(u"*.jpg|*.png"); };
  // The last two rows add a bigger-than bound of 100 in the default unit: 50 bytes fails it
  // although the extension fits, and 150 passes both.
  const Case cases[] = {
      {"nothing enabled lets every file through", include([](TFilter&) {}), u"/d/", Entry(u"a", 1), true},
      {"listed folder", include(foldersAndWords), u"/keep/x/", Entry(u"a", 1), true},
      {"folder path holds a word", include(foldersAndWords), u"/home/Photos/", Entry(u"a", 1), true},
      {"neither", include(foldersAndWords), u"/home/docs/", Entry(u"a", 1), false},
      {"jpg", include(pictures), u"/d/", Entry(u"a.JPG", 1), true},
      {"png", include(pictures), u"/d/", Entry(u"a.png", 1), true},
      {"gif", include(pictures), u"/d/", Entry(u"a.gif", 1), false},
      {"extension and size both needed",
       include([&](TFilter& f) { pictures(f); f.BiggerOn = true; f.BiggerSize = 100; }),
       u"/d/", Entry(u"a.png", 50), false},
      {"extension and size both hit",
       include([&](TFilter& f) { pictures(f); f.BiggerOn = true; f.BiggerSize = 100; }),
       u"/d/", Entry(u"a.png", 150), true},
  };
  for (const Case& c : cases) {
    TFilter f;
    c.setup(f);
    EXPECT_EQ(f.Matches(c.folder, c.entry), c.match) << c.what;
  }
}

// Quotes keep a bar inside one item and are dropped from it, while FileWordsText keeps the text as
// given. An empty text gives an empty list.
TEST(Filter, WordListsSplitAtBarsOnly) {
  TFilter f;
  f.SetFileWordsText(u"my copy|\"a|b\"|backup");
  ASSERT_EQ(f.FileWords.size(), 3u);
  EXPECT_EQ(f.FileWords[0], u"my copy");
  EXPECT_EQ(f.FileWords[1], u"a|b");
  EXPECT_EQ(f.FileWordsText, u"my copy|\"a|b\"|backup");
  f.SetExtensionsText(u"");
  EXPECT_TRUE(f.Extensions.empty());
}
