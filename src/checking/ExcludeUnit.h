#pragma once
// Exclusions from auto-check: files the rules never check, whatever their key. The values are
// the settings of the "Exclude Files From Auto Check" dialog; the settings object fills the
// criteria from itself, so this test needs no settings store.
#include "engine/FileCriteria.h"

class TDImage;

// The exclusions: extensions, name words, sizes and dates (no folders; "Match full path" is
// stored with them but the name words always look at the name without extension).
using TAutoCheckExclusions = TFileCriteria;

// True when a line that counts hits the file (see TFileCriteria).
bool IsExcludedFromAutoCheck(const TDImage& file, const TAutoCheckExclusions& exclusions);

// "Exclude is ON": an extension is listed, name words are on and given, or any of the four
// size and date lines is on (their values are not looked at).
bool AnyExclusionActive(const TAutoCheckExclusions& exclusions);
