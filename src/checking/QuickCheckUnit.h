#pragma once
// Quick check/uncheck: which files of the result meet the user's criteria (folders,
// extensions, size, dates, name words), and the commands that check or uncheck them.
// Headless: the dialog fills a TQuickCheckCriteria from the settings and the main window
// applies the result to its grid.
#include <cstdint>
#include <string>
#include <vector>

class TDFinder;
class TDImage;

struct TQuickCheckCriteria {
  // Folder prefixes, each ending with '/', compared exactly. Counts when not empty.
  std::vector<std::u16string> Folders;
  // Entries like "*.jpg", looked up without regard to case. Counts when not empty.
  std::vector<std::u16string> Extensions;
  bool SmallerOn = false;
  std::int64_t SmallerSize = 0;  // in its unit: 0 bytes, 1 KB (x 1024), 2 MB (x 1048576)
  int SmallerUnit = 0;
  bool BiggerOn = false;
  std::int64_t BiggerSize = 0;
  int BiggerUnit = 0;
  bool OlderOn = false;
  double OlderDate = 0;          // local date-time (days since 1899-12-30)
  int OlderDateKind = 0;         // 0 created, 1 modified, 2 accessed
  bool NewerOn = false;
  double NewerDate = 0;
  int NewerDateKind = 0;
  // Name words (substrings or masks with * and ?). Count when on and a word is given.
  bool FileNamesOn = false;
  std::vector<std::u16string> FileNameWords;
  // Words are matched against the whole path instead of the name without extension.
  bool MatchFullPath = false;
};

// True when at least one criterion counts (see the members).
bool AnyQuickCheckCriterion(const TQuickCheckCriteria& criteria);

// True when the file meets every criterion that counts. With no criterion the answer is
// false: nothing matches an empty set of criteria.
bool MatchesQuickCheck(const TDImage& file, const TQuickCheckCriteria& criteria);

// Outcome of a criteria command.
struct TQuickCheckCount {
  std::int64_t Matched = 0;  // files that meet the criteria
  std::int64_t Changed = 0;  // of them, files whose check state changed
};

// Gives every matching file of every group the check state `state` (2 for "Check", 0 for
// "Uncheck"). Nothing changes when no criterion counts.
TQuickCheckCount SetQuickCheckState(TDFinder& finder, const TQuickCheckCriteria& criteria,
                                    std::uint8_t state);

// "Check All Except First in Group": the first file of every group gets state 0, every
// other file state 2. Returns the number of files whose state changed.
std::int64_t CheckAllExceptFirstInGroup(TDFinder& finder);
