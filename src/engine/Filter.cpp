#include "engine/Filter.h"

#include <cmath>
#include <limits>
#include <string>

#include "platform/DelimitedText.h"
#include "platform/DirList.h"
#include "platform/FileTime.h"
#include "platform/TextCompare.h"

namespace {

// Lower-cased (ASCII) extension of a name, from its last dot; empty without a dot.
std::u16string LowerExtension(std::u16string_view name) {
  const std::size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos ? std::u16string() : AsciiLowerCase(name.substr(dot));
}

// A word hits when its lower-cased text occurs in the lower-cased subject (an empty word
// occurs nowhere) or the subject matches it as a mask.
bool WordHits(const std::u16string& lowerSubject, std::u16string_view subject,
              const std::u16string& word) {
  if (!word.empty() && lowerSubject.find(AsciiLowerCase(word)) != std::u16string::npos) return true;
  return MatchesMask(subject, word);
}

// Size times unit factor, saturating; false for an unknown unit.
bool ScaledSize(std::int64_t size, std::uint8_t unit, std::int64_t& bytes) {
  static constexpr std::int64_t kFactor[3] = {1, 1024, 1048576};
  if (unit > 2) return false;
  const std::int64_t f = kFactor[unit];
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (size > kMax / f) bytes = kMax;
  else if (size < -kMax / f) bytes = -kMax;
  else bytes = size * f;
  return true;
}

std::uint64_t EntryTime(const TDirEntry& e, std::uint8_t kind) {
  switch (kind) {
    case 1: return e.LastWriteTime;
    case 2: return e.LastAccessTime;
    default: return e.CreationTime;
  }
}

}  // namespace

TFilter::TFilter() : OlderDate(NowDateTime()), NewerDate(OlderDate) {}

void TFilter::SetExtensionsText(std::u16string_view text) {
  ExtensionsText.assign(text);
  Extensions = SplitDelimitedText(ExtensionsText, u'|');
}

void TFilter::SetFileWordsText(std::u16string_view text) {
  FileWordsText.assign(text);
  FileWords = SplitDelimitedText(FileWordsText, u'|');
}

void TFilter::SetFolderWordsText(std::u16string_view text) {
  FolderWordsText.assign(text);
  FolderWords = SplitDelimitedText(FolderWordsText, u'|');
}

bool TFilter::MatchesFileName(std::u16string_view fileName) const {
  if (!FileNamesOn) return false;
  const std::size_t dot = fileName.rfind(u'.');
  const std::u16string base =
      AsciiLowerCase(dot == std::u16string_view::npos ? fileName : fileName.substr(0, dot));
  for (const std::u16string& w : FileWords)
    if (WordHits(base, base, w)) return true;
  return false;
}

bool TFilter::Matches(std::u16string_view d, const TDirEntry& entry) const {
  const bool exclude = Mode == 0;

  bool inFolder = false;
  for (const std::u16string& f : FilterFolders)
    if (StartsPath(f, d)) {
      inFolder = true;
      break;
    }
  if (inFolder && exclude) return true;
  if (!inFolder && FolderNamesOn) {
    const std::u16string lowerD = AsciiLowerCase(d);
    for (const std::u16string& w : FolderWords)
      if (WordHits(lowerD, d, w)) {
        inFolder = true;
        break;
      }
  }
  if (inFolder && exclude) return true;

  bool extHit = false;
  if (!Extensions.empty()) {
    const std::u16string key = u"*" + LowerExtension(entry.Name);
    for (const std::u16string& e : Extensions)
      if (SameTextLocale(e, key)) {
        extHit = true;
        break;
      }
  }
  if (extHit && exclude) return true;

  const bool nameHit = MatchesFileName(entry.Name);
  if (nameHit && exclude) return true;

  std::int64_t limit = 0;
  const bool smallHit = SmallerOn && SmallerSize > 0 && ScaledSize(SmallerSize, SmallerUnit, limit) &&
                        entry.Size < limit;
  if (smallHit && exclude) return true;
  const bool bigHit = BiggerOn && ScaledSize(BiggerSize, BiggerUnit, limit) && entry.Size > limit;
  if (bigHit && exclude) return true;

  const bool olderHit =
      OlderOn && DateTimeToMilliseconds(OlderDate) -
                         DateTimeToMilliseconds(FileTimeToLocalDateTime(EntryTime(entry, OlderDateKind))) >= 1;
  if (olderHit && exclude) return true;
  const bool newerHit =
      NewerOn && DateTimeToMilliseconds(FileTimeToLocalDateTime(EntryTime(entry, NewerDateKind))) -
                         DateTimeToMilliseconds(NewerDate) >= 1;
  if (newerHit && exclude) return true;
  if (exclude) return false;

  // Include only matches: every enabled criterion must hit.
  const bool folderCriterion = !FilterFolders.empty() || FolderNamesOn;
  int enabled = 0, hits = 0;
  enabled += folderCriterion;
  enabled += !Extensions.empty();
  enabled += FileNamesOn + SmallerOn + BiggerOn + OlderOn + NewerOn;
  hits += (!FilterFolders.empty() || !FolderWords.empty()) && inFolder;
  hits += !Extensions.empty() && extHit;
  hits += nameHit + smallHit + bigHit + olderHit + newerHit;
  return hits == enabled;
}
