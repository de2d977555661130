#pragma once
// Exclusions from auto-check: files the rules never check, whatever their key. The values are
// the settings of the "Exclude Files From Auto Check" dialog; the settings object fills a
// TAutoCheckExclusions from itself, so this test needs no settings store.
#include <cstdint>
#include <string>
#include <vector>

class TDImage;

struct TAutoCheckExclusions {
  // "ExcludeExt" split at '|': entries like "*.jpg" (looked up without regard to case).
  std::vector<std::u16string> ExcludeExtList;
  bool DoNotMarkFileNames = false;
  // "ExcludeFileNameWords" split at '|': substrings or masks ("DSC????", "copy").
  std::vector<std::u16string> ExcludeFileNameWordsList;
  bool DoNotMarkSmallerFileSize = false;
  std::int64_t SmallerFileSize = 0;  // 0..2147483647 in its unit
  int SmallerFileSizeType = 0;       // 0 bytes, 1 KB (x 1024), 2 MB (x 1048576)
  bool DoNotMarkBiggerFileSize = false;
  std::int64_t BiggerFileSize = 0;
  int BiggerFileSizeType = 0;
  bool DoNotMarkOlderFiles = false;
  double OlderFilesDate64 = 0;       // local date-time (days since 1899-12-30)
  int ExcludeDateOlderType = 0;      // date kind: 0 created, 1 modified, 2 accessed
  bool DoNotMarkNewerFiles = false;
  double NewerFilesDate64 = 0;
  int ExcludeDateNewerType = 0;
  // "Match full path": stored with the other values; the name-word test ignores it.
  bool DoNotMarkFolders = false;
};

// True when the first of these holds: the extension is listed; the name matches a word (when
// DoNotMarkFileNames); the size is below / above an active non-zero threshold; the date of
// the chosen kind is before / after an active date (compared to the millisecond).
bool IsExcludedFromAutoCheck(const TDImage& file, const TAutoCheckExclusions& exclusions);

// True when the file name of `path` (without folder and extension, lower-cased) contains one
// of the words or matches it as a mask ("*" any run, "?" one character). Example: the word
// "dsc????" matches ".../DSC0001.jpg"; the word "jpg" does not match "photo.jpg".
bool MatchesExcludedNameWords(const std::u16string& path, const std::vector<std::u16string>& words);

// "Exclude is ON": an extension is listed, name words are on and given, or any of the four
// size and date exclusions is on (their values are not looked at).
bool AnyExclusionActive(const TAutoCheckExclusions& exclusions);

// A local date-time as whole milliseconds since 1899-12-30, growing with time also before that
// day: dates that agree to the millisecond are equal.
std::int64_t DateTimeMilliseconds(double dateTime);

// Size threshold in bytes: value x 1, x 1024 or x 1048576 by unit, computed in 64 bits.
std::int64_t ThresholdBytes(std::int64_t value, int unit);
