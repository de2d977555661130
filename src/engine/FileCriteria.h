#pragma once
// "Files by folder, extension, size, date and name": the criteria of the scan filter, the
// quick check and the auto-check exclusions, and the one test of a file against them. Each
// user combines the lines its own way: the exclusions and the filter's "Exclude matches" act
// when any line hits, the quick check and "Include only matches" when every line that counts
// hits.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TDImage;
struct TDirEntry;

struct TFileCriteria {
  // Folders, each ending with '/': a file in one of them or below hits (exact compare; an
  // empty entry holds nothing). The line counts when the list is not empty.
  std::vector<std::u16string> Folders;
  // Words for the folder path (see the words below); they count when on and one is given.
  bool FolderNamesOn = false;
  std::vector<std::u16string> FolderWords;
  // Entries like "*.jpg", compared without regard to case. Counts when not empty.
  std::vector<std::u16string> Extensions;
  // Sizes in their unit: 0 bytes, 1 KBytes (x 1024), 2 MBytes (x 1048576); another unit hits
  // nothing. "Smaller than" 0 or less hits nothing.
  bool SmallerOn = false;
  std::int64_t SmallerSize = 0;
  std::uint8_t SmallerUnit = 0;
  bool BiggerOn = false;
  std::int64_t BiggerSize = 0;
  std::uint8_t BiggerUnit = 0;
  // Local date-times (days since 1899-12-30), compared to the millisecond with the file's
  // date of the kind: 0 created, 1 modified, 2 accessed.
  bool OlderOn = false;
  double OlderDate = 0.0;
  std::uint8_t OlderDateKind = 0;
  bool NewerOn = false;
  double NewerDate = 0.0;
  std::uint8_t NewerDateKind = 0;
  // Name words: a word hits when the name without extension holds it, case ignored, or
  // matches it as a mask ("*" any run, "?" one character); an empty word hits nothing.
  // They count when on and one is given.
  bool FileNamesOn = false;
  std::vector<std::u16string> FileWords;
  // The name words look at the whole path instead of the name without extension.
  bool MatchFullPath = false;
};

// The parts of a file the criteria look at.
struct TCriteriaFile {
  std::u16string_view Folder;  // ends with '/'
  std::u16string_view Name;
  std::int64_t Size = 0;
  std::uint64_t Times[3] = {};  // FILETIME values: created, modified, accessed
};

TCriteriaFile CriteriaFileOf(const TDImage& file);
TCriteriaFile CriteriaFileOf(std::u16string_view folder, const TDirEntry& entry);

// True when at least one line counts (see the members).
bool AnyCriterion(const TFileCriteria& criteria);
// True when a line that counts hits the file.
bool MatchesAnyCriterion(const TFileCriteria& criteria, const TCriteriaFile& file);
// True when every line that counts hits the file; also when none counts.
bool MatchesEveryCriterion(const TFileCriteria& criteria, const TCriteriaFile& file);
