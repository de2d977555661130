/*
 * Lists one folder by calling getdents64 directly into a 32 KiB buffer that is kept across opens.
 * Each name is then given to statx relative to the folder's fd, without following links. FillEntry
 * turns each statx result into a TDirEntry with Windows-style attribute bits and FILETIME times.
 * Open or OpenBytes resets the reader's state, Next walks the records until Refill finds none, and
 * Close drops the fd. StatPath and IsDirectoryPath give the same data for a single path.
 */
#include "platform/DirList.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <vector>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/FileTime.h"
#include "platform/PathCodec.h"

namespace {

constexpr std::size_t kBufferSize = 32 * 1024;
// STATX_BTIME is requested, but whether it came back is read from stx_mask in FillEntry.
constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID |
                                STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_INO | STATX_SIZE | STATX_BTIME;

// Layout of one record returned by getdents64.
struct LinuxDirent64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

std::uint64_t ToFileTime(const struct statx_timestamp& t) {
  return UnixTimeToFileTime(t.tv_sec, t.tv_nsec);
}

std::int64_t NanosecondsOf(const struct statx_timestamp& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

TFileType TypeOfMode(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return TFileType::Regular;
    case S_IFDIR: return TFileType::Directory;
    case S_IFLNK: return TFileType::Symlink;
    case S_IFIFO: return TFileType::Fifo;
    case S_IFSOCK: return TFileType::Socket;
    case S_IFCHR: return TFileType::CharDevice;
    case S_IFBLK: return TFileType::BlockDevice;
    default: return TFileType::Unknown;
  }
}

// The effective and supplementary groups of the process, read once.
const std::vector<gid_t>& Groups() {
  // The effective group comes first. If the second getgroups call fails or returns fewer groups,
  // the list is trimmed to what was actually read.
  static const std::vector<gid_t> groups = [] {
    std::vector<gid_t> g(1, getegid());
    const int n = getgroups(0, nullptr);
    if (n > 0) {
      g.resize(1 + static_cast<std::size_t>(n));
      const int got = getgroups(n, g.data() + 1);
      g.resize(1 + static_cast<std::size_t>(got > 0 ? got : 0));
    }
    return g;
  }();
  return groups;
}

// Whether this process may write the object, from its mode and owner (no extra system call).
bool Writable(const struct statx& sx) {
  // Root may write anything. The owner is judged by the user bits alone, even when the group or
  // other bits would allow writing. Otherwise the first matching group decides, and only then the
  // other bits.
  static const uid_t euid = geteuid();
  if (euid == 0) return true;
  if (sx.stx_uid == euid) return (sx.stx_mode & S_IWUSR) != 0;
  for (gid_t g : Groups())
    if (sx.stx_gid == g) return (sx.stx_mode & S_IWGRP) != 0;
  return (sx.stx_mode & S_IWOTH) != 0;
}

// Fills everything but the name from a statx result.
void FillEntry(int dirfd, const char* name, const struct statx& sx, TDirEntry& e) {
  e.Type = TypeOfMode(sx.stx_mode);
  e.Mode = sx.stx_mode;
  e.Size = static_cast<std::int64_t>(sx.stx_size);
  e.Device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  e.Inode = sx.stx_ino;
  e.LinkCount = sx.stx_nlink;
  e.LastWriteTime = ToFileTime(sx.stx_mtime);
  e.WriteTimeNs = NanosecondsOf(sx.stx_mtime);
  e.ChangeTimeNs = NanosecondsOf(sx.stx_ctime);
  e.LastAccessTime = ToFileTime(sx.stx_atime);
  e.CreationTime = (sx.stx_mask & STATX_BTIME) ? ToFileTime(sx.stx_btime) : e.LastWriteTime;
  e.TargetIsDirectory = false;
  // Both bits are needed, because the mask tells whether the kernel reports this attribute at all.
  e.MountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  std::uint32_t attr = 0;
  // Hidden is judged from the first byte of name, so StatPath redoes it for the last path
  // component.
  if (name[0] == '.') attr |= faHidden;
  if (!Writable(sx)) attr |= faReadOnly;
  switch (e.Type) {
    case TFileType::Directory: attr |= faDirectory; break;
    case TFileType::Regular: attr |= faArchive; break;
    case TFileType::Symlink: {
      attr |= faReparsePoint;
      struct statx target {};
      // Without AT_SYMLINK_NOFOLLOW the link is followed to learn its target's type. A dangling
      // link stays a plain reparse point.
      if (statx(dirfd, name, AT_STATX_SYNC_AS_STAT, STATX_TYPE, &target) == 0 &&
          S_ISDIR(target.stx_mode)) {
        e.TargetIsDirectory = true;
        attr |= faDirectory;
      }
      break;
    }
    default: break;
  }
  e.Attributes = attr;
}

}  // namespace

TDirReader::TDirReader() = default;

TDirReader::~TDirReader() { Close(); }

void TDirReader::Close() {
  fd_.Reset();
  pos_ = end_ = 0;
}

int TDirReader::Open(std::u16string_view folder) {
  path_.clear();
  EncodePathInto(folder, path_);
  return OpenBytes(path_);
}

int TDirReader::OpenBytes(const std::string& folder) {
  Close();
  error_ = 0;
  failed_.clear();
  folderDevice_ = folderInode_ = 0;
  do {
    fd_.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  } while (!fd_ && errno == EINTR);
  if (!fd_) return error_ = errno;
  struct stat st {};
  if (::fstat(fd_.Get(), &st) == 0) {
    folderDevice_ = st.st_dev;
    folderInode_ = st.st_ino;
  }
  // The buffer is allocated once per reader and reused for every folder it opens.
  if (buffer_.empty()) buffer_.resize(kBufferSize);
  return 0;
}

bool TDirReader::Refill() {
  long n;
  do {
    // getdents64 packs as many records as fit. A result of 0 means the folder is exhausted, and
    // Next then returns false with error_ still 0.
    n = syscall(SYS_getdents64, fd_.Get(), buffer_.data(), buffer_.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    error_ = errno;
    return false;
  }
  pos_ = 0;
  end_ = static_cast<std::size_t>(n);
  return n > 0;
}

bool TDirReader::Next(TDirEntry& entry) {
  if (!fd_) return false;
  for (;;) {
    if (pos_ >= end_ && !Refill()) return false;
    const char* rec = buffer_.data() + pos_;
    unsigned short reclen;
    // A record need not be aligned for an unsigned short, so d_reclen is copied out. reclen is the
    // distance to the next record.
    std::memcpy(&reclen, rec + offsetof(LinuxDirent64, d_reclen), sizeof reclen);
    pos_ += reclen;
    const char* name = rec + offsetof(LinuxDirent64, d_name);
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    struct statx sx {};
    if (statx(fd_.Get(), name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, kStatxMask, &sx) != 0) {
      const int err = errno;
      if (err != ENOENT) failed_.emplace_back(name, err);  // vanished ones are simply gone
      continue;
    }
    entry.Name.clear();
    // Decoding into the existing string keeps its capacity, so most entries allocate nothing.
    DecodePathInto(name, entry.Name);
    FillEntry(fd_.Get(), name, sx, entry);
    return true;
  }
}

int StatPath(std::u16string_view path, TDirEntry& entry, bool followLinks) {
  const std::string bytes = EncodePath(path);
  if (bytes.empty()) return ENOENT;
  struct statx sx {};
  const int flags = (followLinks ? 0 : AT_SYMLINK_NOFOLLOW) | AT_STATX_SYNC_AS_STAT;
  if (statx(AT_FDCWD, bytes.c_str(), flags, kStatxMask, &sx) != 0) return errno;
  // Trailing slashes are dropped before taking the last component: "/home/me/" names "me", and "/"
  // alone leaves an empty name.
  std::string_view trimmed(bytes);
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const std::size_t slash = trimmed.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  entry.Name.clear();
  DecodePathInto(last, entry.Name);
  // The path is resolved against the working directory. FillEntry took the hidden bit from the
  // path's first byte, so it is recomputed below from the last component.
  FillEntry(AT_FDCWD, bytes.c_str(), sx, entry);
  entry.Attributes &= ~faHidden;
  if (!last.empty() && last[0] == '.') entry.Attributes |= faHidden;
  return 0;
}

bool IsDirectoryPath(std::u16string_view path) {
  const std::string bytes = EncodePath(path);
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return !bytes.empty() && ::stat(bytes.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
