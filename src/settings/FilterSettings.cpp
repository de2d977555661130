/*
 * Maps the scan filter to the settings store: the table kFilterFields names each filter value of
 * section "Settings", and the shared table helpers use it both to read the members
 * (LoadSettingFields) and to turn them back into TSettingValue entries (AppendSettingValues). The
 * folder list is kept apart in section "FiltFolders", one value per folder under the names
 * SettingIndexName gives for 0, 1, 2, ... Loading replaces the filter's folders and then reads
 * every field. FilterSettingValues only collects values, while WriteFilterFolders rewrites the
 * whole folder section.
 */
#include "settings/FilterSettings.h"

#include "settings/SettingsTable.h"
#include "platform/DirList.h"

namespace {

constexpr char16_t kSection[] = u"Settings";
constexpr char16_t kFiltFolders[] = u"FiltFolders";

using K = TSettingKind;
using F = TSettingField<TFilter>;

// In the order Save writes them.
const F kFilterFields[] = {
    {u"FilterMode", "Mode", &TFilter::Mode, 0, K::Index, 1},
    {u"EnableFilter", "Enabled", &TFilter::Enabled, 0, K::Bool},
    {u"FiltExcludeExt", "ExtensionsText", &TFilter::ExtensionsText, 0, K::Text, 0, nullptr, &TFilter::SetExtensionsText},
    {u"FiltDoNotMarkSmallerFileSize", "SmallerOn", &TFilter::SmallerOn, 0, K::Bool},
    {u"FiltSmallerFileSize", "SmallerSize", &TFilter::SmallerSize, 0, K::Int},
    {u"FiltSmallerFileSizeType", "SmallerUnit", &TFilter::SmallerUnit, 0, K::Index, 2},
    {u"FiltDoNotMarkBiggerFileSize", "BiggerOn", &TFilter::BiggerOn, 0, K::Bool},
    {u"FiltBiggerFileSize", "BiggerSize", &TFilter::BiggerSize, 0, K::Int},
    {u"FiltBiggerFileSizeType", "BiggerUnit", &TFilter::BiggerUnit, 0, K::Index, 2},
    {u"FiltDoNotMarkOlderFiles", "OlderOn", &TFilter::OlderOn, 0, K::Bool},
    {u"FiltOlderFilesDate64", "OlderDate", &TFilter::OlderDate, 0, K::Date, 0, u"FiltOlderFilesDate"},
    {u"FiltDoNotMarkNewerFiles", "NewerOn", &TFilter::NewerOn, 0, K::Bool},
    {u"FiltNewerFilesDate64", "NewerDate", &TFilter::NewerDate, 0, K::Date, 0, u"FiltNewerFilesDate"},
    {u"FiltDoNotMarkFileNames", "FileNamesOn", &TFilter::FileNamesOn, 0, K::Bool},
    {u"FiltDoNotMarkFolderNames", "FolderNamesOn", &TFilter::FolderNamesOn, 0, K::Bool},
    {u"FiltExcludeFileNameWords", "FileWordsText", &TFilter::FileWordsText, 0, K::Text, 0, nullptr, &TFilter::SetFileWordsText},
    {u"FiltExcludeFolderNameWords", "FolderWordsText", &TFilter::FolderWordsText, 0, K::Text, 0, nullptr, &TFilter::SetFolderWordsText},
    {u"FilterDateOlderType", "OlderDateKind", &TFilter::OlderDateKind, 0, K::Index, 2},
    {u"FilterDateNewerType", "NewerDateKind", &TFilter::NewerDateKind, 0, K::Index, 2},
};

}  // namespace

std::vector<std::u16string> StoredFilterFolders() {
  std::vector<std::u16string> list;
  // The loop has no upper bound and ends only at the first index that reads as empty, including a
  // missing value that falls back to u"", so an entry stored after a gap is never returned.
  for (std::size_t i = 0;; ++i) {
    std::u16string folder = ReadStringSetting(kFiltFolders, SettingIndexName(i), u"");
    if (folder.empty()) return list;
    list.push_back(std::move(folder));
  }
}

void LoadFilterSettings(TFilter& filter, double now) {
  // Clearing first keeps a second Load from adding to the old list; stored paths that are no
  // longer directories are left out, e.g. stored "0" = A, "1" = B with B gone gives {A}.
  filter.Folders.clear();
  for (std::u16string& folder : StoredFilterFolders())
    if (IsDirectoryPath(folder)) filter.Folders.push_back(std::move(folder));
  // The folders come before the fields; now is used for each Date field that neither its key nor
  // its legacy key supplies.
  LoadSettingFields<TFilter>(filter, kSection, kFilterFields, now);
}

std::vector<TSettingValue> FilterSettingValues(const TFilter& filter) {
  std::vector<TSettingValue> values;
  AppendSettingValues<TFilter>(filter, kSection, kFilterFields, values);
  return values;
}

void WriteFilterFolders(const TFilter& filter) {
  // Clearing before writing removes entries beyond the new count: with three folders stored and
  // one in the filter, "1" and "2" would otherwise remain and be read back at the next load.
  ClearSettingsSection(kFiltFolders);
  for (std::size_t i = 0; i < filter.Folders.size(); ++i)
    WriteStringSetting(kFiltFolders, SettingIndexName(i), filter.Folders[i]);
}
