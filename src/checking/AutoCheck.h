#pragma once
// The auto-check rules: in every group, keep the file with the extreme value of the rule's key
// (largest, newest, longest ...) and check all the others; files that match an exclusion or
// lie in a folder flagged exclude-from-auto-check are never checked, and at least one file of
// each group stays unchecked. Headless: the results grid and the command line share it.
#include <cstdint>

#include "checking/ExcludeUnit.h"

class TDFinder;
class TDGroup;

// Rules, as the index of the rule list ("AutoCheckType").
enum : int {
  acNone = 0,          // "Do not autocheck any files"
  acSmallerSizes = 1,  // keeps the largest file
  acBiggerSizes = 2,   // keeps the smallest
  acOlderDates = 3,    // keeps the newest (date of the chosen kind)
  acNewerDates = 4,    // keeps the oldest
  acShorterNames = 5,  // keeps the longest name
  acLongerNames = 6,   // keeps the shortest name
  acShorterPaths = 7,  // keeps the longest folder
  acLongerPaths = 8,   // keeps the shortest folder
  // "Lower resolution" (similar images): keeps the picture with the most pixels (width x
  // height as shown), among those the larger file.
  acLowerResolution = 9,
  acRuleCount = 10,
};

// Resets every file of the group to unchecked, recomputes its two exclusion flags, and checks
// by the rule. `exclusions` may be null (no exclusions); folder flags come from the finder.
// Among the eligible files sharing the extreme value the last one in group order stays
// unchecked, unless the group already keeps an excluded or protected file.
void AutoCheckGroup(TDGroup& group, int rule, int dateKind, const TDFinder& finder,
                    const TAutoCheckExclusions* exclusions);

// Applies the rule to every non-empty group, then PruneSingleFileGroups.
void ApplyAutoCheck(TDFinder& finder, int rule, int dateKind, const TAutoCheckExclusions* exclusions,
                    bool removeSingleFileGroups);

// True when the folder list is not empty and every entry is flagged exclude-from-auto-check:
// the rule then has nothing to select.
bool AllFoldersExcludedFromAutoCheck(const TDFinder& finder);

// With `removeSingleFileGroups` on: removes every group that holds exactly one file, and its
// record from the finder's file list. Runs in time linear in the number of records.
void PruneSingleFileGroups(TDFinder& finder, bool removeSingleFileGroups);
