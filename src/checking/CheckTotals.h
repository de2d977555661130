#pragma once
// The figures above the results grid: files checked and the bytes they free, files in
// groups and their bytes. Hard links share their data, so each device and inode counts once
// in a group, and a checked name whose data an unchecked name keeps frees nothing.
#include <cstdint>
#include <unordered_map>

#include "platform/FileHelpers.h"

class TDFinder;
class TDImage;

struct TCheckTotals {
  std::int64_t CheckedFiles = 0;  // distinct data with a checked name
  std::int64_t CheckedBytes = 0;  // of those, the data no unchecked name keeps
  std::int64_t Files = 0;         // distinct data in the groups
  std::int64_t Bytes = 0;
};

// The device and inode of the record's file; false when there is none to compare: the file
// could not be looked up, or the walk saw it with a single name (no other record can share
// its data). Either way it counts as data of its own.
bool IdentifyRecord(const TDImage& record, FileIdentity& identity);

// The device and inode of each record's file, looked up once. Records are keyed by address:
// Clear it whenever the records it saw may have been freed (a new scan, a project read).
class TFileIdentityCache {
public:
  // False when the file could not be looked up (it then counts as data of its own).
  bool Lookup(const TDImage& record, FileIdentity& identity);
  void Clear() { known_.clear(); }

private:
  struct Entry {
    bool known = false;
    FileIdentity identity;
  };
  std::unordered_map<const TDImage*, Entry> known_;
};

TCheckTotals CountCheckTotals(const TDFinder& finder, TFileIdentityCache& identities);
