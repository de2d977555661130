#include "engine/FolderLister.h"

TFolderLister::TFolderLister(bool threaded) {
  if (threaded) thread_ = std::thread(&TFolderLister::Run, this);
}

TFolderLister::~TFolderLister() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  work_.notify_all();
  thread_.join();
}

void TFolderLister::Request(std::u16string folder) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(std::move(folder));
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
  if (!thread_.joinable()) {
    if (taken_) spare_.push_back(std::move(taken_));
    taken_ = Spare();
    List(requests_.front(), reader_, *taken_);
    requests_.pop_front();
    return *taken_;
  }
  {
    std::unique_lock<std::mutex> guard(lock_);
    if (taken_) spare_.push_back(std::move(taken_));
    listed_.wait(guard, [this] { return !ready_.empty(); });
    taken_ = std::move(ready_.front());
    ready_.pop_front();
    entriesAhead_ -= taken_->Count;
  }
  work_.notify_one();
  return *taken_;
}

void TFolderLister::Run() {
  for (;;) {
    std::u16string folder;
    std::unique_ptr<TFolderListing> out;
    {
      std::unique_lock<std::mutex> guard(lock_);
      work_.wait(guard, [this] {
        return stopping_ || (!requests_.empty() && (ready_.empty() || entriesAhead_ < kMaxEntriesAhead));
      });
      if (stopping_) return;
      folder = std::move(requests_.front());
      requests_.pop_front();
      out = Spare();
    }
    List(folder, reader_, *out);
    {
      std::lock_guard<std::mutex> guard(lock_);
      entriesAhead_ += out->Count;
      ready_.push_back(std::move(out));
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
    if (out.Count == out.Entries.size()) out.Entries.emplace_back();
    if (!reader.Next(out.Entries[out.Count])) break;
    ++out.Count;
  }
  out.Error = reader.Error();
  out.Failed = reader.Failed();
  reader.Close();
}
