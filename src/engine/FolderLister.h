#pragma once
// Lists folders ahead of the walk. The walker asks for folders in the order it will visit them
// (Request) and takes their listings in that same order (Take); with threads, the listing
// (getdents and one statx per entry, most of a walk's time) runs on them while the walker turns
// the folders before into records. Without threads, Take lists the folder itself. Either way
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
  // `threads`: how many threads list ahead of Take (0: Take lists).
  explicit TFolderLister(int threads);
  ~TFolderLister();
  TFolderLister(const TFolderLister&) = delete;
  TFolderLister& operator=(const TFolderLister&) = delete;

  // Queues a folder (ending with '/').
  void Request(std::u16string folder);
  // The listing of the oldest requested folder not taken yet (waits for it); valid until the
  // next Take. Take without a request outstanding is a fault.
  const TFolderListing& Take();

private:
  // Listings waiting to be taken hold at most this many entries (the one Take waits for is
  // always listed): enough to keep the threads ahead, little memory.
  static constexpr std::size_t kMaxEntriesAhead = 2048;
  struct TRequest {
    std::uint64_t Turn;  // its place in the order of Request
    std::u16string Folder;
  };

  static void List(const std::u16string& folder, TDirReader& reader, TFolderListing& out);
  void Run();
  std::unique_ptr<TFolderListing> Spare();

  std::deque<TRequest> requests_;                        // not being listed yet
  // The listings of the turns from firstTurn_ on, null until listed.
  std::deque<std::unique_ptr<TFolderListing>> turns_;
  std::uint64_t firstTurn_ = 0;
  std::uint64_t nextTurn_ = 0;
  std::vector<std::unique_ptr<TFolderListing>> spare_;  // taken ones, for reuse
  std::unique_ptr<TFolderListing> taken_;               // what the last Take returned
  std::size_t entriesAhead_ = 0;
  bool stopping_ = false;
  std::mutex lock_;
  std::condition_variable work_;    // a request came, room was made, or stopping
  std::condition_variable listed_;  // a listing is ready
  TDirReader reader_;               // Take's, without threads
  std::vector<std::thread> threads_;
};
