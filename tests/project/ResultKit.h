/*
 * Builds a scan result in memory for tests. AddGroup makes one group and one record per spec; the
 * record points back at its group, the group holds plain pointers to its records, and the finder's
 * file list and group list own the records and the group.
 */
#pragma once
// Builds scan results by hand for the project tests.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/DFinder.h"

struct TFileSpec {
  std::u16string Path;
  std::int64_t Size = 1;
  std::uint8_t State = 0;
  float Similarity = 1.0f;
  std::uint64_t Created = 0, Modified = 0, Accessed = 0;
};

// Appends a group numbered `number` holding the given files.
inline TDGroup& AddGroup(TDFinder& finder, std::int32_t number, std::initializer_list<TFileSpec> files) {
  auto group = std::make_unique<TDGroup>();
  group->GroupNumber = number;
  for (const TFileSpec& f : files) {
    // With no slash, rfind gives npos, and npos + 1 wraps to 0, so the folder part is empty and
    // the whole path becomes the name.
    const auto slash = f.Path.rfind(u'/');
    auto record = std::make_unique<TDImage>(TSharedFolder(f.Path.substr(0, slash + 1)), false,
                                            f.Path.substr(slash + 1), f.Size, f.Created, f.Accessed,
                                            f.Modified);
    record->CheckState = f.State;
    record->Similarity = f.Similarity;
    record->Group = group.get();
    // The group keeps only a raw pointer; ownership moves to the finder on the next line, so the
    // record lives as long as the finder does.
    group->push_back(record.get());
    finder.FileList.push_back(std::move(record));
  }
  finder.GroupList.push_back(std::move(group));
  return *finder.GroupList.back();
}
