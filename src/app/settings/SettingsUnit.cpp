/*
 * Loads the program's settings from the settings store, keeps them as fields, and writes back only
 * what changed. Load reads every value and the quick-check folder list, then RememberLoaded
 * records a base: the values as now held, and the folder lists as stored. Save compares the
 * current Values() against that base, writes the differences and the changed folder lists in one
 * batch, and on success makes the new state the base. Filter is loaded first and its values lead
 * the list, so it takes part in the same comparison and the same batch. AutoCheckExclusions hands
 * the exclusion fields, with their split lists, to callers as one value.
 */
#include "app/settings/SettingsUnit.h"

#include <cmath>
#include <string>

#include "platform/DelimitedText.h"
#include "platform/DirList.h"
#include "platform/FileTime.h"
#include "platform/TextCompare.h"

// Process-wide settings object; this file only declares it and creates none.
std::unique_ptr<TSettings> Settings;

namespace {

// Every value lives in this section, except the quick-check folder list, which has a section of
// its own, and the filter folder list in "FiltFolders".
constexpr char16_t kSection[] = u"Settings";
constexpr char16_t kQuickCheckFolders[] = u"QuickCheckFolders";

// The short readers bind each read to kSection, so the long list in Load names only the key and
// its default.
bool Bool(std::u16string_view name, bool def) { return ReadBoolSetting(kSection, name, def); }
std::int32_t Int(std::u16string_view name, std::int32_t def) { return ReadIntSetting(kSection, name, def); }
std::u16string Text(std::u16string_view name) { return ReadStringSetting(kSection, name, u""); }

std::uint8_t Index(std::u16string_view name, int max, std::uint8_t def) {
  return ReadIndexSetting(kSection, name, max, def);
}
double DateWithLegacy(std::u16string_view name64, std::u16string_view legacyName, double now) {
  return ReadDateTimeSettingWithLegacy(kSection, name64, legacyName, now);
}

// A folder list as stored: values "0", "1", ... up to the first missing or empty one.
std::vector<std::u16string> StoredList(std::u16string_view section) {
  std::vector<std::u16string> list;
  for (std::size_t i = 0;; ++i) {
    std::u16string folder = ReadStringSetting(section, SettingIndexName(i), u"");
    // The first empty value ends the list, so a folder stored after an empty entry is never read.
    if (folder.empty()) return list;
    list.push_back(std::move(folder));
  }
}

// Re-splits a list from its text; an empty text gives an empty list.
void SplitInto(const std::u16string& text, std::vector<std::u16string>& list) {
  list = SplitDelimitedText(text, u'|');
}

}  // namespace

// Filter has to exist before Load runs, because Load starts with Filter->Load() and Values()
// begins with Filter->Values().
TSettings::TSettings() : Filter(std::make_shared<TFilter>()) { Load(); }

TSettings::~TSettings() = default;

// Each of these setters keeps a text and its split list in step. Save writes the text, and
// AutoCheckExclusions hands out the list, so change them only through the setter.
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
  Filter->Load();
  // Taken once, so all four date settings that fall back to the current time get the same moment.
  const double now = NowDateTime();

  PerformAction = Index(u"PerformAction", 4, 0);
  Columns = Int(u"Columns", 2147483647);
  const double similarity = ReadFloatSetting(kSection, u"Similarity", 95.0);
  // A stored value that is not a finite number, such as NaN or infinity, falls back to 95 instead
  // of reaching the comparison code.
  Similarity = std::isfinite(similarity) ? static_cast<float>(similarity) : 95.0f;
  MinimizeToTray = Bool(u"MinimizeToTray", false);
  LoadLastProject = Bool(u"LoadLastProject", true);
  ShowUserCheckedColor = Bool(u"ShowUserCheckedColor", true);
  ShowUserCheckedBold = Bool(u"ShowUserCheckedBold", false);
  EnableLog = Bool(u"EnableLog", false);
  RemoveSingleFileGroups = Bool(u"RemoveSingleFileGroups", false);
  SkipZeroFiles = Bool(u"SkipZeroFiles", true);
  Priority = Index(u"Priority", 5, 2);
  Recurse = Bool(u"Recurse", true);
  MoveToFolder = Text(u"MoveToFolder");
  ScanEqualExtOnly = Bool(u"ScanEqualExtOnly", false);
  LastFolder = Text(u"LastFolder");
  ProtectSysFiles = Bool(u"ProtectSysFiles", true);
  FindMode = Index(u"FindMode", 4, 0);
  // The whole text is trimmed before it is split. The pieces are split on '|' as they are.
  SetExcludeExt(TrimText(Text(u"ExcludeExt")));
  DoNotMarkSmallerFileSize = Bool(u"DoNotMarkSmallerFileSize", false);
  SmallerFileSize = Int(u"SmallerFileSize", 0);
  SmallerFileSizeType = Index(u"SmallerFileSizeType", 2, 0);
  DoNotMarkBiggerFileSize = Bool(u"DoNotMarkBiggerFileSize", false);
  BiggerFileSize = Int(u"BiggerFileSize", 0);
  BiggerFileSizeType = Index(u"BiggerFileSizeType", 2, 0);
  DoNotMarkOlderFiles = Bool(u"DoNotMarkOlderFiles", false);
  // Both the "64" name and the older name are passed, with now as the default. Values() writes
  // back only the "64" name.
  OlderFilesDate = DateWithLegacy(u"OlderFilesDate64", u"OlderFilesDate", now);
  DoNotMarkNewerFiles = Bool(u"DoNotMarkNewerFiles", false);
  NewerFilesDate = DateWithLegacy(u"NewerFilesDate64", u"NewerFilesDate", now);
  DoNotMarkFileNames = Bool(u"DoNotMarkFileNames", false);
  DoNotMarkFolders = Bool(u"DoNotMarkFolders", false);
  SetExcludeFileNameWords(TrimText(Text(u"ExcludeFileNameWords")));
  DeleteEmptyFolders = Bool(u"DeleteEmptyFolders", false);
  AfterScan = Index(u"AfterScan", 6, 0);
  SetQuickCheckExt(TrimText(Text(u"QuickCheckExt")));
  QuickCheckSmallerFiles = Bool(u"QuickCheckSmallerFiles", false);
  QuickCheckSmallerFileSize = Int(u"QuickCheckSmallerFileSize", 0);
  QuickCheckSmallerFileSizeType = Index(u"QuickCheckSmallerFileSizeType", 2, 0);
  QuickCheckBiggerFiles = Bool(u"QuickCheckBiggerFiles", false);
  QuickCheckBiggerFileSize = Int(u"QuickCheckBiggerFileSize", 0);
  QuickCheckBiggerFileSizeType = Index(u"QuickCheckBiggerFileSizeType", 2, 0);
  QuickCheckOlderFiles = Bool(u"QuickCheckOlderFiles", false);
  QuickCheckOlderFilesDate = DateWithLegacy(u"QuickCheckOlderFilesDate64", u"QuickCheckOlderFilesDate", now);
  QuickCheckNewerFiles = Bool(u"QuickCheckNewerFiles", false);
  QuickCheckNewerFilesDate = DateWithLegacy(u"QuickCheckNewerFilesDate64", u"QuickCheckNewerFilesDate", now);
  QuickCheckFileNamesBool = Bool(u"QuickCheckFileNamesBool", false);
  SetQuickCheckFileNameWords(TrimText(Text(u"QuickCheckFileNameWords")));
  // Inverted flags: true exactly when the stored text is "0" (a missing value reads as "0").
  ShowMoveWarning = ReadStringSetting(kSection, u"HideMoveWarningMsg", u"0") == u"0";
  // This key has no "Hide" in its name, but it is read and written with the same inversion as the
  // two around it.
  ShowProtectSysFilesMsg = ReadStringSetting(kSection, u"ProtectSysFilesMsg", u"0") == u"0";
  ShowDelWholeGroupWarning = ReadStringSetting(kSection, u"HideDelWholeGroupWarningMsg", u"0") == u"0";
  PreviewOfficeFiles = Bool(u"PreviewOfficeFiles", true);
  KeepFolderStructure = Bool(u"KeepFolderStructure", true);
  CompareDateType = Index(u"CompareDateType", 2, 0);
  QuickDateOlderType = Index(u"QuickDateOlderType", 2, 0);
  QuickDateNewerType = Index(u"QuickDateNewerType", 2, 0);
  QuickMatchFullPath = Bool(u"QuickMatchFullPath", false);
  ExcludeDateOlderType = Index(u"ExcludeDateOlderType", 2, 0);
  ExcludeDateNewerType = Index(u"ExcludeDateNewerType", 2, 0);
  PreserveGroupOrder = Bool(u"PreserveGroupOrder", true);
  AutoCheckType = Index(u"AutoCheckType", 8, 3);
  DoNotCompareExt = Bool(u"DoNotCompareExt", false);
  TreatCopyXAsSameName = Bool(u"TreatCopyXAsSameName", false);

  // Quick-check folders: "0", "1", ... up to the first missing or empty value; folders that
  // no longer exist are dropped (the next Save renumbers the list without a gap).
  QuickCheckFolders.clear();
  for (const std::u16string& folder : StoredList(kQuickCheckFolders))
    if (IsDirectoryPath(folder)) QuickCheckFolders.push_back(folder);
  // This runs last, after every field and the folder list are set, so the base that Save compares
  // against is exactly the state Load produced.
  RememberLoaded();
}

std::vector<TSettingValue> TSettings::Values() const {
  // The order matters. Filter values come first, then this section in a fixed order, and Save
  // writes in this order. Save also writes the quick-check folders when ScanEqualExtOnly comes up
  // in it.
  std::vector<TSettingValue> v = Filter->Values();
  const auto b = [&](const char16_t* name, bool x) { v.push_back(BoolSettingValue(kSection, name, x)); };
  const auto i = [&](const char16_t* name, std::int64_t x) {
    v.push_back(IntSettingValue(kSection, name, static_cast<std::int32_t>(x)));  // low 32 bits
  };
  const auto s = [&](const char16_t* name, const std::u16string& x) {
    v.push_back(StringSettingValue(kSection, name, x));
  };
  const auto d = [&](const char16_t* name, double x) { v.push_back(FloatSettingValue(kSection, name, x)); };
  // This is the write side of the inversion in Load: shown is stored as "0", hidden as "-1". Load
  // treats any text but "0" as hidden.
  const auto inverted = [&](const char16_t* name, bool x) { s(name, x ? u"0" : u"-1"); };

  i(u"PerformAction", PerformAction);
  i(u"Columns", Columns);
  d(u"Similarity", Similarity);
  b(u"MinimizeToTray", MinimizeToTray);
  b(u"LoadLastProject", LoadLastProject);
  b(u"ShowUserCheckedColor", ShowUserCheckedColor);
  b(u"ShowUserCheckedBold", ShowUserCheckedBold);
  b(u"EnableLog", EnableLog);
  b(u"RemoveSingleFileGroups", RemoveSingleFileGroups);
  b(u"SkipZeroFiles", SkipZeroFiles);
  i(u"Priority", Priority);
  b(u"Recurse", Recurse);
  s(u"MoveToFolder", MoveToFolder);
  b(u"ScanEqualExtOnly", ScanEqualExtOnly);
  s(u"LastFolder", LastFolder);
  b(u"ProtectSysFiles", ProtectSysFiles);
  i(u"FindMode", FindMode);
  s(u"ExcludeExt", ExcludeExt);
  b(u"DoNotMarkSmallerFileSize", DoNotMarkSmallerFileSize);
  i(u"SmallerFileSize", SmallerFileSize);
  i(u"SmallerFileSizeType", SmallerFileSizeType);
  b(u"DoNotMarkBiggerFileSize", DoNotMarkBiggerFileSize);
  i(u"BiggerFileSize", BiggerFileSize);
  i(u"BiggerFileSizeType", BiggerFileSizeType);
  b(u"DoNotMarkOlderFiles", DoNotMarkOlderFiles);
  d(u"OlderFilesDate64", OlderFilesDate);
  b(u"DoNotMarkNewerFiles", DoNotMarkNewerFiles);
  d(u"NewerFilesDate64", NewerFilesDate);
  b(u"DoNotMarkFileNames", DoNotMarkFileNames);
  b(u"DoNotMarkFolders", DoNotMarkFolders);
  s(u"ExcludeFileNameWords", ExcludeFileNameWords);
  b(u"DeleteEmptyFolders", DeleteEmptyFolders);
  i(u"AfterScan", AfterScan);
  s(u"QuickCheckExt", QuickCheckExt);
  b(u"QuickCheckSmallerFiles", QuickCheckSmallerFiles);
  i(u"QuickCheckSmallerFileSize", QuickCheckSmallerFileSize);
  i(u"QuickCheckSmallerFileSizeType", QuickCheckSmallerFileSizeType);
  b(u"QuickCheckBiggerFiles", QuickCheckBiggerFiles);
  i(u"QuickCheckBiggerFileSize", QuickCheckBiggerFileSize);
  i(u"QuickCheckBiggerFileSizeType", QuickCheckBiggerFileSizeType);
  b(u"QuickCheckOlderFiles", QuickCheckOlderFiles);
  d(u"QuickCheckOlderFilesDate64", QuickCheckOlderFilesDate);
  b(u"QuickCheckNewerFiles", QuickCheckNewerFiles);
  d(u"QuickCheckNewerFilesDate64", QuickCheckNewerFilesDate);
  b(u"QuickCheckFileNamesBool", QuickCheckFileNamesBool);
  s(u"QuickCheckFileNameWords", QuickCheckFileNameWords);
  inverted(u"HideMoveWarningMsg", ShowMoveWarning);
  inverted(u"ProtectSysFilesMsg", ShowProtectSysFilesMsg);
  inverted(u"HideDelWholeGroupWarningMsg", ShowDelWholeGroupWarning);
  b(u"PreviewOfficeFiles", PreviewOfficeFiles);
  b(u"KeepFolderStructure", KeepFolderStructure);
  i(u"CompareDateType", CompareDateType);
  i(u"QuickDateOlderType", QuickDateOlderType);
  i(u"QuickDateNewerType", QuickDateNewerType);
  b(u"QuickMatchFullPath", QuickMatchFullPath);
  i(u"ExcludeDateOlderType", ExcludeDateOlderType);
  i(u"ExcludeDateNewerType", ExcludeDateNewerType);
  b(u"PreserveGroupOrder", PreserveGroupOrder);
  i(u"AutoCheckType", AutoCheckType);
  b(u"DoNotCompareExt", DoNotCompareExt);
  b(u"TreatCopyXAsSameName", TreatCopyXAsSameName);
  return v;
}

void TSettings::RememberLoaded() {
  // The base holds the values as held after loading, not the raw stored text. For example, a
  // stored Similarity of "nan" loads as 95, both sides then compare equal, and the key still
  // exists, so Save leaves it untouched.
  loaded_ = Values();
  // The lists as stored, so a list that lost a missing folder is written again without a gap.
  loadedQuickCheckFolders_ = StoredList(kQuickCheckFolders);
  loadedFilterFolders_ = StoredList(u"FiltFolders");
}

TStoreResult TSettings::Save() {
  TSettingsBatch batch;  // one atomic write of everything
  int err = 0;
  // Like the registry, the first failed write stops the values after it.
  const auto put = [&](auto write) {
    if (!err) err = write();
  };
  // A value counts as changed when it has no entry in the base, when its value differs, or when
  // its key has vanished from the store. For example, if MinimizeToTray was loaded as false and is
  // still false, it is rewritten only if the key was deleted meanwhile.
  const auto changed = [&](const TSettingValue& v) {
    for (const TSettingValue& old : loaded_)
      if (old.Section == v.Section && old.Name == v.Name)
        return !(old.Value == v.Value) || !SettingExists(v.Section, v.Name);
    return true;
  };
  // The filter folder list is compared with the list as stored at the last load or save, and is
  // written by the filter itself inside the same batch.
  if (Filter->FilterFolders != loadedFilterFolders_)
    put([&] { return Filter->SaveFolders(); });
  for (const TSettingValue& v : Values()) {
    if (changed(v)) put([&] { return WriteSettingValue(v); });
    // The quick-check section is cleared and then rewritten from index 0, so the stored list has
    // no gaps. This happens only when the list differs from the one stored at the base.
    if (v.Section == kSection && v.Name == u"ScanEqualExtOnly" &&
        QuickCheckFolders != loadedQuickCheckFolders_) {
      put([&] { return ClearSettingsSection(kQuickCheckFolders); });
      for (std::size_t n = 0; n < QuickCheckFolders.size(); ++n)
        put([&] { return WriteStringSetting(kQuickCheckFolders, SettingIndexName(n), QuickCheckFolders[n]); });
    }
  }
  // If the commit fails, its result is returned and the base stays. If it succeeds but a write had
  // failed, the error is returned and the base also stays, so the next Save tries the changed
  // values again.
  TStoreResult result = batch.Commit();
  if (result.ok()) {
    if (err) return {err, u"Cannot save the settings: a value could not be written."};
    RememberLoaded();  // what is stored now is the new base
  }
  return result;
}

// The list fields are passed in their split form, and the dates go out under their "64" names. The
// texts they come from stay in the settings.
TAutoCheckExclusions TSettings::AutoCheckExclusions() const {
  TAutoCheckExclusions e;
  e.ExcludeExtList = ExcludeExtList;
  e.DoNotMarkFileNames = DoNotMarkFileNames;
  e.ExcludeFileNameWordsList = ExcludeFileNameWordsList;
  e.DoNotMarkSmallerFileSize = DoNotMarkSmallerFileSize;
  e.SmallerFileSize = SmallerFileSize;
  e.SmallerFileSizeType = SmallerFileSizeType;
  e.DoNotMarkBiggerFileSize = DoNotMarkBiggerFileSize;
  e.BiggerFileSize = BiggerFileSize;
  e.BiggerFileSizeType = BiggerFileSizeType;
  e.DoNotMarkOlderFiles = DoNotMarkOlderFiles;
  e.OlderFilesDate64 = OlderFilesDate;
  e.ExcludeDateOlderType = ExcludeDateOlderType;
  e.DoNotMarkNewerFiles = DoNotMarkNewerFiles;
  e.NewerFilesDate64 = NewerFilesDate;
  e.ExcludeDateNewerType = ExcludeDateNewerType;
  e.DoNotMarkFolders = DoNotMarkFolders;
  return e;
}
