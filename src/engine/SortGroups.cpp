// Group ordering: records inside every group by a grid column, then the groups by their
// first records, so each group stays together.
#include <algorithm>

#include "engine/DFinder.h"
#include "platform/FileTime.h"
#include "platform/TextCompare.h"

namespace {

// A record whose Similarity is 0 sorts as 1.0, together with full matches.
float ShownSimilarity(const TDImage* r) { return r->Similarity == 0.0f ? 1.0f : r->Similarity; }

// The ascending record comparison of a column (1..7); 0 for equal keys.
int CompareRecords(int column, const TDImage* a, const TDImage* b) {
  switch (column) {
    case 1: return CompareTextLocale(a->FileName, b->FileName);
    case 2: return CompareTextLocale(a->Folder.str(), b->Folder.str());
    case 3: return a->Size < b->Size ? -1 : (a->Size > b->Size ? 1 : 0);
    case 4: return CompareFileTimes(a->CreatedTime, b->CreatedTime);
    case 5: return CompareFileTimes(a->ModifiedTime, b->ModifiedTime);
    case 6: return CompareFileTimes(a->AccessedTime, b->AccessedTime);
    case 7: {
      // Trunc((a - b) * 100): similarities less than 0.01 apart compare equal.
      const double d = (static_cast<double>(ShownSimilarity(a)) - ShownSimilarity(b)) * 100.0;
      // The difference is truncated toward zero: 0.955 against 0.95 gives 0.5, which becomes 0
      // (equal), while 0.97 against 0.95 gives about 2, which is positive.
      return static_cast<int>(d);
    }
    default: return 0;
  }
}

// Columns 4 and 6 only reorder records inside their groups. Column 8 only reorders groups, by
// GroupNumber.
bool SortsRecords(int column) { return column >= 1 && column <= 7; }
bool SortsGroups(int column) {
  return column == 1 || column == 2 || column == 3 || column == 5 || column == 7 || column == 8;
}

}  // namespace

void TDFinder::SortGroups(int column, bool descending) {
  SortDescending = descending;
  SortGroupIndex = -1;
  if (column < 1 || column > 8) return;
  // Turns a three-way result into "a goes first" for the chosen direction. Stable sorts keep ties
  // in their earlier order.
  auto ordered = [descending](int c) { return descending ? c > 0 : c < 0; };
  if (SortsRecords(column)) {
    for (std::size_t g = 0; g < GroupList.size(); ++g) {
      SortGroupIndex = static_cast<std::int32_t>(g);
      auto& list = *GroupList[g];
      std::stable_sort(list.begin(), list.end(), [&](const TDImage* a, const TDImage* b) {
        return ordered(CompareRecords(column, a, b));
      });
    }
  }
  if (SortsGroups(column)) {
    // For columns that also sort records, front() is already each group's first record under the
    // same column and direction, so groups follow their smallest member, or their largest when
    // descending.
    std::stable_sort(GroupList.begin(), GroupList.end(),
                     [&](const std::unique_ptr<TDGroup>& x, const std::unique_ptr<TDGroup>& y) {
                       if (x->empty() || y->empty()) return false;  // equal to every group
                       // Column 8 takes the sign of the GroupNumber difference without
                       // subtracting, so large numbers cannot overflow.
                       const int c = column == 8
                                         ? (x->GroupNumber > y->GroupNumber) - (x->GroupNumber < y->GroupNumber)
                                         : CompareRecords(column, x->front(), y->front());
                       return ordered(c);
                     });
  }
}
