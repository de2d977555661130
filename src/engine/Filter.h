#pragma once
// The scan filter: which files the directory walk leaves out ("Exclude matches") or keeps
// ("Include only matches"), by folder, folder-name words, extension, file-name words, size
// and date (the lines of TFileCriteria). The settings object owns the one filter of the
// program; the settings layer loads and saves it (settings/FilterSettings.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FileCriteria.h"

struct TDirEntry;

class TFilter : public TFileCriteria {
public:
  TFilter();  // both dates are the current moment

  std::uint8_t Mode = 0;  // 0 = exclude matches, 1 = include only matches
  bool Enabled = false;
  // The texts the lists are parsed from: "*.ext|*.ext2", "word|word".
  std::u16string ExtensionsText;
  std::u16string FileWordsText;
  std::u16string FolderWordsText;

  // Store a text and re-parse its list (split at '|' only, with quoting).
  void SetExtensionsText(std::u16string_view text);
  void SetFileWordsText(std::u16string_view text);
  void SetFolderWordsText(std::u16string_view text);

  // The match test for one entry of folder d (d ends with '/'): with "Exclude matches" any
  // line that hits, with "Include only matches" every line that counts. See the walker for
  // how the result and Mode decide whether the entry is reported.
  bool Matches(std::u16string_view d, const TDirEntry& entry) const;
};
