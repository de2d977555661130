#include "checking/QuickCheckUnit.h"

#include "checking/ExcludeUnit.h"
#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "platform/FileTime.h"
#include "platform/TextCompare.h"

namespace {

bool HasWord(const std::vector<std::u16string>& words) {
  for (const auto& w : words)
    if (!w.empty()) return true;
  return false;
}

bool NameWordsCount(const TQuickCheckCriteria& c) { return c.FileNamesOn && HasWord(c.FileNameWords); }

bool InFolder(const TDImage& file, const std::vector<std::u16string>& folders) {
  const std::u16string& folder = file.Folder;
  for (const auto& f : folders)
    if (!f.empty() && folder.compare(0, f.size(), f) == 0) return true;
  return false;
}

bool ExtensionListed(const TDImage& file, const std::vector<std::u16string>& list) {
  const std::u16string wanted = u"*" + file.Extension;
  for (const auto& item : list)
    if (SameTextLocale(item, wanted)) return true;
  return false;
}

// The whole path, lower-cased, against each word as a substring or a mask.
bool FullPathMatchesWords(const std::u16string& path, const std::vector<std::u16string>& words) {
  const std::u16string text = LowerCaseLocale(path);
  for (const auto& w : words) {
    if (w.empty()) continue;
    const std::u16string word = LowerCaseLocale(w);
    if (text.find(word) != std::u16string::npos || MatchesMask(text, word)) return true;
  }
  return false;
}

std::int64_t FileDateMs(const TDImage& file, int dateKind) {
  return DateTimeMilliseconds(FileTimeToLocalDateTime(file.GetDate(dateKind)));
}

}  // namespace

bool AnyQuickCheckCriterion(const TQuickCheckCriteria& c) {
  return !c.Folders.empty() || !c.Extensions.empty() || c.SmallerOn || c.BiggerOn || c.OlderOn ||
         c.NewerOn || NameWordsCount(c);
}

bool MatchesQuickCheck(const TDImage& file, const TQuickCheckCriteria& c) {
  if (!AnyQuickCheckCriterion(c)) return false;
  if (!c.Folders.empty() && !InFolder(file, c.Folders)) return false;
  if (!c.Extensions.empty() && !ExtensionListed(file, c.Extensions)) return false;
  if (c.SmallerOn && !(file.Size < ThresholdBytes(c.SmallerSize, c.SmallerUnit))) return false;
  if (c.BiggerOn && !(file.Size > ThresholdBytes(c.BiggerSize, c.BiggerUnit))) return false;
  if (c.OlderOn && !(FileDateMs(file, c.OlderDateKind) < DateTimeMilliseconds(c.OlderDate)))
    return false;
  if (c.NewerOn && !(FileDateMs(file, c.NewerDateKind) > DateTimeMilliseconds(c.NewerDate)))
    return false;
  if (NameWordsCount(c)) {
    const bool hit = c.MatchFullPath ? FullPathMatchesWords(file.GetFullName(), c.FileNameWords)
                                     : MatchesExcludedNameWords(file.FileName, c.FileNameWords);
    if (!hit) return false;
  }
  return true;
}

TQuickCheckCount SetQuickCheckState(TDFinder& finder, const TQuickCheckCriteria& criteria,
                                    std::uint8_t state) {
  TQuickCheckCount count;
  if (!AnyQuickCheckCriterion(criteria)) return count;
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
      const std::uint8_t state = i == 0 ? csUnchecked : csUserChecked;
      TDImage* file = (*group)[i];
      if (file->CheckState != state) {
        file->CheckState = state;
        ++changed;
      }
    }
  return changed;
}
