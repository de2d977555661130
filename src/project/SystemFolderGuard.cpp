#include "project/SystemFolderGuard.h"

#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "engine/DFinder.h"
#include "engine/FindFile.h"
#include "platform/PathCodec.h"

namespace {

// The real path of a folder with its final '/', or the folder as written when it cannot be
// resolved (gone: the run will not find the file either).
std::u16string RealFolder(const std::u16string& folder) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(EncodePath(folder).c_str(), nullptr),
                                                         &std::free);
  if (!real) return folder;
  std::u16string path = DecodePath(real.get());
  if (path.empty() || path.back() != u'/') path += u'/';
  return path;
}

}  // namespace

std::vector<TDImage*> CheckedFilesInSystemFolders(const TDFinder& finder) {
  TFindFile walker;  // its protection test, with this user's folders
  std::unordered_map<std::u16string, bool> known;  // folder -> protected (records share folders)
  std::vector<TDImage*> found;
  for (const auto& group : finder.GroupList)
    for (TDImage* record : *group) {
      if (record->CheckState == csUnchecked) continue;
      const std::u16string& folder = record->Folder;
      auto it = known.find(folder);
      if (it == known.end()) {
        const bool hit = walker.IsProtectedFolder(folder) || walker.IsProtectedFolder(RealFolder(folder));
        it = known.emplace(folder, hit).first;
      }
      if (it->second) found.push_back(record);
    }
  return found;
}

TSystemFilesAside::TSystemFilesAside(TDFinder& finder, bool protect,
                                     const std::function<void(const TDImage&)>& report)
    : finder_(finder) {
  if (!protect) return;
  for (TDImage* record : CheckedFilesInSystemFolders(finder)) {
    aside_.emplace_back(record, record->CheckState);
    if (report) report(*record);
    record->CheckState = csUnchecked;
  }
}

TSystemFilesAside::~TSystemFilesAside() {
  if (aside_.empty()) return;
  // Only records still in the result get their state back (a run frees those it drops).
  const std::unordered_map<const TDImage*, std::uint8_t> states(aside_.begin(), aside_.end());
  for (const auto& group : finder_.GroupList)
    for (TDImage* record : *group)
      if (const auto it = states.find(record); it != states.end()) record->CheckState = it->second;
}
