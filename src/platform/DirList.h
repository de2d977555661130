#pragma once
// Directory listing with statx: every entry of one folder with its name (decoded losslessly),
// size, attribute word, the three file times as FILETIME, device, inode, link count and type.
// Made for the scan's hot path: one reader reuses its buffers, and an entry allocates only when
// its name outgrows the previous one.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/FileDescriptor.h"

// Attribute bits of the attribute word (the Windows numbering the scan filter speaks in).
enum : std::uint32_t {
  faReadOnly = 0x01,      // no write permission for this user
  faHidden = 0x02,        // the name begins with '.'
  faSystem = 0x04,        // never set on Linux
  faDirectory = 0x10,     // a folder, or a symbolic link to one
  faArchive = 0x20,       // set on regular files
  faReparsePoint = 0x400  // a symbolic link
};

enum class TFileType : std::uint8_t {
  Unknown, Regular, Directory, Symlink, Fifo, Socket, CharDevice, BlockDevice
};

struct TDirEntry {
  std::u16string Name;
  std::int64_t Size = 0;
  std::uint32_t Attributes = 0;
  std::uint64_t CreationTime = 0;    // birth time; the last-write time where there is none
  std::uint64_t LastAccessTime = 0;
  std::uint64_t LastWriteTime = 0;
  // Last-write and status-change times in ns since 1970 (the fingerprint cache's key).
  std::int64_t WriteTimeNs = 0;
  std::int64_t ChangeTimeNs = 0;
  std::uint64_t Device = 0;          // makedev(major, minor) of the filesystem
  std::uint64_t Inode = 0;
  std::uint32_t LinkCount = 0;
  std::uint32_t Mode = 0;            // st_mode bits
  TFileType Type = TFileType::Unknown;
  // For a symbolic link: true when it points to an existing folder (then faDirectory is set).
  bool TargetIsDirectory = false;
  // Something is mounted on this entry (a file or folder bind mount): the entry shows the
  // mounted object, which may also be seen under its own name.
  bool MountRoot = false;
};

// A folder or file that could not be read, with the reason (an errno value; ENAMETOOLONG for a
// path longer than the system allows).
struct TSkippedPath {
  std::u16string Path;
  int Error = 0;
};

// Reads one folder's entries. "." and ".." are never returned. Entries that vanish between
// listing and statx are passed over; entries that cannot be stat'ed for another reason are
// passed over too and listed in Failed() (name bytes and errno).
//   TDirReader r;
//   if (int err = r.Open(u"/home/me/"); err == 0)
//     for (TDirEntry e; r.Next(e);) ...;
class TDirReader {
public:
  TDirReader();
  ~TDirReader();
  TDirReader(const TDirReader&) = delete;
  TDirReader& operator=(const TDirReader&) = delete;

  // Opens a folder for listing; returns 0 or an errno value (ENOENT, EACCES, ENOTDIR, ...).
  int Open(std::u16string_view folder);
  int OpenBytes(const std::string& folder);
  // Fills the next entry; false at the end or on a read error (then Error() is non-zero).
  bool Next(TDirEntry& entry);
  int Error() const { return error_; }
  // The entries of the open folder that Next passed over because statx failed (not vanished).
  const std::vector<std::pair<std::string, int>>& Failed() const { return failed_; }
  // The (device, inode) of the folder Open opened; kept after Close until the next Open.
  std::uint64_t FolderDevice() const { return folderDevice_; }
  std::uint64_t FolderInode() const { return folderInode_; }
  void Close();

private:
  bool Refill();

  TFileDescriptor fd_;
  int error_ = 0;
  std::vector<std::pair<std::string, int>> failed_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::string path_;  // scratch for encoding
  std::uint64_t folderDevice_ = 0, folderInode_ = 0;
};

// Reads the entry of one path (a symbolic link itself when followLinks is false). 0 or errno.
// The entry's name is the last component of the path.
int StatPath(std::u16string_view path, TDirEntry& entry, bool followLinks = false);

// True when the path names an existing folder (following symbolic links).
bool IsDirectoryPath(std::u16string_view path);
