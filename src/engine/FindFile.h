#pragma once
// The directory walker (TFindFile): lists the files below the root folders breadth-first and
// hands each one to OnNewFileEvent, applying recursion, protection of system folders, the
// skipping of empty files and the scan filter on the way.
//
// On Linux: only regular files are reported (symbolic links to files, FIFOs, sockets and
// devices never: reading one could block or pair a file with itself); a folder is walked at
// most once per walk, known by (device, inode), which covers bind mounts and link loops; the
// pseudo filesystems (/proc, /sys, /dev, /run and any proc, sysfs, cgroup, debugfs, tracefs
// ... mount) are never walked, protection on or off.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/DImage.h"
#include "engine/FolderLister.h"
#include "platform/DirList.h"
#include "platform/KnownFolders.h"

class TFilter;

// Attribute options of the walk (Attributes) and their bits.
enum TAttrOption : std::uint32_t {
  ffReadOnly = 1u << 0,
  ffHidden = 1u << 1,
  ffSystem = 1u << 2,
  ffVolumeID = 1u << 3,
  ffDirectory = 1u << 4,
  ffArchive = 1u << 5,
};

// Raised for every folder before its files are listed; setting abort stops the walk.
using TNewPathEvent = std::function<void(const std::u16string& path, int filesCount, bool& abort)>;
// Raised for every reported file with its folder (ending with '/') and its entry.
using TNewFileEvent = std::function<void(const TSharedFolder& folder, const TDirEntry& entry)>;

// A list of folders without duplicates (compared exactly), sorted in the user's locale.
class TFolderSet {
public:
  void Add(const std::u16string& folder);
  void Clear() { items_.clear(); }
  const std::vector<std::u16string>& Items() const { return items_; }
  std::size_t size() const { return items_.size(); }
  bool Contains(const std::u16string& folder) const;

private:
  std::vector<std::u16string> items_;
};

class TFindFile {
public:
  TFindFile();

  bool Recurse = false;
  std::u16string Directory;               // single root, used when Folders is empty
  std::vector<std::u16string> Filters;    // "*.*" or "*.ext" entries
  std::vector<std::u16string> Folders;    // the roots
  std::vector<std::u16string> Files;      // filled only without OnNewFileEvent
  std::uint32_t Attributes = ffReadOnly | ffHidden | ffSystem | ffArchive;  // 39
  TNewPathEvent OnNewPath;
  TNewFileEvent OnNewFileEvent;

  bool Abort = false;
  bool ProtectSystemFolders = false;
  const TFilter* Filter = nullptr;  // applied when present and enabled; not owned
  bool SkipZeroFiles = false;
  bool FollowFolderLinks = true;  // false: links to folders below the roots are not walked
  // Threads that list the folders of a tree ahead of the walk (the same files in the same
  // order; for more than one processor). 0: each folder is listed when its turn comes.
  int ListThreads = 0;
  TFolderSet SkippedSystemFolders;
  TFolderSet SkippedFilterFolders;
  // What the last walk could not read, in walk order: folders that could not be listed, and
  // files that could not be examined or whose path is longer than the system allows (these
  // are not reported: nothing could open them by their path).
  std::vector<TSkippedPath> UnreadableFolders;
  std::vector<TSkippedPath> UnreadableFiles;
  // The folders of SkippedSystemFolders that lie on a pseudo filesystem (/proc, /sys, ...):
  // never walked, with protection on or off.
  TFolderSet SkippedPseudoFolders;
  std::uint32_t AttributeMask = 0;

  // Sets Filters to the given masks (sorted, duplicates dropped).
  void SetFilters(std::vector<std::u16string> masks);
  void Execute();
  // Lists and reports the files of one folder, without subfolders.
  void ScanFolder(const std::u16string& folder);
  // Walks one root and everything below it, breadth-first.
  void ScanTree(const std::u16string& root);
  bool IsProtectedFolder(const std::u16string& folder);
  bool IsUnderRoot(const std::u16string& path) const;

  // The well-known folders the protection test uses (captured at creation; tests may set).
  TSystemFolders SystemFolders;

private:
  struct TFolderId {
    std::uint64_t device, inode;
    bool operator==(const TFolderId& o) const { return device == o.device && inode == o.inode; }
  };
  struct TFolderIdHash {
    std::size_t operator()(const TFolderId& id) const {
      return std::hash<std::uint64_t>()(id.device * 0x9E3779B97F4A7C15ull ^ id.inode);
    }
  };
  // Goes through folder d's listing once: queues its subfolders (when queue is given) and
  // reports its files.
  void ListFolder(const std::u16string& d, const TFolderListing& listing,
                  std::vector<std::u16string>* queue);
  void ReportEntries(const TSharedFolder& d, bool allFiles, bool onDesktop);
  bool TakeSubfolder(const std::u16string& parent, const TDirEntry& entry, std::u16string& path);
  bool IsPseudoFileSystem(const std::u16string& folder, std::uint64_t device);
  bool FirstVisit(std::uint64_t device, std::uint64_t inode);
  void ReportFile(const TSharedFolder& d, const TDirEntry& entry);
  void SkipPseudoFolder(const std::u16string& folder);
  // True (and the file recorded as unreadable) when folder + name is too long a path.
  bool PathTooLong(const std::u16string& d, std::size_t folderBytes, const std::u16string& name);

  std::vector<const TDirEntry*> files_;  // the files of the folder being listed (reused)
  std::size_t fileCount_ = 0;
  std::unordered_set<TFolderId, TFolderIdHash> visited_;
  std::unordered_map<std::uint64_t, bool> pseudoDevices_;
};

// The final path of a folder link (with a trailing '/'): the path unchanged when it is not a
// symbolic link, empty when it cannot be read or resolved.
std::u16string ResolveFolderLink(const std::u16string& path);
// Prepares the root list of a scan: links resolved, duplicates and roots inside other roots
// removed (see the walker); what remains is walked in list order.
void PrepareRoots(std::vector<std::u16string>& list);
