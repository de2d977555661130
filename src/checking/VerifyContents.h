#pragma once
// Byte-for-byte check of the checked files of a result against the kept (unchecked) copies of
// their groups, for results whose method did not compare every byte. Meant for a worker
// thread: it only reads the groups and the files, reports progress in bytes and stops when
// asked; the caller unchecks what it reports.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class TDFinder;
class TDImage;

struct TVerifyProgress {
  std::atomic<std::int64_t> BytesDone{0};
  std::atomic<std::int64_t> BytesTotal{0};  // the sizes of the checked files
  std::atomic<bool> Stop{false};            // set by another thread to end the run early
};

// A checked file that must not be acted on, and why (for the person reading the list).
struct TVerifyMismatch {
  TDImage* File = nullptr;
  std::u16string Reason;
};

struct TVerifyOutcome {
  std::vector<TVerifyMismatch> Differ;
  std::int64_t FilesEqual = 0;  // checked files with the same bytes as a kept copy
  bool Stopped = false;         // the run ended early: files not reached are in neither list
};

// Compares each checked file with the kept copies of its group until one has the same bytes.
// A checked file is reported when every kept copy differs from it, when no kept copy could be
// read, when it cannot be read itself, or when its group keeps no copy at all. A checked name
// of the same data as a kept copy (device and inode) is equal without reading.
TVerifyOutcome VerifyCheckedContents(const TDFinder& finder, TVerifyProgress& progress);
