/*
 * Holds the list operations and queries on a scan's results, and the pause that scan loops check.
 * AddPair is the only code here that creates groups: it adds them to GroupList and points records
 * at them, and the queries read GroupList or FileList. SetPaused changes the pause flag and wakes
 * waiters. WaitWhilePaused parks scan threads and counts them in heldByPause_.
 */
#include "engine/DFinder.h"

#include <algorithm>

#include "platform/TextCompare.h"

void TDFinder::Clear(bool keepFolders) {
  if (!keepFolders) FolderList.clear();
  GroupList.clear();
  FileList.clear();
  UnreadableFiles.clear();
}

void TDFinder::RemoveFile(TDImage* record) {
  if (!record) return;
  const auto it = std::find_if(FileList.begin(), FileList.end(),
                               [record](const auto& p) { return p.get() == record; });
  if (it != FileList.end()) FileList.erase(it);
  FileCount.fetch_sub(1, std::memory_order_relaxed);
}

void TDFinder::AddPair(TDImage* a, TDImage* b, float s) {
  // When only one record is grouped, the other joins that group with similarity s, and the grouped
  // record keeps its own Similarity.
  if (b->Group && !a->Group) {
    a->Similarity = s;
    b->Group->push_back(a);
    a->Group = b->Group;
  } else if (a->Group && !b->Group) {
    b->Similarity = s;
    a->Group->push_back(b);
    b->Group = a->Group;
  } else if (!a->Group && !b->Group) {
    // Everything that can fail to allocate comes before the records point at the group.
    auto group = std::make_unique<TDGroup>();
    group->reserve(2);
    // Reserving first means the push_back below cannot throw, so a new group is either fully in
    // GroupList or never exists.
    GroupList.reserve(GroupList.size() + 1);
    TDGroup* added = group.get();
    GroupList.push_back(std::move(group));
    // Numbers start at 1, because size() is read after the push: the first group gets GroupNumber
    // 1.
    added->GroupNumber = static_cast<std::int32_t>(GroupList.size());
    a->Similarity = 1.0f;
    b->Similarity = s;
    added->push_back(a);
    added->push_back(b);
    a->Group = b->Group = added;
  }
  // Both in groups: nothing changes, groups are never merged.
}

bool TDFinder::AnyUserChecked() const {
  return std::any_of(FileList.begin(), FileList.end(),
                     [](const auto& r) { return r->CheckState == csUserChecked; });
}

std::int64_t TDFinder::GroupedFileCount() const {
  std::int64_t n = 0;
  for (const auto& g : GroupList) n += static_cast<std::int64_t>(g->size());
  return n;
}

void TDFinder::CheckedTotals(std::int64_t& checkedBytes, std::int64_t& checkedCount,
                             std::int64_t& totalBytes, std::int64_t& totalCount) const {
  checkedBytes = checkedCount = totalBytes = totalCount = 0;
  for (const auto& g : GroupList) {
    for (const TDImage* r : *g) {
      ++totalCount;
      totalBytes += r->Size;
      // Any state other than csUnchecked counts as checked, not only csUserChecked.
      if (r->CheckState != csUnchecked) {
        ++checkedCount;
        checkedBytes += r->Size;
      }
    }
  }
}

bool TDFinder::IsInFlaggedFolder(const std::u16string& path, int bit) const {
  // Bits outside 0..31 would shift past the 32-bit flag word, so they match no folder.
  if (bit < 0 || bit > 31) return false;
  for (const auto& f : FolderList)
    if ((f.Flags >> bit) & 1u && StartsPath(f.Folder, path)) return true;
  return false;
}

std::u16string TDFinder::FullyCheckedGroups() const {
  std::u16string out;
  for (const auto& g : GroupList) {
    if (g->empty()) continue;
    const bool all = std::all_of(g->begin(), g->end(),
                                 [](const TDImage* r) { return r->CheckState != csUnchecked; });
    if (!all) continue;
    if (!out.empty()) out += u',';
    // to_string gives ASCII digits, so widening each char is enough: fully checked groups 3 and 7
    // give u"3,7".
    for (char c : std::to_string(g->GroupNumber)) out += static_cast<char16_t>(c);
  }
  return out;
}

void TDFinder::WaitWhilePaused(const std::stop_token& stop) {
  if (!paused_.load(std::memory_order_relaxed)) return;
  std::unique_lock<std::mutex> guard(pauseLock_);
  // The count rises before blocking, so HeldByPause includes threads that are about to wait.
  heldByPause_.fetch_add(1, std::memory_order_release);
  // Returns once unpaused, or at once when a stop is (or gets) requested on the token.
  pauseWake_.wait(guard, stop, [this] { return !paused_.load(std::memory_order_relaxed); });
  heldByPause_.fetch_sub(1, std::memory_order_release);
}

void TDFinder::SetPaused(bool paused) {
  {
    // The store happens under the lock, so a waiter between its predicate check and blocking
    // cannot miss the change.
    std::lock_guard<std::mutex> guard(pauseLock_);
    paused_.store(paused, std::memory_order_relaxed);
  }
  pauseWake_.notify_all();
}
