/*
 * Thin wrappers that answer the auto-check exclusion questions through the shared criteria
 * matchers, using the file's criteria view.
 */
#include "checking/ExcludeUnit.h"

bool IsExcludedFromAutoCheck(const TDImage& file, const TAutoCheckExclusions& exclusions) {
  return MatchesAnyCriterion(exclusions, CriteriaFileOf(file));
}

bool AnyExclusionActive(const TAutoCheckExclusions& exclusions) { return AnyCriterion(exclusions); }
