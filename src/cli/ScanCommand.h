#pragma once
// `scan`: runs the engine headless on the given folders, applies an auto-check rule, writes
// the exports and prints a summary line.
#include <cstdint>
#include <string>

#include "cli/CliOptions.h"

class TDFinder;

namespace veltrosa::cli {

int RunScanCommand(const CliOptions& options);

// What the summary line reports.
struct ScanTotals {
  std::int64_t Groups = 0;
  std::int64_t Files = 0;
  std::int64_t DuplicateBytes = 0;  // all files of each group but its biggest one
  std::int64_t CheckedFiles = 0;
  std::int64_t CheckedBytes = 0;    // what removing the checked files frees
  // The byte figures count the data of hard links (same device and inode) once.
};
ScanTotals CountTotals(const TDFinder& finder);
// "3 duplicate groups, 7 files, 12345 bytes in duplicates, 0.42 s" (+ checked files when a
// rule ran).
// Sizes in KiB, MiB... unless exactBytes.
std::string SummaryLine(const ScanTotals& totals, double seconds, bool withChecked, bool exactBytes);

}  // namespace veltrosa::cli
