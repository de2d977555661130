#include "engine/FileCriteria.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The cases where the scan filter, the quick check and the exclusions used to differ: each
// must now read a line the same way, whichever way its user combines the lines.
TEST(FileCriteria, EveryUserReadsALineTheSameWay) {
  struct Case {
    const char* what;
    std::function<void(TFileCriteria&)> setup;
    const char16_t* folder;
    const char16_t* name;
    bool any;    // the exclusions, "Exclude matches"
    bool every;  // the quick check, "Include only matches"
  };
  const Case cases[] = {
      {"nothing counts", [](TFileCriteria&) {}, u"/d/", u"a.txt", false, true},
      {"an empty word hits nothing, not even a name that is all extension",
       [](TFileCriteria& c) { c.FileNamesOn = true, c.FileWords = {u"x", u""}; }, u"/d/", u".bashrc",
       false, false},
      {"name words switched on without a word do not count",
       [](TFileCriteria& c) { c.FileNamesOn = true, c.FileWords = {u""}, c.Extensions = {u"*.txt"}; },
       u"/d/", u"a.txt", true, true},
      {"folder words switched on without a word do not count",
       [](TFileCriteria& c) { c.FolderNamesOn = true, c.Extensions = {u"*.txt"}; }, u"/d/", u"a.txt",
       true, true},
      {"name words fold case beyond ASCII",
       [](TFileCriteria& c) { c.FileNamesOn = true, c.FileWords = {u"über"}; }, u"/d/", u"ÜBER.txt",
       true, true},
      {"folder words fold case beyond ASCII",
       [](TFileCriteria& c) { c.FolderNamesOn = true, c.FolderWords = {u"ärger"}; }, u"/home/ÄRGER/",
       u"a", true, true},
      {"full path: the words see the folder",
       [](TFileCriteria& c) { c.FileNamesOn = true, c.FileWords = {u"/home/*/a.txt"}, c.MatchFullPath = true; },
       u"/home/u/", u"a.txt", true, true},
      {"an unknown size unit hits nothing",
       [](TFileCriteria& c) { c.BiggerOn = true, c.BiggerUnit = 3; }, u"/d/", u"a", false, false},
      {"one of two lines hits",
       [](TFileCriteria& c) { c.Folders = {u"/d/"}, c.Extensions = {u"*.jpg"}; }, u"/d/sub/", u"a.txt",
       true, false},
  };
  for (const Case& k : cases) {
    TFileCriteria c;
    k.setup(c);
    const TCriteriaFile file{k.folder, k.name, 10, {}};
    EXPECT_EQ(MatchesAnyCriterion(c, file), k.any) << k.what;
    EXPECT_EQ(MatchesEveryCriterion(c, file), k.every) << k.what;
  }
}

}  // namespace
