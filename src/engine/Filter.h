#pragma once
// The scan filter: which files the directory walk leaves out ("Exclude matches") or keeps
// ("Include only matches"), by folder, folder-name words, extension, file-name words, size
// and date. The settings object owns the one filter of the program; the settings layer
// loads and saves it (settings/FilterSettings.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TDirEntry;

class TFilter {
public:
  TFilter();

  // Folders of the filter, each ending with '/'.
  std::vector<std::u16string> FilterFolders;
  std::uint8_t Mode = 0;  // 0 = exclude matches, 1 = include only matches
  bool Enabled = false;
  std::u16string ExtensionsText;           // "*.ext|*.ext2"
  std::vector<std::u16string> Extensions;  // parsed from ExtensionsText
  bool SmallerOn = false;
  std::int64_t SmallerSize = 0;
  std::uint8_t SmallerUnit = 0;  // 0 bytes, 1 KBytes, 2 MBytes
  bool BiggerOn = false;
  std::int64_t BiggerSize = 0;
  std::uint8_t BiggerUnit = 0;
  bool OlderOn = false;
  double OlderDate = 0.0;  // local date-time; the current moment at creation
  bool NewerOn = false;
  double NewerDate = 0.0;
  bool FileNamesOn = false;
  bool FolderNamesOn = false;
  std::u16string FileWordsText;
  std::vector<std::u16string> FileWords;
  std::u16string FolderWordsText;
  std::vector<std::u16string> FolderWords;
  std::uint8_t OlderDateKind = 0;  // 0 created, 1 modified, 2 accessed
  std::uint8_t NewerDateKind = 0;

  // Store a text and re-parse its list (split at '|' only, with quoting).
  void SetExtensionsText(std::u16string_view text);
  void SetFileWordsText(std::u16string_view text);
  void SetFolderWordsText(std::u16string_view text);

  // The match test for one entry of folder d (d ends with '/'). See the walker for how the
  // result and Mode decide whether the entry is reported.
  bool Matches(std::u16string_view d, const TDirEntry& entry) const;
  // The file-name-word test: the name without extension holds a word or matches a mask.
  bool MatchesFileName(std::u16string_view fileName) const;

};
