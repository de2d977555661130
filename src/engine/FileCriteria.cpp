/*
 * Tests one file against the criteria lines: folders and folder words, extension, name words,
 * smaller and bigger size, and older and newer date. Each line pairs a test of whether the
 * criteria use it with a test of whether the file hits it, and kLines lists the pairs. The three
 * exported tests walk that table and stop at the first line that decides. CriteriaFileOf builds
 * the file view they read.
 */
#include "engine/FileCriteria.h"

#include <limits>

#include "engine/DImage.h"
#include "platform/DirList.h"
#include "platform/FileTime.h"
#include "platform/TextCompare.h"

namespace {

// A list holding only empty words, as parsed from a text like "|", counts as having none, so its
// line is left out.
bool HasWord(const std::vector<std::u16string>& words) {
  for (const auto& w : words)
    if (!w.empty()) return true;
  return false;
}

// The subject, lower-cased, holds a word or matches it as a mask.
bool WordsHit(std::u16string_view subject, const std::vector<std::u16string>& words) {
  // The subject and each word are lower-cased in the user's locale, so the word "img" hits
  // "IMG_01".
  const std::u16string text = LowerCaseLocale(subject);
  for (const auto& w : words) {
    if (w.empty()) continue;
    const std::u16string word = LowerCaseLocale(w);
    if (text.find(word) != std::u16string::npos || MatchesMask(text, word)) return true;
  }
  return false;
}

// Size times unit factor, saturating; false for an unknown unit.
bool ScaledSize(std::int64_t size, std::uint8_t unit, std::int64_t& bytes) {
  static constexpr std::int64_t kFactor[3] = {1, 1024, 1048576};
  if (unit > 2) return false;
  const std::int64_t f = kFactor[unit];
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The bound is checked by division before multiplying: a size of 2^62 in MBytes would overflow,
  // so the result becomes the int64 maximum instead.
  if (size > kMax / f) bytes = kMax;
  else if (size < -kMax / f) bytes = -kMax;
  else bytes = size * f;
  return true;
}

std::int64_t FileDateMs(const TCriteriaFile& file, std::uint8_t kind) {
  // A kind above 2 reads the created time. Both sides of a date compare are local date-times
  // turned into milliseconds.
  return DateTimeToMilliseconds(FileTimeToLocalDateTime(file.Times[kind <= 2 ? kind : 0]));
}

bool FolderCounts(const TFileCriteria& c) {
  return !c.Folders.empty() || (c.FolderNamesOn && HasWord(c.FolderWords));
}

bool NamesCount(const TFileCriteria& c) { return c.FileNamesOn && HasWord(c.FileWords); }

bool FolderHits(const TFileCriteria& c, const TCriteriaFile& file) {
  for (const auto& f : c.Folders)
    if (StartsPath(f, file.Folder)) return true;
  return c.FolderNamesOn && WordsHit(file.Folder, c.FolderWords);
}

bool ExtensionHits(const TFileCriteria& c, const TCriteriaFile& file) {
  const std::size_t dot = file.Name.rfind(u'.');
  std::u16string wanted = u"*";
  // A name with no dot gives just "*", which hits only an entry of "*". "a.JPG" gives "*.JPG",
  // which is equal to "*.jpg" here.
  if (dot != std::u16string_view::npos) wanted += file.Name.substr(dot);
  for (const auto& e : c.Extensions)
    if (SameTextLocale(e, wanted)) return true;
  return false;
}

bool NamesHit(const TFileCriteria& c, const TCriteriaFile& file) {
  // With the full path, the extension stays part of the text the words look at.
  if (c.MatchFullPath) return WordsHit(std::u16string(file.Folder) + std::u16string(file.Name), c.FileWords);
  const std::size_t dot = file.Name.rfind(u'.');
  return WordsHit(dot == std::u16string_view::npos ? file.Name : file.Name.substr(0, dot), c.FileWords);
}

bool SmallerHits(const TFileCriteria& c, const TCriteriaFile& file) {
  std::int64_t limit = 0;
  // A limit of 0 or less hits nothing, whatever the unit.
  return c.SmallerSize > 0 && ScaledSize(c.SmallerSize, c.SmallerUnit, limit) && file.Size < limit;
}

bool BiggerHits(const TFileCriteria& c, const TCriteriaFile& file) {
  std::int64_t limit = 0;
  // Bigger than 0 bytes hits every file of at least one byte.
  return ScaledSize(c.BiggerSize, c.BiggerUnit, limit) && file.Size > limit;
}

bool OlderHits(const TFileCriteria& c, const TCriteriaFile& file) {
  // The compare is strict: a file dated to the same millisecond as the limit is neither older nor
  // newer.
  return FileDateMs(file, c.OlderDateKind) < DateTimeToMilliseconds(c.OlderDate);
}

bool NewerHits(const TFileCriteria& c, const TCriteriaFile& file) {
  return FileDateMs(file, c.NewerDateKind) > DateTimeToMilliseconds(c.NewerDate);
}

// One line: whether it counts and whether it hits.
struct TLine {
  bool (*Counts)(const TFileCriteria&);
  bool (*Hits)(const TFileCriteria&, const TCriteriaFile&);
};

// The order only sets which line is tried first; the any and every tests stop at the first line
// that decides.
const TLine kLines[] = {
    {FolderCounts, FolderHits},
    {[](const TFileCriteria& c) { return !c.Extensions.empty(); }, ExtensionHits},
    {NamesCount, NamesHit},
    {[](const TFileCriteria& c) { return c.SmallerOn; }, SmallerHits},
    {[](const TFileCriteria& c) { return c.BiggerOn; }, BiggerHits},
    {[](const TFileCriteria& c) { return c.OlderOn; }, OlderHits},
    {[](const TFileCriteria& c) { return c.NewerOn; }, NewerHits},
};

}  // namespace

TCriteriaFile CriteriaFileOf(const TDImage& file) {
  return {file.Folder.str(), file.FileName, file.Size,
          {file.CreatedTime, file.ModifiedTime, file.AccessedTime}};
}

TCriteriaFile CriteriaFileOf(std::u16string_view folder, const TDirEntry& entry) {
  return {folder, entry.Name, entry.Size,
          {entry.CreationTime, entry.LastWriteTime, entry.LastAccessTime}};
}

bool AnyCriterion(const TFileCriteria& criteria) {
  for (const TLine& line : kLines)
    if (line.Counts(criteria)) return true;
  return false;
}

bool MatchesAnyCriterion(const TFileCriteria& criteria, const TCriteriaFile& file) {
  for (const TLine& line : kLines)
    if (line.Counts(criteria) && line.Hits(criteria, file)) return true;
  return false;
}

bool MatchesEveryCriterion(const TFileCriteria& criteria, const TCriteriaFile& file) {
  for (const TLine& line : kLines)
    if (line.Counts(criteria) && !line.Hits(criteria, file)) return false;
  return true;
}
