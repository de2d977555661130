#include "engine/FindFile.h"

#include <linux/magic.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>

#include "engine/Filter.h"
#include "platform/PathCodec.h"
#include "platform/TextCompare.h"

namespace {

// Folder prefixes compare exactly: /x/Photos/ does not hold /x/photos/sub/.
bool StartsText(const std::u16string& prefix, const std::u16string& text) {
  return StartsPath(prefix, text);
}

std::u16string WithDelim(std::u16string folder) {
  if (folder.empty() || folder.back() != PathDelim) folder += PathDelim;
  return folder;
}

// Filesystems that are views of the kernel, never the user's files.
bool IsPseudoMagic(unsigned long magic) {
  switch (magic) {
    case PROC_SUPER_MAGIC: case SYSFS_MAGIC: case CGROUP_SUPER_MAGIC: case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC: case TRACEFS_MAGIC: case SECURITYFS_MAGIC: case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC: case DEVPTS_SUPER_MAGIC: case 0x62656570 /* configfs */:
    case 0x65735543 /* fusectl */: case 0x19800202 /* mqueue */: case 0x42494e4d /* binfmt_misc */:
    case EFIVARFS_MAGIC: case 0x6e736673 /* nsfs */:
      return true;
    default:
      return false;
  }
}

// Folders that are never walked, whatever the filesystem reports.
bool IsPseudoPath(const std::u16string& folder) {
  static const char16_t* const roots[] = {u"/proc/", u"/sys/", u"/dev/", u"/run/"};
  for (const char16_t* r : roots)
    if (folder.compare(0, std::char_traits<char16_t>::length(r), r) == 0) return true;
  return false;
}

}  // namespace

// --- TFolderSet ----------------------------------------------------------------------------

namespace {

// Sorted in the user's locale; folders that differ only in case are different folders.
bool FolderLess(const std::u16string& a, const std::u16string& b) {
  const int c = CompareTextLocale(a, b);
  return c != 0 ? c < 0 : a < b;
}

}  // namespace

void TFolderSet::Add(const std::u16string& folder) {
  const auto it = std::lower_bound(items_.begin(), items_.end(), folder, FolderLess);
  if (it != items_.end() && *it == folder) return;
  items_.insert(it, folder);
}

bool TFolderSet::Contains(const std::u16string& folder) const {
  return std::binary_search(items_.begin(), items_.end(), folder, FolderLess);
}

// --- TFindFile ------------------------------------------------------------------------------

TFindFile::TFindFile() : SystemFolders(GetSystemFolders()) {}

void TFindFile::SetFilters(std::vector<std::u16string> masks) {
  std::sort(masks.begin(), masks.end(), [](const std::u16string& a, const std::u16string& b) {
    return CompareTextLocale(a, b) < 0;
  });
  masks.erase(std::unique(masks.begin(), masks.end(),
                          [](const std::u16string& a, const std::u16string& b) {
                            return CompareTextLocale(a, b) == 0;
                          }),
              masks.end());
  Filters = std::move(masks);
}

void TFindFile::Execute() {
  AttributeMask = 0;
  if (Attributes & ffReadOnly) AttributeMask |= faReadOnly;
  if (Attributes & ffHidden) AttributeMask |= faHidden;
  if (Attributes & ffSystem) AttributeMask |= faSystem;
  if (Attributes & ffDirectory) AttributeMask |= faDirectory;
  if (Attributes & ffArchive) AttributeMask |= faArchive;
  SkippedSystemFolders.Clear();
  SkippedFilterFolders.Clear();
  SkippedPseudoFolders.Clear();
  UnreadableFolders.clear();
  UnreadableFiles.clear();
  Files.clear();
  visited_.clear();
  pseudoDevices_.clear();

  std::vector<std::u16string> roots = Folders;
  if (roots.empty() && !Directory.empty()) roots.push_back(Directory);
  for (const auto& root : roots) {
    if (Recurse)
      ScanTree(root);
    else
      ScanFolder(root);
  }
  // The folders seen are of no use after the walk (one entry a folder of the tree).
  visited_ = {};
}

bool TFindFile::FirstVisit(std::uint64_t device, std::uint64_t inode) {
  return visited_.insert(TFolderId{device, inode}).second;
}

bool TFindFile::IsPseudoFileSystem(const std::u16string& folder, std::uint64_t device) {
  if (IsPseudoPath(folder)) return true;
  const auto known = pseudoDevices_.find(device);
  if (known != pseudoDevices_.end()) return known->second;
  struct statfs fs {};
  const std::string bytes = EncodePath(folder);
  const bool pseudo = ::statfs(bytes.c_str(), &fs) == 0 &&
                      IsPseudoMagic(static_cast<unsigned long>(fs.f_type));
  pseudoDevices_.emplace(device, pseudo);
  return pseudo;
}

void TFindFile::ScanFolder(const std::u16string& folder) {
  const std::u16string d = WithDelim(folder);
  TDirEntry self;
  if (StatPath(d, self, true) != 0 || self.Type != TFileType::Directory) {
    // Not a folder (or gone): nothing to list, but the folder is announced like any other.
    if (ProtectSystemFolders && IsProtectedFolder(d)) return;
    if (OnNewPath) OnNewPath(d, static_cast<int>(fileCount_), Abort);
    return;
  }
  if (IsPseudoFileSystem(d, self.Device)) {
    SkipPseudoFolder(d);
    return;
  }
  if (!FirstVisit(self.Device, self.Inode)) return;
  TFolderLister lister(0);
  lister.Request(d);
  ListFolder(d, lister.Take(), nullptr);
}

void TFindFile::ScanTree(const std::u16string& root) {
  const std::u16string d = WithDelim(root);
  if (ProtectSystemFolders && IsProtectedFolder(d)) return;
  TDirEntry self;
  if (StatPath(d, self, true) != 0 || self.Type != TFileType::Directory) return;
  if (IsPseudoFileSystem(d, self.Device)) {
    SkipPseudoFolder(d);
    return;
  }
  if (!FirstVisit(self.Device, self.Inode)) return;

  // Every queued folder is requested from the lister as it is queued, so the lister lists
  // them in the order they are gone through.
  TFolderLister lister(ListThreads);
  std::deque<std::u16string> queue;
  queue.push_back(d);
  lister.Request(d);
  std::vector<std::u16string> found;
  while (!queue.empty()) {
    found.clear();
    ListFolder(queue.front(), lister.Take(), &found);
    for (auto& sub : found) {
      lister.Request(sub);
      queue.push_back(std::move(sub));
    }
    queue.pop_front();
    if (Abort) break;
  }
}

bool TFindFile::TakeSubfolder(const std::u16string& parent, const TDirEntry& entry,
                              std::u16string& path) {
  path = parent + entry.Name;
  std::uint64_t inode = entry.Inode;
  std::uint64_t device = entry.Device;
  if (entry.Type == TFileType::Symlink) {
    if (!FollowFolderLinks) return false;
    // A link: left out when it points to one of its own parents, or into the folder being
    // listed (walked anyway), or inside one of the roots.
    const std::u16string r = ResolveFolderLink(path);
    if (r.empty() || StartsText(r, path + PathDelim) || StartsText(parent, r) || IsUnderRoot(r))
      return false;
    TDirEntry target;
    if (StatPath(path, target, true) != 0 || target.Type != TFileType::Directory) return false;
    device = target.Device;
    inode = target.Inode;
  } else if (entry.Type != TFileType::Directory) {
    return false;
  }
  path += PathDelim;
  if (IsPseudoFileSystem(path, device)) {
    SkipPseudoFolder(path);
    return false;
  }
  return FirstVisit(device, inode);
}

void TFindFile::SkipPseudoFolder(const std::u16string& folder) {
  SkippedSystemFolders.Add(folder);
  SkippedPseudoFolders.Add(folder);
}

bool TFindFile::PathTooLong(const std::u16string& d, std::size_t folderBytes,
                            const std::u16string& name) {
  // A UTF-16 unit takes at most 3 bytes: most names need no exact count.
  if (folderBytes + 3 * name.size() < PATH_MAX) return false;
  if (folderBytes + EncodePath(name).size() < PATH_MAX) return false;
  UnreadableFiles.push_back({d + name, ENAMETOOLONG});
  return true;
}

void TFindFile::ListFolder(const std::u16string& d, const TFolderListing& listing,
                           std::vector<std::u16string>* queue) {
  fileCount_ = Files.size();
  files_.clear();
  for (std::size_t i = 0; i < listing.Count; ++i) {
    const TDirEntry& e = listing.Entries[i];
    if (e.Attributes & faDirectory) {
      if (queue) {
        std::u16string sub;
        if (TakeSubfolder(d, e, sub)) queue->push_back(std::move(sub));
      }
      continue;
    }
    // Only regular files: links to files, FIFOs, sockets and devices are never reported.
    if (e.Type != TFileType::Regular) continue;
    if ((e.Attributes & (faHidden | faSystem | faDirectory)) & ~AttributeMask) continue;
    files_.push_back(&e);
  }
  const int listError = listing.Error;

  if (ProtectSystemFolders && IsProtectedFolder(d)) return;
  // A folder that vanished since it was found is not an unreadable one.
  if (listError != 0 && listError != ENOENT) UnreadableFolders.push_back({d, listError});
  for (const auto& [name, err] : listing.Failed) UnreadableFiles.push_back({d + DecodePath(name), err});
  if (OnNewPath) OnNewPath(d, static_cast<int>(Files.size()), Abort);
  if (Abort) return;
  if (Filters.empty() || files_.empty()) return;

  bool allFiles = false;
  for (const auto& f : Filters)
    if (f == u"*.*") allFiles = true;
  const bool onDesktop = allFiles && StartsText(SystemFolders.Desktop, d);
  const bool filterOn = Filter && Filter->Enabled;
  // The folder's identity as listed: the file operations check it again before acting.
  const TSharedFolder folder(d, listing.Device, listing.Inode);
  const std::size_t folderBytes = EncodePath(d).size();
  for (const TDirEntry* entry : files_) {
    const TDirEntry& e = *entry;
    if (!allFiles) {
      const std::u16string mask = u"*" + ExtractExtensionLower(e.Name);
      const bool listed = std::any_of(Filters.begin(), Filters.end(), [&](const std::u16string& f) {
        return CompareTextLocale(f, mask) == 0;
      });
      if (!listed) continue;
    }
    if (SkipZeroFiles && e.Size == 0) continue;
    // Launchers on the desktop are the desktop's shortcuts, not the user's files.
    if (onDesktop && SameTextAscii(ExtractExtensionLower(e.Name), u".desktop")) continue;
    if (PathTooLong(d, folderBytes, e.Name)) continue;
    if (filterOn) {
      const bool m = Filter->Matches(d, e);
      if ((Filter->Mode == 0 && !m) || (Filter->Mode == 1 && m)) ReportFile(folder, e);
      if (m)
        for (const auto& f : Filter->Folders)
          if (StartsText(f, d)) SkippedFilterFolders.Add(d);
      continue;
    }
    ReportFile(folder, e);
  }
}

void TFindFile::ReportFile(const TSharedFolder& d, const TDirEntry& entry) {
  if (OnNewFileEvent)
    OnNewFileEvent(d, entry);
  else
    Files.push_back(d.str() + entry.Name);
}

bool TFindFile::IsProtectedFolder(const std::u16string& d) {
  const auto& f = SystemFolders;
  bool hit = (StartsText(f.Profiles, d) && !StartsText(f.Profile, d)) ||
             StartsText(f.ProgramFiles, d) || StartsText(f.CommonAppData, d);
  for (const auto& p : f.AppDataParents) hit = hit || StartsText(p, d);
  for (const auto& p : f.SystemRoots) hit = hit || StartsText(p, d);
  if (hit) SkippedSystemFolders.Add(d);
  return hit;
}

bool TFindFile::IsUnderRoot(const std::u16string& path) const {
  return std::any_of(Folders.begin(), Folders.end(),
                     [&](const std::u16string& root) { return StartsText(root, path); });
}

// --- roots and links ------------------------------------------------------------------------

std::u16string ResolveFolderLink(const std::u16string& path) {
  std::u16string stripped = path;
  while (stripped.size() > 1 && stripped.back() == PathDelim) stripped.pop_back();
  TDirEntry e;
  if (StatPath(stripped, e, false) != 0) return {};
  if (e.Type != TFileType::Symlink) return path;
  const std::string bytes = EncodePath(stripped);
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(bytes.c_str(), nullptr), &std::free);
  if (!real) return {};
  return WithDelim(DecodePath(real.get()));
}

void PrepareRoots(std::vector<std::u16string>& list) {
  // An entry that cannot be resolved becomes empty. An empty entry would be a prefix of
  // every other root and silently drop them all, so it is dropped at once instead (it is
  // never a folder to walk anyway).
  for (std::size_t i = list.size(); i-- > 0;) {
    const std::u16string r = ResolveFolderLink(list[i]);
    if (SamePath(r, list[i])) continue;
    if (r.empty()) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    const bool present = std::any_of(list.begin(), list.end(), [&](const std::u16string& s) {
      return SamePath(s, r);
    });
    if (present)
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    else
      list[i] = r;
  }
  for (std::size_t i = list.size(); i-- > 0;) {
    for (std::size_t j = 0; j < list.size(); ++j) {
      if (j != i && StartsText(list[j], list[i])) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
}
