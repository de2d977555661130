#pragma once
// The made-up result of the project benchmarks: groups of two and three files spread over a
// few thousand folders, with names of ordinary length and some non-ASCII letters.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/DFinder.h"
#include "platform/PathCodec.h"

inline void FillResult(TDFinder& finder, std::size_t files) {
  std::vector<TSharedFolder> folders;
  for (int i = 0; i < 4000; ++i)
    folders.emplace_back(u"/home/user/Pictures/Holiday " + DecodePath(std::to_string(2000 + i % 25)) +
                         u"/\u00c9t\u00e9 album " + DecodePath(std::to_string(i)) + u"/");
  std::size_t made = 0;
  std::int32_t number = 0;
  while (made < files) {
    auto group = std::make_unique<TDGroup>();
    group->GroupNumber = ++number;
    const std::size_t size = (number % 3 == 0) ? 3 : 2;
    for (std::size_t k = 0; k < size && made < files; ++k, ++made) {
      auto record = std::make_unique<TDImage>(
          folders[(made * 7919) % folders.size()], false,
          u"IMG_" + DecodePath(std::to_string(100000 + made)) + u".jpg", 1000000 + number,
          132000000000000000ULL + made, 132100000000000000ULL + made, 132200000000000000ULL + made);
      record->CheckState = k == 0 ? 0 : 1;
      record->Similarity = k == 0 ? 1.0f : 0.97f;
      record->Group = group.get();
      group->push_back(record.get());
      finder.FileList.push_back(std::move(record));
    }
    finder.GroupList.push_back(std::move(group));
  }
  finder.FolderList.push_back({u"/home/user/Pictures/", 0});
}
