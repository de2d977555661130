#pragma once
// Lists folders ahead of the walk. The walker asks for folders in the order it will visit them
// (Request) and takes their listings in that same order (Take); with a thread, the listing
// (getdents and one statx per entry, most of a walk's time) runs on it while the walker turns
// the folders before into records. Without a thread, Take lists the folder itself. Either way
// the walker sees the same entries in the same order.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/DirList.h"

// Everything one folder's listing gave: its entries in directory order (the first Count of
// Entries; the rest are spare entries kept for their name buffers), the error that ended it
// (0, or the errno of opening or reading the folder), the entries statx failed on, and the
// folder's identity as opened.
struct TFolderListing {
  std::vector<TDirEntry> Entries;
  std::size_t Count = 0;
  int Error = 0;
  std::vector<std::pair<std::string, int>> Failed;
  std::uint64_t Device = 0, Inode = 0;
};

class TFolderLister {
public:
  // `threaded`: list on a thread of its own, ahead of Take.
  explicit TFolderLister(bool threaded);
  ~TFolderLister();
  TFolderLister(const TFolderLister&) = delete;
  TFolderLister& operator=(const TFolderLister&) = delete;

  // Queues a folder (ending with '/').
  void Request(std::u16string folder);
  // The listing of the oldest requested folder not taken yet (waits for it); valid until the
  // next Take. Take without a request outstanding is a fault.
  const TFolderListing& Take();

private:
  // Listings waiting to be taken hold at most this many entries (and at least one listing):
  // enough to keep the thread ahead, little memory.
  static constexpr std::size_t kMaxEntriesAhead = 8192;

  static void List(const std::u16string& folder, TDirReader& reader, TFolderListing& out);
  void Run();
  std::unique_ptr<TFolderListing> Spare();

  TDirReader reader_;                                // the thread's, or Take's without one
  std::deque<std::u16string> requests_;              // not listed yet
  std::deque<std::unique_ptr<TFolderListing>> ready_;  // listed, in request order
  std::vector<std::unique_ptr<TFolderListing>> spare_;  // taken ones, for reuse
  std::unique_ptr<TFolderListing> taken_;            // what the last Take returned
  std::size_t entriesAhead_ = 0;
  bool stopping_ = false;
  std::mutex lock_;
  std::condition_variable work_;   // a request came, room was made, or stopping
  std::condition_variable listed_;  // a listing is ready
  std::thread thread_;
};
