#include "checking/ExcludeUnit.h"

#include <cmath>

#include "engine/DImage.h"
#include "platform/FileTime.h"
#include "platform/TextCompare.h"

std::int64_t DateTimeMilliseconds(double dateTime) {
  // Before 1899-12-30 the day count is negative but the time of day is still a positive
  // fraction (-1.25 is 1899-12-29 06:00): take the two apart so later means larger.
  const double days = std::trunc(dateTime);
  const double dayFraction = std::fabs(dateTime - days);
  return std::llround(days) * 86400000 + std::llround(dayFraction * 86400000.0);
}

std::int64_t ThresholdBytes(std::int64_t value, int unit) {
  switch (unit) {
    case 1: return value * 1024;
    case 2: return value * 1048576;
    default: return value;
  }
}

bool MatchesExcludedNameWords(const std::u16string& path, const std::vector<std::u16string>& words) {
  if (words.empty()) return false;
  std::u16string_view name = path;
  if (auto slash = name.rfind(u'/'); slash != std::u16string_view::npos) name.remove_prefix(slash + 1);
  if (auto dot = name.rfind(u'.'); dot != std::u16string_view::npos) name = name.substr(0, dot);
  const std::u16string stem = LowerCaseLocale(name);
  for (const auto& w : words) {
    // An empty word (a stray '|') would be a substring of every name and exclude every file.
    if (w.empty()) continue;
    const std::u16string word = LowerCaseLocale(w);
    if (stem.find(word) != std::u16string::npos || MatchesMask(stem, word)) return true;
  }
  return false;
}

namespace {

bool ExtensionListed(const TDImage& file, const std::vector<std::u16string>& list) {
  if (list.empty()) return false;
  const std::u16string wanted = u"*" + file.Extension;
  for (const auto& item : list)
    if (SameTextLocale(item, wanted)) return true;
  return false;
}

std::int64_t FileDateMs(const TDImage& file, int dateKind) {
  return DateTimeMilliseconds(FileTimeToLocalDateTime(file.GetDate(dateKind)));
}

}  // namespace

bool IsExcludedFromAutoCheck(const TDImage& file, const TAutoCheckExclusions& x) {
  if (ExtensionListed(file, x.ExcludeExtList)) return true;
  if (x.DoNotMarkFileNames && MatchesExcludedNameWords(file.GetFullName(), x.ExcludeFileNameWordsList))
    return true;
  if (x.DoNotMarkSmallerFileSize && x.SmallerFileSize > 0 &&
      file.Size < ThresholdBytes(x.SmallerFileSize, x.SmallerFileSizeType))
    return true;
  if (x.DoNotMarkBiggerFileSize && x.BiggerFileSize > 0 &&
      file.Size > ThresholdBytes(x.BiggerFileSize, x.BiggerFileSizeType))
    return true;
  if (x.DoNotMarkOlderFiles &&
      FileDateMs(file, x.ExcludeDateOlderType) < DateTimeMilliseconds(x.OlderFilesDate64))
    return true;
  if (x.DoNotMarkNewerFiles &&
      FileDateMs(file, x.ExcludeDateNewerType) > DateTimeMilliseconds(x.NewerFilesDate64))
    return true;
  return false;
}

bool AnyExclusionActive(const TAutoCheckExclusions& x) {
  return !x.ExcludeExtList.empty() || (x.DoNotMarkFileNames && !x.ExcludeFileNameWordsList.empty()) ||
         x.DoNotMarkSmallerFileSize || x.DoNotMarkBiggerFileSize || x.DoNotMarkOlderFiles ||
         x.DoNotMarkNewerFiles;
}
