#pragma once
// The scan filter's values in the settings store: section "Settings" (names "Filt..."), and
// the folder list in section "FiltFolders" ("0", "1", ...). The engine only uses the filter;
// reading and writing it belongs here.
#include <vector>

#include "engine/Filter.h"
#include "platform/Registry.h"

// Reads the filter; a missing or damaged value gives its default, folders that no longer
// exist are dropped. now: the default of the dates.
void LoadFilterSettings(TFilter& filter, double now);
// The values of section "Settings" Save writes, in their order (the folder list aside).
std::vector<TSettingValue> FilterSettingValues(const TFilter& filter);
// The folder list as stored ("0", "1", ... up to the first missing or empty value).
std::vector<std::u16string> StoredFilterFolders();
// Replaces section "FiltFolders" by the filter's folders.
void WriteFilterFolders(const TFilter& filter);
