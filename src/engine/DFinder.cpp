#include "engine/DFinder.h"

#include <algorithm>

#include "engine/Log.h"
#include "platform/TextCompare.h"

std::atomic<bool> StopRequested{false};


TDFinder::TDFinder() { SizeBuckets.reserve(1000); }

TDFinder::~TDFinder() = default;

void TDFinder::Clear(bool keepFolders) {
  if (!keepFolders) FolderList.clear();
  GroupList.clear();
  FileList.clear();
  SortGroupIndex = -1;
  SizeBuckets = {};
  SizeBuckets.reserve(1000);
  SelfScanZones.clear();
  UnreadableFiles.clear();
}

void TDFinder::RemoveFile(TDImage* record) {
  if (!record) return;
  const auto bucket = SizeBuckets.find(record->Size);
  if (bucket != SizeBuckets.end()) {
    auto& list = bucket->second;
    list.erase(std::remove(list.begin(), list.end(), record), list.end());
  }
  const auto it = std::find_if(FileList.begin(), FileList.end(),
                               [record](const auto& p) { return p.get() == record; });
  if (it != FileList.end()) FileList.erase(it);
  FileCount.fetch_sub(1, std::memory_order_relaxed);
}

void TDFinder::AddPair(TDImage* a, TDImage* b, float s, bool takeLock) {
  std::unique_lock<std::mutex> guard(Lock, std::defer_lock);
  if (takeLock) guard.lock();
  if (b->Group && !a->Group) {
    a->Similarity = s;
    b->Group->push_back(a);
    a->Group = b->Group;
  } else if (a->Group && !b->Group) {
    b->Similarity = s;
    a->Group->push_back(b);
    b->Group = a->Group;
  } else if (!a->Group && !b->Group) {
    auto group = std::make_unique<TDGroup>();
    a->Similarity = 1.0f;
    b->Similarity = s;
    group->push_back(a);
    group->push_back(b);
    a->Group = b->Group = group.get();
    GroupList.push_back(std::move(group));
    GroupList.back()->GroupNumber = static_cast<std::int32_t>(GroupList.size());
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
      if (r->CheckState != csUnchecked) {
        ++checkedCount;
        checkedBytes += r->Size;
      }
    }
  }
}

bool TDFinder::IsInFlaggedFolder(const std::u16string& path, int bit) const {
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
    for (char c : std::to_string(g->GroupNumber)) out += static_cast<char16_t>(c);
  }
  return out;
}

bool TDFinder::StopPending() {
  if (paused_.load(std::memory_order_relaxed)) {
    std::unique_lock<std::mutex> guard(pauseLock_);
    pauseWake_.wait(guard, [this] {
      return !paused_.load(std::memory_order_relaxed) || StopRequested.load(std::memory_order_relaxed);
    });
  }
  return StopRequested.load(std::memory_order_relaxed);
}

bool TDFinder::CheckStop() {
  if (StopPending()) {
    terminated_.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void TDFinder::SetPaused(bool paused) {
  {
    std::lock_guard<std::mutex> guard(pauseLock_);
    paused_.store(paused, std::memory_order_relaxed);
  }
  pauseWake_.notify_all();
}

void TDFinder::SetPassProgress(std::size_t i, std::size_t n) {
  // Trunc(100 * i / n - 2), computed in double precision.
  const double v = n ? 100.0 * static_cast<double>(i) / static_cast<double>(n) - 2.0 : -2.0;
  Progress.store(static_cast<std::int32_t>(v), std::memory_order_relaxed);
}

void TDFinder::ScanLogLine(const std::u16string& text) {
  if (Options.EnableLog && log_) log_->WriteEntry(0, text);
}
