/*
 * Classifies perform actions and scan methods by their list indices, so a caller can tell when
 * acting on a result needs a content check first.
 */
#include "checking/ResultTrust.h"

#include "engine/DFinder.h"

namespace {
constexpr int kTrash = 0, kCopy = 3, kReflinks = 6;
}  // namespace

bool PerformGivesFilesUp(int performAction) {
  // Accepts indices 0 to 6 except 3 (copy). Any index outside 0..6 gives false.
  return performAction >= kTrash && performAction <= kReflinks && performAction != kCopy;
}

bool MethodComparesEveryByte(int findMode, double similarity) {
  return findMode == fmBinaryEqual || (findMode == fmSimilarContent && similarity >= 100.0);
}

bool PerformNeedsContentCheck(int performAction, int findMode, double similarity) {
  return PerformGivesFilesUp(performAction) && !MethodComparesEveryByte(findMode, similarity);
}
