#pragma once
// All persistent options of the program: one TSettings object, made at the start, handed to the
// main window and held in the global Settings for the preview.
// The constructor loads every value from the settings store; Save writes them back. The
// object is a plain value store: windows, dialogs and the scan read and write its members
// directly, and nothing is persisted until Save runs.
//
// The registry access functions and RegistryRoot live in the OS layer (platform/Registry.h)
// so the scan filter below the windows can use them; this header brings them along.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "checking/ExcludeUnit.h"
#include "engine/Filter.h"
#include "platform/Registry.h"

class TSettings {
public:
  TSettings();  // loads
  ~TSettings();
  TSettings(const TSettings&) = delete;
  TSettings& operator=(const TSettings&) = delete;

  // Reads every value; a missing, damaged or wrongly typed value gives its default.
  void Load();
  // Writes the values in one atomic write of the store. On failure the store file is left
  // as it was and the result says why (a read-only config folder, a full disk, ...).
  // Only values that changed since Load, or that the store lacks, are written, so what
  // another running instance saved in the meantime survives where this one changed nothing.
  TResult Save();
  // Every value Save would write, in its order (the filter's first, the folder lists aside).
  std::vector<TSettingValue> Values() const;

  // The auto-check exclusions as the checking rules take them.
  TAutoCheckExclusions AutoCheckExclusions() const;

  // Store a '|'-separated text and re-split its list in one step.
  void SetExcludeExt(std::u16string_view text);
  void SetExcludeFileNameWords(std::u16string_view text);
  void SetQuickCheckExt(std::u16string_view text);
  void SetQuickCheckFileNameWords(std::u16string_view text);

  // Section "Settings", in the order Save writes them.
  std::uint8_t PerformAction = 0;         // 0 trash .. 4 symbolic links
  std::int32_t Columns = 2147483647;      // bit i: grid column i visible
  float Similarity = 95.0f;               // percent
  bool MinimizeToTray = false;
  bool LoadLastProject = true;
  bool ShowUserCheckedColor = true;
  bool ShowUserCheckedBold = false;
  bool EnableLog = false;
  bool RemoveSingleFileGroups = false;
  bool SkipZeroFiles = true;
  std::uint8_t Priority = 2;              // 0 Idle .. 5 Highest
  bool Recurse = true;
  std::u16string MoveToFolder;
  bool ScanEqualExtOnly = false;
  std::u16string LastFolder;
  bool ProtectSysFiles = true;
  std::uint8_t FindMode = 0;              // comparison method 0..5 (5: similar images)
  std::u16string ExcludeExt;
  bool DoNotMarkSmallerFileSize = false;
  std::int64_t SmallerFileSize = 0;
  std::uint8_t SmallerFileSizeType = 0;   // 0 bytes, 1 KB, 2 MB
  bool DoNotMarkBiggerFileSize = false;
  std::int64_t BiggerFileSize = 0;
  std::uint8_t BiggerFileSizeType = 0;
  bool DoNotMarkOlderFiles = false;
  double OlderFilesDate = 0.0;            // "OlderFilesDate64"
  bool DoNotMarkNewerFiles = false;
  double NewerFilesDate = 0.0;            // "NewerFilesDate64"
  bool DoNotMarkFileNames = false;
  bool DoNotMarkFolders = false;
  std::u16string ExcludeFileNameWords;
  bool DeleteEmptyFolders = false;
  std::uint8_t AfterScan = 0;             // 0..6
  std::u16string QuickCheckExt;
  bool QuickCheckSmallerFiles = false;
  std::int32_t QuickCheckSmallerFileSize = 0;
  std::uint8_t QuickCheckSmallerFileSizeType = 0;
  bool QuickCheckBiggerFiles = false;
  std::int32_t QuickCheckBiggerFileSize = 0;
  std::uint8_t QuickCheckBiggerFileSizeType = 0;
  bool QuickCheckOlderFiles = false;
  double QuickCheckOlderFilesDate = 0.0;  // "QuickCheckOlderFilesDate64"
  bool QuickCheckNewerFiles = false;
  double QuickCheckNewerFilesDate = 0.0;  // "QuickCheckNewerFilesDate64"
  bool QuickCheckFileNamesBool = false;
  std::u16string QuickCheckFileNameWords;
  bool ShowMoveWarning = true;            // "HideMoveWarningMsg", stored inverted as text
  bool ShowProtectSysFilesMsg = true;     // "ProtectSysFilesMsg", stored inverted as text
  bool ShowDelWholeGroupWarning = true;   // "HideDelWholeGroupWarningMsg", inverted as text
  bool PreviewOfficeFiles = true;
  bool KeepFolderStructure = true;
  std::uint8_t CompareDateType = 0;       // 0 created, 1 modified, 2 accessed
  std::uint8_t QuickDateOlderType = 0;
  std::uint8_t QuickDateNewerType = 0;
  bool QuickMatchFullPath = false;
  std::uint8_t ExcludeDateOlderType = 0;
  std::uint8_t ExcludeDateNewerType = 0;
  bool PreserveGroupOrder = true;
  std::uint8_t AutoCheckType = 3;         // 0..9 (9: lower resolution)
  bool DoNotCompareExt = false;
  bool TreatCopyXAsSameName = false;
  // The fingerprint cache: "Remember file fingerprints between scans", and the most the
  // database may take, in MiB (its oldest-seen entries go first beyond that).
  bool RememberFingerprints = true;
  std::int32_t FingerprintCacheLimitMiB = 1024;
  // Similar images: "Match rotated and mirrored copies".
  bool MatchRotatedImages = false;

  // Split from the four '|'-separated texts.
  std::vector<std::u16string> ExcludeExtList;
  std::vector<std::u16string> ExcludeFileNameWordsList;
  std::vector<std::u16string> QuickCheckExtList;
  std::vector<std::u16string> QuickCheckFileNameWordsList;

  // Folders of the quick check, key "QuickCheckFolders" (values "0", "1", ...).
  std::vector<std::u16string> QuickCheckFolders;

  // The scan filter of the program (the scan holds it while it runs).
  std::shared_ptr<TFilter> Filter;

private:
  void RememberLoaded();

  // What Load found (as Save would write it), to tell changed values from unchanged ones.
  std::vector<TSettingValue> loaded_;
  std::vector<std::u16string> loadedQuickCheckFolders_;
  std::vector<std::u16string> loadedFilterFolders_;
};

// The settings object of the program; the main window creates and frees it.
extern std::unique_ptr<TSettings> Settings;
