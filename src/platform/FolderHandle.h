#pragma once
// Acting on files through an open folder instead of by path: the folder is opened once
// (without following a link in its last step) and every look-up, rename, link and unlink
// happens relative to it, so a folder swapped for a link after it was checked cannot redirect
// the action. Paths are native byte strings; every failure is an errno value (0 = success).
#include <cstdint>
#include <string>

#include "platform/FileDescriptor.h"

// What fstatat says of one name (a symbolic link itself, never its target).
struct TFileState {
  bool regular = false;
  std::uint64_t device = 0, inode = 0;
  std::uint32_t links = 0;
  std::int64_t size = 0;
  std::uint64_t modifiedTime = 0;  // FILETIME
  std::int64_t changeSeconds = 0;  // status-change time
  std::int64_t changeNanoseconds = 0;
  std::uint32_t uid = 0, gid = 0, mode = 0;  // mode: the permission bits (07777)

  bool SameFile(const TFileState& other) const {
    return device == other.device && inode == other.inode;
  }
  // The same file with the same size and last-write time (a rename may change the
  // status-change time, so it is not compared).
  bool SameVersion(const TFileState& other) const {
    return SameFile(other) && regular == other.regular && size == other.size &&
           modifiedTime == other.modifiedTime;
  }
  // SameVersion, and not even its status changed (no write, chmod, chown or link since).
  bool Untouched(const TFileState& other) const {
    return SameVersion(other) && changeSeconds == other.changeSeconds &&
           changeNanoseconds == other.changeNanoseconds;
  }
};

// The state of name in the open folder dirFd (AT_FDCWD for a path). 0 or errno.
int StateAt(int dirFd, const std::string& name, TFileState& state);
// The state of an open file.
int StateOf(int fd, TFileState& state);

// Opens a folder to act in. The last step is not followed when it is a symbolic link (ELOOP
// then); the steps before it are. A trailing '/' is ignored. 0 or errno.
int OpenFolderNoFollow(const std::string& folder, TFileDescriptor& fd);
// Opens a folder following every link (for folders the scan itself reached through a link).
int OpenFolderFollow(const std::string& folder, TFileDescriptor& fd);
// The real path of an open folder, with a trailing '/'; empty when it cannot be told.
std::string OpenFolderRealPath(int dirFd);
// The (device, inode) of an open folder. 0 or errno.
int FolderIdentity(int dirFd, std::uint64_t& device, std::uint64_t& inode);

// Opens (with create: makes, mode 0777 before the umask) the folder name inside dirFd without
// following a link: a symbolic link there gives ELOOP, anything else that is not a folder
// ENOTDIR. 0 or errno.
int OpenSubfolder(int dirFd, const std::string& name, bool create, TFileDescriptor& fd);

// Renames without ever replacing a file (EEXIST when to is taken). 0 or errno.
int RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to);
// Swaps two names of one folder in one step. EINVAL or ENOSYS where the filesystem cannot.
int ExchangeAt(int dirFd, const std::string& a, const std::string& b);

// Moves name aside to a free hidden name in the same folder ("<prefix><pid>-<n>"), returned
// in temporary. 0 or errno.
int MoveAside(int dirFd, const std::string& name, const char* prefix, std::string& temporary);
// A free hidden name for a new file of this process in a folder (nothing is made).
std::string ScratchName(const char* prefix);

// Opens a regular file of dirFd for reading, never through a link and never blocking on a
// FIFO. 0 or errno (EINVAL for anything but a regular file).
int OpenFileAt(int dirFd, const std::string& name, TFileDescriptor& fd);
