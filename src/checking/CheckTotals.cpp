/*
 * Counts the totals of the result groups, each file's data once per group. CountCheckTotals asks
 * the cache for every record's device and inode. It sorts the group's names so that names of one
 * file sit next to each other, then counts each run of equal identity once.
 */
#include "checking/CheckTotals.h"

#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "platform/PathCodec.h"

#include <algorithm>
#include <tuple>
#include <vector>

bool IdentifyRecord(const TDImage& record, FileIdentity& identity) {
  return !record.SingleLink && IdentifyFile(EncodePath(record.GetFullName()), identity).Code == 0;
}

bool TFileIdentityCache::Lookup(const TDImage& record, FileIdentity& identity) {
  // try_emplace adds an entry only the first time a record address is seen, so IdentifyRecord runs
  // once per record; later calls reuse the stored answer, a failure included.
  auto [it, added] = known_.try_emplace(&record);
  if (added) it->second.known = IdentifyRecord(record, it->second.identity);
  identity = it->second.identity;
  return it->second.known;
}

TCheckTotals CountCheckTotals(const TDFinder& finder, TFileIdentityCache& identities) {
  struct Name {
    std::uint64_t device, inode;
    std::int64_t size;
    bool checked;
  };
  TCheckTotals t;
  std::vector<Name> names;
  for (const auto& g : finder.GroupList) {
    if (!g) continue;
    names.clear();
    std::uint64_t unknown = 0;
    for (const TDImage* f : *g) {
      FileIdentity id;
      // A file that cannot be looked up is data of its own (device 0 is never a real one).
      const bool known = identities.Lookup(*f, id);
      // Unknown names get inodes 1, 2, ... from a per-group counter, so no two of them ever fall
      // into one run.
      names.push_back({known ? id.device : 0, known ? id.inode : ++unknown, f->Size,
                       f->CheckState != csUnchecked});
    }
    std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) {
      return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    });
    for (std::size_t i = 0; i < names.size();) {
      std::size_t end = i;
      bool anyChecked = false, anyKept = false;
      // A checked and an unchecked name of one 10-byte file give 1 file, 10 bytes, 1 checked file
      // and 0 checked bytes.
      for (; end < names.size() && names[end].device == names[i].device && names[end].inode == names[i].inode; ++end)
        (names[end].checked ? anyChecked : anyKept) = true;
      ++t.Files;
      // The size comes from the run's first name after sorting.
      t.Bytes += names[i].size;
      if (anyChecked) {
        ++t.CheckedFiles;
        if (!anyKept) t.CheckedBytes += names[i].size;
      }
      i = end;
    }
  }
  return t;
}
