#pragma once
// Quick check/uncheck: which files of the result meet the user's criteria (folders,
// extensions, size, dates, name words), and the commands that check or uncheck them.
// Headless: the dialog fills the criteria from the settings and the main window
// applies the result to its grid.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/FileCriteria.h"

class TDFinder;
class TDImage;

// The quick check's criteria: every line that counts must hit (see TFileCriteria).
using TQuickCheckCriteria = TFileCriteria;

// True when at least one line counts and the file meets every line that counts. With no
// criterion the answer is false: nothing matches an empty set of criteria.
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
