/*
 * Applies quick-check criteria to the scan result. A file matches only when at least one criterion
 * counts and the file meets every counting criterion. Both commands walk every group of the
 * finder, write CheckState directly, and count only the files whose state actually changed.
 */
#include "checking/QuickCheckUnit.h"

#include "engine/DFinder.h"
#include "engine/DImage.h"

bool MatchesQuickCheck(const TDImage& file, const TQuickCheckCriteria& c) {
  return AnyCriterion(c) && MatchesEveryCriterion(c, CriteriaFileOf(file));
}

TQuickCheckCount SetQuickCheckState(TDFinder& finder, const TQuickCheckCriteria& criteria,
                                    std::uint8_t state) {
  TQuickCheckCount count;
  // With no counting criterion, MatchesQuickCheck is false for every file, so the walk is skipped
  // and both counts stay 0.
  if (!AnyCriterion(criteria)) return count;
  for (const auto& group : finder.GroupList)
    for (TDImage* file : *group) {
      if (!MatchesQuickCheck(*file, criteria)) continue;
      ++count.Matched;
      if (file->CheckState != state) {
        file->CheckState = state;
        ++count.Changed;
      }
    }
  return count;
}

std::int64_t CheckAllExceptFirstInGroup(TDFinder& finder) {
  std::int64_t changed = 0;
  for (const auto& group : finder.GroupList)
    for (std::size_t i = 0; i < group->size(); ++i) {
      // Example: group [a, b, c] ends with a unchecked and b and c user-checked. A file already in
      // its target state is not counted.
      const std::uint8_t state = i == 0 ? csUnchecked : csUserChecked;
      TDImage* file = (*group)[i];
      if (file->CheckState != state) {
        file->CheckState = state;
        ++changed;
      }
    }
  return changed;
}
