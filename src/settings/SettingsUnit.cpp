/*
 * Holds every persistent option in one TSettings object: the table kFields names each value of
 * section "Settings", and the shared table helpers read them into the members (Load) and turn the
 * members back into TSettingValue entries (Values). The scan filter is handled first, so Values
 * lists the filter's entries and then these. After each Load and each successful Save,
 * RememberLoaded takes a snapshot of the values and of both stored folder lists. Save compares
 * against that snapshot and writes only what differs, all inside one TSettingsBatch whose Commit
 * gives the result.
 */
#include "settings/SettingsUnit.h"

#include <limits>
#include <string>

#include "settings/FilterSettings.h"
#include "settings/SettingsTable.h"
#include "platform/DelimitedText.h"
#include "platform/DirList.h"
#include "platform/FileTime.h"
#include "platform/TextCompare.h"

std::unique_ptr<TSettings> Settings;

namespace {

constexpr char16_t kSection[] = u"Settings";
constexpr char16_t kQuickCheckFolders[] = u"QuickCheckFolders";

using K = TSettingKind;
using F = TSettingField<TSettings>;
using S = TSettings;

// Section "Settings", in the order Save writes them (after the filter's values).
const F kFields[] = {
    {u"PerformAction", "PerformAction", &S::PerformAction, 0, K::Index, 6},
    {u"Columns", "Columns", &S::Columns, 2147483647, K::Int},
    {u"Similarity", "Similarity", &S::Similarity, 95.0, K::Float},
    {u"MinimizeToTray", "MinimizeToTray", &S::MinimizeToTray, 0, K::Bool},
    {u"LoadLastProject", "LoadLastProject", &S::LoadLastProject, 1, K::Bool},
    {u"ShowUserCheckedColor", "ShowUserCheckedColor", &S::ShowUserCheckedColor, 1, K::Bool},
    {u"ShowUserCheckedBold", "ShowUserCheckedBold", &S::ShowUserCheckedBold, 0, K::Bool},
    {u"EnableLog", "EnableLog", &S::EnableLog, 0, K::Bool},
    {u"RemoveSingleFileGroups", "RemoveSingleFileGroups", &S::RemoveSingleFileGroups, 0, K::Bool},
    {u"SkipZeroFiles", "SkipZeroFiles", &S::SkipZeroFiles, 1, K::Bool},
    {u"Priority", "Priority", &S::Priority, 2, K::Index, 5},
    {u"Recurse", "Recurse", &S::Recurse, 1, K::Bool},
    {u"MoveToFolder", "MoveToFolder", &S::MoveToFolder, 0, K::Text},
    {u"ScanEqualExtOnly", "ScanEqualExtOnly", &S::ScanEqualExtOnly, 0, K::Bool},
    {u"LastFolder", "LastFolder", &S::LastFolder, 0, K::Text},
    {u"ProtectSysFiles", "ProtectSysFiles", &S::ProtectSysFiles, 1, K::Bool},
    {u"FindMode", "FindMode", &S::FindMode, 0, K::Index, 5},
    {u"ExcludeExt", "ExcludeExt", &S::ExcludeExt, 0, K::Text, 0, nullptr, &S::SetExcludeExt},
    {u"DoNotMarkSmallerFileSize", "DoNotMarkSmallerFileSize", &S::DoNotMarkSmallerFileSize, 0, K::Bool},
    {u"SmallerFileSize", "SmallerFileSize", &S::SmallerFileSize, 0, K::Int},
    {u"SmallerFileSizeType", "SmallerFileSizeType", &S::SmallerFileSizeType, 0, K::Index, 2},
    {u"DoNotMarkBiggerFileSize", "DoNotMarkBiggerFileSize", &S::DoNotMarkBiggerFileSize, 0, K::Bool},
    {u"BiggerFileSize", "BiggerFileSize", &S::BiggerFileSize, 0, K::Int},
    {u"BiggerFileSizeType", "BiggerFileSizeType", &S::BiggerFileSizeType, 0, K::Index, 2},
    {u"DoNotMarkOlderFiles", "DoNotMarkOlderFiles", &S::DoNotMarkOlderFiles, 0, K::Bool},
    {u"OlderFilesDate64", "OlderFilesDate", &S::OlderFilesDate, 0, K::Date, 0, u"OlderFilesDate"},
    {u"DoNotMarkNewerFiles", "DoNotMarkNewerFiles", &S::DoNotMarkNewerFiles, 0, K::Bool},
    {u"NewerFilesDate64", "NewerFilesDate", &S::NewerFilesDate, 0, K::Date, 0, u"NewerFilesDate"},
    {u"DoNotMarkFileNames", "DoNotMarkFileNames", &S::DoNotMarkFileNames, 0, K::Bool},
    {u"DoNotMarkFolders", "DoNotMarkFolders", &S::DoNotMarkFolders, 0, K::Bool},
    {u"ExcludeFileNameWords", "ExcludeFileNameWords", &S::ExcludeFileNameWords, 0, K::Text, 0, nullptr, &S::SetExcludeFileNameWords},
    {u"DeleteEmptyFolders", "DeleteEmptyFolders", &S::DeleteEmptyFolders, 0, K::Bool},
    {u"AfterScan", "AfterScan", &S::AfterScan, 0, K::Index, 6},
    {u"QuickCheckExt", "QuickCheckExt", &S::QuickCheckExt, 0, K::Text, 0, nullptr, &S::SetQuickCheckExt},
    {u"QuickCheckSmallerFiles", "QuickCheckSmallerFiles", &S::QuickCheckSmallerFiles, 0, K::Bool},
    {u"QuickCheckSmallerFileSize", "QuickCheckSmallerFileSize", &S::QuickCheckSmallerFileSize, 0, K::Int},
    {u"QuickCheckSmallerFileSizeType", "QuickCheckSmallerFileSizeType", &S::QuickCheckSmallerFileSizeType, 0, K::Index, 2},
    {u"QuickCheckBiggerFiles", "QuickCheckBiggerFiles", &S::QuickCheckBiggerFiles, 0, K::Bool},
    {u"QuickCheckBiggerFileSize", "QuickCheckBiggerFileSize", &S::QuickCheckBiggerFileSize, 0, K::Int},
    {u"QuickCheckBiggerFileSizeType", "QuickCheckBiggerFileSizeType", &S::QuickCheckBiggerFileSizeType, 0, K::Index, 2},
    {u"QuickCheckOlderFiles", "QuickCheckOlderFiles", &S::QuickCheckOlderFiles, 0, K::Bool},
    {u"QuickCheckOlderFilesDate64", "QuickCheckOlderFilesDate", &S::QuickCheckOlderFilesDate, 0, K::Date, 0, u"QuickCheckOlderFilesDate"},
    {u"QuickCheckNewerFiles", "QuickCheckNewerFiles", &S::QuickCheckNewerFiles, 0, K::Bool},
    {u"QuickCheckNewerFilesDate64", "QuickCheckNewerFilesDate", &S::QuickCheckNewerFilesDate, 0, K::Date, 0, u"QuickCheckNewerFilesDate"},
    {u"QuickCheckFileNamesBool", "QuickCheckFileNamesBool", &S::QuickCheckFileNamesBool, 0, K::Bool},
    {u"QuickCheckFileNameWords", "QuickCheckFileNameWords", &S::QuickCheckFileNameWords, 0, K::Text, 0, nullptr, &S::SetQuickCheckFileNameWords},
    {u"HideMoveWarningMsg", "ShowMoveWarning", &S::ShowMoveWarning, 1, K::Inverted},
    {u"ProtectSysFilesMsg", "ShowProtectSysFilesMsg", &S::ShowProtectSysFilesMsg, 1, K::Inverted},
    {u"HideDelWholeGroupWarningMsg", "ShowDelWholeGroupWarning", &S::ShowDelWholeGroupWarning, 1, K::Inverted},
    {u"PreviewOfficeFiles", "PreviewOfficeFiles", &S::PreviewOfficeFiles, 1, K::Bool},
    {u"KeepFolderStructure", "KeepFolderStructure", &S::KeepFolderStructure, 1, K::Bool},
    {u"CompareDateType", "CompareDateType", &S::CompareDateType, 0, K::Index, 2},
    {u"QuickDateOlderType", "QuickDateOlderType", &S::QuickDateOlderType, 0, K::Index, 2},
    {u"QuickDateNewerType", "QuickDateNewerType", &S::QuickDateNewerType, 0, K::Index, 2},
    {u"QuickMatchFullPath", "QuickMatchFullPath", &S::QuickMatchFullPath, 0, K::Bool},
    {u"ExcludeDateOlderType", "ExcludeDateOlderType", &S::ExcludeDateOlderType, 0, K::Index, 2},
    {u"ExcludeDateNewerType", "ExcludeDateNewerType", &S::ExcludeDateNewerType, 0, K::Index, 2},
    {u"PreserveGroupOrder", "PreserveGroupOrder", &S::PreserveGroupOrder, 1, K::Bool},
    {u"AutoCheckType", "AutoCheckType", &S::AutoCheckType, 3, K::Index, 9},
    {u"DoNotCompareExt", "DoNotCompareExt", &S::DoNotCompareExt, 0, K::Bool},
    {u"TreatCopyXAsSameName", "TreatCopyXAsSameName", &S::TreatCopyXAsSameName, 0, K::Bool},
    {u"RememberFingerprints", "RememberFingerprints", &S::RememberFingerprints, 1, K::Bool},
    {u"FingerprintCacheLimitMiB", "FingerprintCacheLimitMiB", &S::FingerprintCacheLimitMiB, 1024, K::Int},
    {u"MatchRotatedImages", "MatchRotatedImages", &S::MatchRotatedImages, 0, K::Bool},
};

// A folder list as stored: values "0", "1", ... up to the first missing or empty one.
std::vector<std::u16string> StoredList(std::u16string_view section) {
  std::vector<std::u16string> list;
  for (std::size_t i = 0;; ++i) {
    std::u16string folder = ReadStringSetting(section, SettingIndexName(i), u"");
    // An empty value ends the list, so any entry stored after it is never returned.
    if (folder.empty()) return list;
    list.push_back(std::move(folder));
  }
}

// Re-splits a list from its text; an empty text gives an empty list.
void SplitInto(const std::u16string& text, std::vector<std::u16string>& list) {
  // Assignment replaces the whole list, so nothing split from an earlier text remains.
  list = SplitDelimitedText(text, u'|');
}

}  // namespace

// Filter is created in the initializer, before the body calls Load, because Load dereferences it
// through LoadFilterSettings.
TSettings::TSettings() : Filter(std::make_shared<TFilter>()) { Load(); }

TSettings::~TSettings() = default;

// The text is stored first and then the stored copy is split, so ExcludeExt and ExcludeExtList
// match after each call; the other three setters follow the same pattern. For these fields Load
// passes the trimmed text here.
void TSettings::SetExcludeExt(std::u16string_view text) {
  ExcludeExt.assign(text);
  SplitInto(ExcludeExt, ExcludeExtList);
}

void TSettings::SetExcludeFileNameWords(std::u16string_view text) {
  ExcludeFileNameWords.assign(text);
  SplitInto(ExcludeFileNameWords, ExcludeFileNameWordsList);
}

void TSettings::SetQuickCheckExt(std::u16string_view text) {
  QuickCheckExt.assign(text);
  SplitInto(QuickCheckExt, QuickCheckExtList);
}

void TSettings::SetQuickCheckFileNameWords(std::u16string_view text) {
  QuickCheckFileNameWords.assign(text);
  SplitInto(QuickCheckFileNameWords, QuickCheckFileNameWordsList);
}

void TSettings::Load() {
  // One time stamp for the whole load, so every date the store lacks defaults to the same moment,
  // in the filter and here alike.
  const double now = NowDateTime();
  // The filter's fields and these share section "Settings" under different keys.
  LoadFilterSettings(*Filter, now);
  LoadSettingFields<TSettings>(*this, kSection, kFields, now);

  // Quick-check folders: "0", "1", ... up to the first missing or empty value; folders that
  // no longer exist are dropped (the next Save renumbers the list without a gap).
  QuickCheckFolders.clear();
  for (const std::u16string& folder : StoredList(kQuickCheckFolders))
    if (IsDirectoryPath(folder)) QuickCheckFolders.push_back(folder);
  // The snapshot is taken from the members just read, so a default taken for a missing value
  // equals its snapshot entry; Save then writes it only because SettingExists reports it missing.
  RememberLoaded();
}

std::vector<TSettingValue> TSettings::Values() const {
  // The filter's values first, then kFields appended to the same vector: the order Save writes
  // them.
  std::vector<TSettingValue> values = FilterSettingValues(*Filter);
  AppendSettingValues<TSettings>(*this, kSection, kFields, values);
  return values;
}

void TSettings::RememberLoaded() {
  // Values() reflects the members, not the store, so defaults used for damaged values are part of
  // the snapshot and count as unchanged.
  loaded_ = Values();
  // The lists as stored, so a list that lost a missing folder is written again without a gap.
  loadedQuickCheckFolders_ = StoredList(kQuickCheckFolders);
  loadedFilterFolders_ = StoredFilterFolders();
}

TResult TSettings::Save() {
  // One atomic write of everything: the writes inside the batch only collect the changes, so
  // the outcome is the commit's.
  TSettingsBatch batch;
  // A value counts as changed when its value differs from the snapshot entry with the same section
  // and name, or when the store no longer has it. E.g. Similarity missing from the store: Load
  // gives 95, the snapshot holds 95, SettingExists is false, so it is written.
  const auto changed = [&](const TSettingValue& v) {
    for (const TSettingValue& old : loaded_)
      if (old.Section == v.Section && old.Name == v.Name)
        return !(old.Value == v.Value) || !SettingExists(v.Section, v.Name);
    // A value with no counterpart in the snapshot is always written.
    return true;
  };
  // The filter folder section is rewritten, as a whole, only when the list differs from what was
  // stored at the last load or save.
  if (Filter->Folders != loadedFilterFolders_) WriteFilterFolders(*Filter);
  for (const TSettingValue& v : Values()) {
    if (changed(v)) WriteSettingValue(v);
    // The quick-check folders are written when the loop reaches "ScanEqualExtOnly", so their
    // writes sit at that point among the others; the list is written only while that entry stays
    // in kFields.
    if (v.Section == kSection && v.Name == u"ScanEqualExtOnly" &&
        QuickCheckFolders != loadedQuickCheckFolders_) {
      // Clearing first removes indices beyond the new count, so a shortened list leaves no old
      // tail.
      ClearSettingsSection(kQuickCheckFolders);
      for (std::size_t n = 0; n < QuickCheckFolders.size(); ++n)
        WriteStringSetting(kQuickCheckFolders, SettingIndexName(n), QuickCheckFolders[n]);
    }
  }
  // On failure the snapshot is kept, so the next Save tries the same changes again.
  TResult result = batch.Commit();
  if (result.ok()) RememberLoaded();  // what is stored now is the new base
  return result;
}

// Copies the exclusion members into the checking rules' type as they are, except BiggerSize: any
// size not above zero, negative included, becomes the int64 maximum.
TAutoCheckExclusions TSettings::AutoCheckExclusions() const {
  TAutoCheckExclusions e;
  e.Extensions = ExcludeExtList;
  e.FileNamesOn = DoNotMarkFileNames;
  e.FileWords = ExcludeFileNameWordsList;
  e.SmallerOn = DoNotMarkSmallerFileSize;
  e.SmallerSize = SmallerFileSize;
  e.SmallerUnit = SmallerFileSizeType;
  e.BiggerOn = DoNotMarkBiggerFileSize;
  // A "bigger than" exclusion without a threshold excludes nothing, though it is on (and
  // counts for "Exclude is ON"): no file is bigger than the largest size.
  e.BiggerSize = BiggerFileSize > 0 ? BiggerFileSize : std::numeric_limits<std::int64_t>::max();
  e.BiggerUnit = BiggerFileSizeType;
  e.OlderOn = DoNotMarkOlderFiles;
  e.OlderDate = OlderFilesDate;
  e.OlderDateKind = ExcludeDateOlderType;
  e.NewerOn = DoNotMarkNewerFiles;
  e.NewerDate = NewerFilesDate;
  e.NewerDateKind = ExcludeDateNewerType;
  return e;
}
