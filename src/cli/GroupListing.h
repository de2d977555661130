#pragma once
// The groups of a result as veltrosa-cli prints them: a text list for people (one file a
// line, groups apart), NUL-separated paths for scripts, and JSON for programs.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "cli/CliOptions.h"

class TDFinder;

namespace veltrosa::cli {

// A path as one unambiguous word that a POSIX shell reads back as the same bytes: unchanged
// when it holds only plain characters, in '...' when it holds blanks or shell characters,
// and as $'...' with \n, \t, \xHH escapes when it holds control characters or bytes that are
// not UTF-8.
std::string ShellWord(std::string_view bytes);

// True when bytes is valid UTF-8.
bool IsUtf8(std::string_view bytes);

// Where listing text goes; false stops the listing (a failed write).
using ListSink = std::function<bool(std::string_view)>;

// Text: "Group 1: 3 files, 1.4 GiB each" then one line per file, "[x] " for a checked file
// and "[ ] " for a kept one, groups separated by a blank line.
bool WriteTextList(const TDFinder& finder, int findMode, bool exactBytes, const ListSink& out);
// Every path followed by a NUL byte; each group ends with one more NUL (an empty record).
bool WriteNullList(const TDFinder& finder, const ListSink& out);
// JSON (UTF-8): {"method": ..., "groups": [{"group": N, "files": [{"path", "name", "folder",
// "size", "modified", "created", "accessed", "similarity", "checked", "check"}]}]}. Times
// are UTC, ISO 8601. A path that is not UTF-8 has its bad bytes as U+FFFD in "path" and its
// exact bytes, base64-coded, in "path_base64".
bool WriteJson(const TDFinder& finder, int findMode, const ListSink& out);

}  // namespace veltrosa::cli
