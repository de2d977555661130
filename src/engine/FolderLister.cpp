/*
 * Lists folders in the order they were requested and hands them back in that same order. Request
 * queues a folder with a turn number and an empty slot in turns_. Worker threads (Run) fill slots
 * through List. Take waits for the oldest slot, or, with no threads, lists the folder itself.
 * Taken listings go back to spare_ for reuse. lock_ guards all shared queues and counters.
 */
#include "engine/FolderLister.h"

TFolderLister::TFolderLister(int threads) {
  for (int t = 0; t < threads; ++t) threads_.emplace_back(&TFolderLister::Run, this);
}

TFolderLister::~TFolderLister() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Set under the lock so a thread between its predicate check and its wait cannot miss it.
    stopping_ = true;
  }
  work_.notify_all();
  for (auto& t : threads_) t.join();
}

void TFolderLister::Request(std::u16string folder) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back({nextTurn_++, std::move(folder)});
    // One null slot per request, so turn T's listing sits at turns_[T - firstTurn_].
    turns_.emplace_back();
  }
  work_.notify_one();
}

std::unique_ptr<TFolderListing> TFolderLister::Spare() {
  if (spare_.empty()) return std::make_unique<TFolderListing>();
  auto listing = std::move(spare_.back());
  spare_.pop_back();
  return listing;
}

const TFolderListing& TFolderLister::Take() {
  if (threads_.empty()) {
    // The previous listing is recycled only now, because a Take result stays valid until the next
    // Take.
    if (taken_) spare_.push_back(std::move(taken_));
    taken_ = Spare();
    List(requests_.front().Folder, reader_, *taken_);
    requests_.pop_front();
    turns_.pop_front();
    ++firstTurn_;
    return *taken_;
  }
  {
    std::unique_lock<std::mutex> guard(lock_);
    if (taken_) spare_.push_back(std::move(taken_));
    // Waits for the front slot specifically, so a later turn listed first is held back and request
    // order is kept.
    listed_.wait(guard, [this] { return turns_.front() != nullptr; });
    taken_ = std::move(turns_.front());
    turns_.pop_front();
    ++firstTurn_;
    entriesAhead_ -= taken_->Count;
  }
  // Room was made, and the next turn may be the one a thread waits to list.
  work_.notify_all();
  return *taken_;
}

void TFolderLister::Run() {
  TDirReader reader;
  for (;;) {
    TRequest request;
    std::unique_ptr<TFolderListing> out;
    {
      std::unique_lock<std::mutex> guard(lock_);
      // The turn Take waits for is always listed; the others only while there is room.
      work_.wait(guard, [this] {
        // The front turn is always allowed even when entriesAhead_ has reached kMaxEntriesAhead.
        // Otherwise Take would wait forever on a turn no thread may list.
        return stopping_ || (!requests_.empty() &&
                             (requests_.front().Turn == firstTurn_ || entriesAhead_ < kMaxEntriesAhead));
      });
      if (stopping_) return;
      request = std::move(requests_.front());
      requests_.pop_front();
      out = Spare();
    }
    // Listed outside the lock, so other threads and Take proceed meanwhile.
    List(request.Folder, reader, *out);
    {
      std::lock_guard<std::mutex> guard(lock_);
      entriesAhead_ += out->Count;
      turns_[request.Turn - firstTurn_] = std::move(out);
    }
    listed_.notify_one();
  }
}

void TFolderLister::List(const std::u16string& folder, TDirReader& reader, TFolderListing& out) {
  out.Count = 0;
  out.Failed.clear();
  out.Error = reader.Open(folder);
  out.Device = reader.FolderDevice();
  out.Inode = reader.FolderInode();
  if (out.Error != 0) return;
  for (;;) {
    // Entries beyond Count are reused with their buffers; one is added only when every slot is
    // filled.
    if (out.Count == out.Entries.size()) out.Entries.emplace_back();
    if (!reader.Next(out.Entries[out.Count])) break;
    ++out.Count;
  }
  out.Error = reader.Error();
  out.Failed = reader.Failed();
  reader.Close();
}
