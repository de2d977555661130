#include "checking/AutoCheck.h"

#include <algorithm>
#include <compare>
#include <unordered_set>
#include <vector>

#include "checking/ExcludeUnit.h"
#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "platform/FileTime.h"

namespace {

bool KeepsLargest(int rule) { return rule % 2 == 1; }  // 1, 3, 5, 7, 9 keep the largest key

std::int64_t PlainRuleKey(const TDImage& f, int rule, int dateKind) {
  switch (rule) {
    case acSmallerSizes:
    case acBiggerSizes: return f.Size;
    case acOlderDates:
    case acNewerDates: return DateTimeToMilliseconds(FileTimeToLocalDateTime(f.GetDate(dateKind)));
    case acShorterNames:
    case acLongerNames: return f.NameLength();
    default: return f.FolderLength();
  }
}

// A rule's key: compared by First, then by Second (only "Lower resolution" has a second key:
// the file size, so that of two pictures with as many pixels the larger file stays).
struct TRuleKey {
  std::int64_t First = 0;
  std::int64_t Second = 0;
  friend auto operator<=>(const TRuleKey&, const TRuleKey&) = default;
};

TRuleKey RuleKey(const TDImage& f, int rule, int dateKind) {
  if (rule == acLowerResolution)
    return {static_cast<std::int64_t>(f.Pixels()), f.Size};
  return {PlainRuleKey(f, rule, dateKind), 0};
}

// `keys` is scratch space reused across groups (no allocation per group once it has grown).
void CheckGroup(TDGroup& group, int rule, int dateKind, const TDFinder& finder,
                const TAutoCheckExclusions* exclusions, std::vector<TRuleKey>& keys) {
  // Reset and flags.
  int protectedCount = 0;
  for (TDImage* f : group) {
    f->CheckState = csUnchecked;
    f->Excluded = exclusions && IsExcludedFromAutoCheck(*f, *exclusions);
    f->InExcludedFolder = finder.IsInFlaggedFolder(f->Folder.str(), 0);
    if (f->Excluded || f->InExcludedFolder) ++protectedCount;
  }
  if (rule <= acNone || rule >= acRuleCount) return;

  // The extreme value over the eligible files. It starts from the first eligible key rather
  // than from a fixed start value (0, the largest number, the zero date, 9999-01-01): the
  // result is the same whenever a key reaches the start value, and when none does (dates
  // before 1899 or after 9999) a fixed start would match no file and check the whole group.
  keys.clear();
  bool any = false;
  TRuleKey extreme;
  for (TDImage* f : group) {
    TRuleKey k = (f->Excluded || f->InExcludedFolder) ? TRuleKey{} : RuleKey(*f, rule, dateKind);
    keys.push_back(k);
    if (f->Excluded || f->InExcludedFolder) continue;
    if (!any || (KeepsLargest(rule) ? k > extreme : k < extreme)) extreme = k;
    any = true;
  }
  if (!any) return;  // every file is excluded or protected: nothing is checked

  int extremeCount = 0;
  for (std::size_t i = 0; i < group.size(); ++i)
    if (!(group[i]->Excluded || group[i]->InExcludedFolder) && keys[i] == extreme) ++extremeCount;

  int seen = 0;
  for (std::size_t i = 0; i < group.size(); ++i) {
    TDImage* f = group[i];
    if (f->Excluded || f->InExcludedFolder) continue;
    if (keys[i] != extreme) {
      f->CheckState = csAutoChecked;
      continue;
    }
    ++seen;
    // The last file with the extreme value stays unchecked, unless an excluded or protected
    // file already stays unchecked in this group.
    if (seen < extremeCount || protectedCount > 0) f->CheckState = csAutoChecked;
  }
}

}  // namespace

void AutoCheckGroup(TDGroup& group, int rule, int dateKind, const TDFinder& finder,
                    const TAutoCheckExclusions* exclusions) {
  std::vector<TRuleKey> keys;
  CheckGroup(group, rule, dateKind, finder, exclusions, keys);
}

void ApplyAutoCheck(TDFinder& finder, int rule, int dateKind, const TAutoCheckExclusions* exclusions,
                    bool removeSingleFileGroups) {
  std::vector<TRuleKey> keys;
  for (auto& g : finder.GroupList)
    if (g && !g->empty()) CheckGroup(*g, rule, dateKind, finder, exclusions, keys);
  PruneSingleFileGroups(finder, removeSingleFileGroups);
}

bool AllFoldersExcludedFromAutoCheck(const TDFinder& finder) {
  if (finder.FolderList.empty()) return false;
  return std::all_of(finder.FolderList.begin(), finder.FolderList.end(),
                     [](const TFolderItem& f) { return (f.Flags & FolderFlagExcluded) != 0; });
}

void PruneSingleFileGroups(TDFinder& finder, bool removeSingleFileGroups) {
  if (!removeSingleFileGroups) return;
  std::unordered_set<const TDImage*> gone;
  for (auto& g : finder.GroupList) {
    if (g && g->size() == 1) {
      TDImage* f = g->front();
      f->Group = nullptr;
      gone.insert(f);
      g->clear();
      g.reset();
    }
  }
  if (gone.empty()) return;
  std::erase_if(finder.GroupList, [](const std::unique_ptr<TDGroup>& g) { return !g; });
  std::erase_if(finder.FileList,
                [&](const std::unique_ptr<TDImage>& f) { return gone.count(f.get()) != 0; });
}
