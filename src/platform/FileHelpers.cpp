// 64-bit file sizes and offsets also in 32-bit builds.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "platform/FileHelpers.h"

#include "platform/FileDescriptor.h"
#include "platform/FileIO.h"
#include "platform/FileTime.h"
#include "platform/FolderHandle.h"
#include "platform/PathCodec.h"
#include "platform/Trash.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <climits>
#include <sys/xattr.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

// An optional hook that CopyData calls after each chunk it moves, on both copy paths; when it is
// null, nothing is called.
void (*AfterCopyChunk)() = nullptr;

// The operations with their errno values (0 = success); the functions of FileHelpers.h wrap
// them in results at the end of this file.
static int ForceFoldersCode(const std::string& folder, unsigned mode = 0777);
static int DeletePathCode(const std::string& path, bool toTrash);
static int CopyPathCode(const std::string& source, const std::string& destination,
                        std::string* notKeptOut = nullptr);
static int CopyOpenFileAtCode(int in, int dirFd, const std::string& name,
                              std::string* notKeptOut = nullptr);
static int MovePathCode(const std::string& source, const std::string& destination,
                        std::string* notKept = nullptr);
static int IdentifyFileCode(const std::string& path, FileIdentity& identity);
static int CompareFileContentsCode(const std::string& a, const std::string& b, bool& equal);
static int CompareOpenFilesCode(int firstFd, int secondFd, bool& equal);
static int ResolveWriteTargetCode(const std::string& path, std::string& resolved,
                                  std::string& offending);
static int DeletePathCode(const std::u16string& path, bool toTrash);
static int MovePathCode(const std::u16string& source, const std::u16string& destination);
static int CopyPathCode(const std::u16string& source, const std::u16string& destination);

namespace {

// Each constant is 1 MiB: the size of one copy_file_range request or read, and of each comparison
// buffer.
constexpr std::size_t kCopyChunk = 1 << 20;
constexpr std::size_t kCompareChunk = 1 << 20;

// Copies the rest of in to out: copy_file_range where the kernel offers it, else read/write.
int CopyData(int in, int out) {
  for (;;) {
    // Null offsets make copy_file_range use and advance both files' positions, so the read/write
    // loop below carries on where the kernel stopped.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
    if (n > 0) {
      if (AfterCopyChunk) AfterCopyChunk();
      continue;
    }
    if (n == 0) break;  // end of file, or a filesystem that copies nothing: read on below
    if (errno == EINTR) continue;
    // For these errors the kernel cannot copy between this pair of files, so the read/write loop
    // takes over from the current offset. Any other errno ends the copy.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
        errno == EPERM || errno == ETXTBSY)
      break;
    return errno;
  }
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (const int code = WriteAll(out, std::string_view(buffer.data(), static_cast<std::size_t>(got))); code != 0)
      return code;
    if (AfterCopyChunk) AfterCopyChunk();
  }
}

// Decodes the octal escapes (\040 for a blank) of /proc/self/mountinfo fields.
std::string UnescapeMountField(std::string_view field) {
  const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Only a backslash followed by three octal digits is decoded: "\040" gives 0*64 + 4*8 + 0 =
    // 32, a blank. Any other backslash is kept as it is.
    if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
        isOctal(field[i + 3])) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += field[i];
  }
  return out;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const auto end = line.find(' ', pos);
    // Fields are split at each single blank, so two blanks in a row yield an empty field.
    fields.push_back(line.substr(pos, end == std::string_view::npos ? line.npos : end - pos));
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return fields;
}

bool IsUnderMount(const std::string& path, const std::string& mountPoint) {
  // A mount point matches only at a component boundary. "/mnt/data" covers "/mnt/data" and
  // "/mnt/data/x" but not "/mnt/data2", and "/" covers every path.
  if (mountPoint == "/") return true;
  return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

std::string RealFolder(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  // When realpath fails, the path is used as given.
  if (!real) return path;
  std::string result = real;
  std::free(real);
  return result;
}

bool IsNetworkFsType(const std::string& type) {
  static const char* const kNetwork[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "9p",
                                         "afs", "ceph", "glusterfs", "fuse.sshfs", "sshfs",
                                         "fuse.glusterfs", "fuse.davfs", "davfs", "fuse.rclone",
                                         "fuse.s3fs", "fuse.gvfsd-fuse"};
  for (const char* name : kNetwork)
    if (type == name) return true;
  return false;
}

bool ReadsOne(const std::string& file) {
  std::ifstream in(file);
  std::string value;
  // True only when the file opens and its first word is exactly "1".
  return in >> value && value == "1";
}

// A block device marked removable (its partition's parent carries the flag).
bool IsRemovableDevice(std::uint64_t device) {
  // The device's node is /sys/dev/block/MAJOR:MINOR. For a partition the flag sits on its parent,
  // which "/.." reaches, hence the second read.
  const std::string base = "/sys/dev/block/" + std::to_string(major(device)) + ":" +
                           std::to_string(minor(device));
  return ReadsOne(base + "/removable") || ReadsOne(base + "/../removable");
}

}  // namespace

// Creates folder and every missing ancestor, parents first by recursion. An existing folder gives
// 0, an existing non-folder gives ENOTDIR and an empty path gives ENOENT.
int ForceFoldersCode(const std::string& folder, unsigned mode) {
  if (folder.empty()) return ENOENT;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  // Trailing slashes are dropped first, so the parent is taken from the last named component.
  std::string parent = folder;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  parent = ParentFolder(parent);
  // The recursion stops at ".", at "/" and at a path that is its own parent.
  if (parent != folder && parent != "." && parent != "/") {
    const int code = ForceFoldersCode(parent, mode);
    if (code != 0) return code;
  }
  // EEXIST counts as success, since another process may have made the folder between the stat and
  // the mkdir.
  if (::mkdir(folder.c_str(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST) return 0;
  return errno;
}

// lstat makes a symbolic link be removed itself, never its target. Folders are refused with
// EISDIR.
int DeletePathCode(const std::string& path, bool toTrash) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (toTrash) return TrashFile(path);
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

// Builds the hidden name for an unfinished copy in the same folder: "dir/report.pdf" gives
// "dir/.report.pdf.vltr-unfinished".
std::string UnfinishedCopyName(const std::string& destination) {
  static constexpr char kSuffix[] = ".vltr-unfinished";
  const auto slash = destination.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
  // room leaves space for the leading dot and the 16-byte suffix, so the result fits in NAME_MAX.
  // With 255 that leaves 238 bytes for the name. A longer name keeps 221 bytes, followed by "~"
  // and 16 hex digits.
  const std::size_t room = NAME_MAX - 1 - (sizeof kSuffix - 1);
  if (name.size() > room) {
    // A cut name carries a hash of the whole name, so two long names never share it.
    char hash[24];
    std::snprintf(hash, sizeof hash, "~%016llx",
                  static_cast<unsigned long long>(std::hash<std::string>()(name)));
    name = name.substr(0, room - std::strlen(hash)) + hash;
  }
  return folder + "." + name + kSuffix;
}

namespace {

void AddNotKept(std::string& notKept, const std::string& what) {
  // Items are separated by commas, as in "owner, group".
  if (!notKept.empty()) notKept += ", ";
  notKept += what;
}

// Gives out the owner, group and extended attributes of in; what cannot be given is noted.
void KeepOwnerAndAttributes(int in, int out, const struct stat& st, std::string& notKept) {
  // When fchown fails, the owner is noted only if the copy's owner really differs. The group alone
  // is then tried with an unchanged uid.
  if (::fchown(out, st.st_uid, st.st_gid) != 0) {
    struct stat now {};
    if (::fstat(out, &now) != 0 || now.st_uid != st.st_uid) AddNotKept(notKept, "owner");
    // The group alone may still be ours to give.
    if (::fstat(out, &now) == 0 && now.st_gid != st.st_gid &&
        ::fchown(out, static_cast<uid_t>(-1), st.st_gid) != 0)
      AddNotKept(notKept, "group");
  }
  // A first call with size 0 returns the length of the name list. Zero or an error means there is
  // nothing to copy.
  const ssize_t listSize = ::flistxattr(in, nullptr, 0);
  if (listSize <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(listSize));
  const ssize_t got = ::flistxattr(in, names.data(), names.size());
  if (got <= 0) return;
  std::vector<char> value;
  for (std::size_t pos = 0; pos < static_cast<std::size_t>(got);) {
    const char* name = names.data() + pos;
    // The list is a run of NUL-terminated names.
    pos += std::strlen(name) + 1;
    const ssize_t size = ::fgetxattr(in, name, nullptr, 0);
    bool kept = size >= 0;
    if (kept) {
      // The value buffer is sized from the first query plus one byte. The length read, not the
      // buffer size, is what is set on the copy.
      value.resize(static_cast<std::size_t>(size) + 1);
      const ssize_t read = ::fgetxattr(in, name, value.data(), value.size());
      kept = read >= 0 && ::fsetxattr(out, name, value.data(), static_cast<std::size_t>(read), 0) == 0;
    }
    if (!kept) AddNotKept(notKept, std::string("extended attribute ") + name);
  }
}

// The extended attribute that marks an unfinished copy as ours: only a file carrying it is
// ever removed as the leftover of an interrupted copy.
constexpr char kUnfinishedMarker[] = "user.veltrosa.unfinished";

// True when name in dirFd is a regular file of this user marked as an unfinished copy.
bool IsMarkedLeftover(int dirFd, const std::string& name) {
  // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps a FIFO from blocking
  // it. Only a regular file owned by the real user id gets past the check below.
  TFileDescriptor fd(::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return false;
  char value[8];
  // Any non-empty value of the marker counts.
  return ::fgetxattr(fd.Get(), kUnfinishedMarker, value, sizeof value) > 0;
}

// Makes the unfinished file of a copy in dirFd, marked as ours where the filesystem keeps
// extended attributes. A marked leftover of an interrupted earlier copy is removed; any other
// file of that name is left alone and the copy takes another name (returned in name).
int OpenUnfinished(int dirFd, std::string& name, TFileDescriptor& out) {
  const std::string first = name;
  // Up to 100 names are tried. For each name, a second O_EXCL attempt is made only after a marked
  // leftover of that name has been removed, so no existing file is ever reused.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (attempt > 0) {
      // ".x.vltr-unfinished" -> ".x.vltr-unfinished1", ".x.vltr-unfinished2"...
      name = first + std::to_string(attempt);
    }
    for (int again = 0; again < 2; ++again) {
      const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_LARGEFILE, 0600);
      if (fd >= 0) {
        out.Reset(fd);
        (void)::fsetxattr(fd, kUnfinishedMarker, "1", 1, 0);  // not kept everywhere: no leftover proof then
        return 0;
      }
      if (errno != EEXIST) return errno;
      // This name is given up when the retry also failed, when the file is not a marked leftover,
      // or when it cannot be removed.
      if (again > 0 || !IsMarkedLeftover(dirFd, name) || ::unlinkat(dirFd, name.c_str(), 0) != 0) break;
    }
  }
  return EEXIST;
}

}  // namespace

// Opens the source, creates the destination's chain of folders and opens that folder. The copy is
// then made by name relative to that one folder fd.
int CopyPathCode(const std::string& source, const std::string& destination, std::string* notKeptOut) {
  TFileDescriptor in;
  if (const int code = OpenFileAt(AT_FDCWD, source, in); code != 0) return code;
  const std::string folder = ParentFolder(destination);
  if (const int code = ForceFoldersCode(folder); code != 0) return code;
  TFileDescriptor dir;
  if (const int code = OpenFolderFollow(folder, dir); code != 0) return code;
  return CopyOpenFileAtCode(in.Get(), dir.Get(), NamePart(destination), notKeptOut);  // syncs the folder
}

// Writes into a hidden unfinished file and sets data, owner, extended attributes, mode and times
// through the open fd. It syncs the file and checks that the unfinished name still leads to it.
// Only then is the file renamed to name. On any failure, the unfinished file is removed if it is
// still the one made here. notKeptOut is written only on success.
int CopyOpenFileAtCode(int in, int dirFd, const std::string& name, std::string* notKeptOut) {
  struct stat st {};
  if (::fstat(in, &st) != 0) return errno;
  // Only regular files are copied: a folder gives EISDIR and anything else EINVAL.
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // CopyData copies from the current position, so the fd is rewound in case the caller has already
  // read from it.
  if (::lseek(in, 0, SEEK_SET) < 0) return errno;
  struct stat existing {};
  // Any existing destination, even a dangling link, stops the copy before anything is written.
  if (::fstatat(dirFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  // Only the owner can read the copy until it is complete; the source's mode comes at the end.
  std::string unfinished = NamePart(UnfinishedCopyName(name));
  TFileDescriptor out;
  if (const int code = OpenUnfinished(dirFd, unfinished, out); code != 0) return code;
  // made is the identity used to recognise this file before it is removed on failure.
  struct stat made {};
  if (::fstat(out.Get(), &made) != 0) {
    const int code = errno;
    ::unlinkat(dirFd, unfinished.c_str(), 0);
    return code;
  }

  std::string notKept;
  int code = CopyData(in, out.Get());
  if (code == 0) KeepOwnerAndAttributes(in, out.Get(), st, notKept);
  (void)::fremovexattr(out.Get(), kUnfinishedMarker);
  // The source's permission bits, including setuid, setgid and sticky (07777), are applied only
  // now, after the data and the owner.
  if (code == 0 && ::fchmod(out.Get(), st.st_mode & 07777) != 0) code = errno;
  if (code == 0) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.Get(), times) != 0) code = errno;
  }
  if (code == 0 && ::fsync(out.Get()) != 0) code = errno;
  // The name is still the file written here (nobody swapped it meanwhile).
  struct stat written {}, named {};
  // The device and inode of the fd are compared with those the name leads to, to show the name
  // still names the file written. A mismatch becomes EIO.
  if (code == 0 && (::fstat(out.Get(), &written) != 0 ||
                    ::fstatat(dirFd, unfinished.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                    written.st_dev != named.st_dev || written.st_ino != named.st_ino))
    code = EIO;
  // close can report a late write error, which fails the copy like any other error.
  const int closeCode = out.Close();
  if (code == 0) code = closeCode;
  if (code == 0) code = RenameNoReplaceAt(dirFd, unfinished, dirFd, name);
  if (code != 0) {
    // Removed only while it is still the file made here.
    struct stat now {};
    if (::fstatat(dirFd, unfinished.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == made.st_dev &&
        now.st_ino == made.st_ino)
      ::unlinkat(dirFd, unfinished.c_str(), 0);
    return code;
  }
  // The new name is on disk too.
  if (const TFileDescriptor folder(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder)
    ::fsync(folder.Get());
  if (notKeptOut) *notKeptOut = notKept;
  return 0;
}

// Tries a rename first. Only when that crosses filesystems (EXDEV) is a regular file copied and
// the source unlinked afterwards; any other type returns EXDEV. notKept is cleared first, so a
// plain rename leaves it empty.
int MovePathCode(const std::string& source, const std::string& destination, std::string* notKept) {
  if (notKept) notKept->clear();
  struct stat st {};
  if (::lstat(source.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (const int code = ForceFoldersCode(ParentFolder(destination)); code != 0) return code;

  int code = RenameNoReplace(source, destination);
  if (code != EXDEV) return code;

  // Across filesystems: the source goes only after the copy is complete and on disk.
  if (!S_ISREG(st.st_mode)) return EXDEV;
  code = CopyPathCode(source, destination, notKept);
  if (code != 0) return code;
  // If the source cannot be removed, the copy is deleted again and the unlink's errno is returned,
  // so the file exists only once.
  if (::unlink(source.c_str()) != 0) {
    code = errno;
    ::unlink(destination.c_str());  // the source stays: undo the copy, nothing is doubled
    return code;
  }
  return 0;
}

// Reads the identity of path itself, not of a link's target. The modification time reaches
// FILETIME through a timespec.
int IdentifyFileCode(const std::string& path, FileIdentity& identity) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
              STATX_TYPE | STATX_INO | STATX_NLINK | STATX_SIZE | STATX_MTIME, &sx) != 0)
    return errno;
  identity.regular = S_ISREG(sx.stx_mode);
  identity.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  identity.inode = sx.stx_ino;
  identity.links = sx.stx_nlink;
  identity.size = static_cast<std::int64_t>(sx.stx_size);
  identity.modifiedTime = TimespecToFileTime(
      timespec {static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)});
  return 0;
}

int CompareFileContentsCode(const std::string& a, const std::string& b, bool& equal) {
  // equal is false on every error path, so only a complete match sets it.
  equal = false;
  TFileDescriptor first(::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_LARGEFILE | O_NOFOLLOW));
  if (!first) return errno;
  TFileDescriptor second(::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_LARGEFILE | O_NOFOLLOW));
  if (!second) return errno;
  return CompareOpenFilesCode(first.Get(), second.Get(), equal);
}

int CompareOpenFilesCode(int firstFd, int secondFd, bool& equal) {
  equal = false;
  struct stat sa {}, sb {};
  if (::fstat(firstFd, &sa) != 0 || ::fstat(secondFd, &sb) != 0) return errno;
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode)) return EINVAL;
  // Different sizes mean different contents: the result is 0 with equal false, and nothing is
  // read.
  if (sa.st_size != sb.st_size) return 0;
  ::posix_fadvise(firstFd, 0, 0, POSIX_FADV_SEQUENTIAL);
  ::posix_fadvise(secondFd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // One pair of buffers per worker thread, reused for every file it compares.
  thread_local std::vector<char> bufferA(kCompareChunk), bufferB(kCompareChunk);
  // Separate offsets used with pread leave the fds' own file positions untouched.
  off_t offsetA = 0, offsetB = 0;
  // fill reads until the buffer is full or the file ends, so a short pread never shifts the two
  // streams against each other.
  const auto fill = [](int fd, std::vector<char>& buffer, std::size_t& got, off_t& offset) -> int {
    got = 0;
    while (got < buffer.size()) {
      const ssize_t n = ::pread(fd, buffer.data() + got, buffer.size() - got, offset);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
      offset += n;
    }
    return 0;
  };
  for (;;) {
    std::size_t gotA = 0, gotB = 0;
    if (const int code = fill(firstFd, bufferA, gotA, offsetA); code != 0) return code;
    if (const int code = fill(secondFd, bufferB, gotB, offsetB); code != 0) return code;
    // Different lengths mean a file changed size during the comparison. After a final partial
    // chunk, the next round reads 0 from both files and ends as equal.
    if (gotA != gotB || std::memcmp(bufferA.data(), bufferB.data(), gotA) != 0) return 0;
    if (gotA == 0) break;
  }
  equal = true;
  return 0;
}

namespace {

// A symbolic link is followed only when it is owned by the real user or by root.
bool IsTrustedLinkOwner(uid_t owner) { return owner == ::getuid() || owner == 0; }

}  // namespace

// Follows the chain of symbolic links from path by hand, using lstat and readlink for at most 41
// steps. A link owned by another user is refused with EPERM. A missing last target resolves to
// that path as a new file. A folder gives EISDIR and any other non-regular file EINVAL. offending
// names the path that stopped the walk; after too many links the result is ELOOP with the original
// path.
int ResolveWriteTargetCode(const std::string& path, std::string& resolved, std::string& offending) {
  resolved.clear();
  offending.clear();
  std::string current = path;
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        offending = current;
        return errno;
      }
      resolved = current;  // a new file
      return 0;
    }
    if (S_ISLNK(st.st_mode)) {
      if (!IsTrustedLinkOwner(st.st_uid)) {
        offending = current;
        return EPERM;
      }
      std::string text(PATH_MAX, '\0');
      const ssize_t n = ::readlink(current.c_str(), text.data(), text.size());
      if (n < 0) {
        offending = current;
        return errno;
      }
      text.resize(static_cast<std::size_t>(n));
      // An absolute target replaces the path; a relative target is taken from the link's own
      // folder.
      current = text.starts_with('/') ? text : ParentFolder(current) + "/" + text;
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      offending = current;
      return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    }
    resolved = current;
    return 0;
  }
  offending = path;
  return ELOOP;
}

// Turns a code from ResolveWriteTargetCode into a sentence naming the offending path. Codes
// without their own text use the errno message.
std::string WriteTargetRefusal(int code, const std::string& offending) {
  switch (code) {
    case EPERM:
      return "The symbolic link " + offending +
             " belongs to another user and is not followed; remove it or choose another file name.";
    case EINVAL:
      return offending + " is not a regular file; choose another file name.";
    case EISDIR:
      return offending + " is a folder; choose a file name.";
    case ELOOP:
      return "Too many symbolic links lead from " + offending + ".";
    default:
      return "Cannot write " + offending + ": " + FileOperationErrorText(code) + ".";
  }
}

int DeletePathCode(const std::u16string& path, bool toTrash) {
  return DeletePathCode(EncodePath(path), toTrash);
}

int MovePathCode(const std::u16string& source, const std::u16string& destination) {
  return MovePathCode(EncodePath(source), EncodePath(destination));
}

int CopyPathCode(const std::u16string& source, const std::u16string& destination) {
  return CopyPathCode(EncodePath(source), EncodePath(destination));
}

MountInfo MountOf(const std::string& path) {
  // best holds a line on the path's own device and anyDevice a line on any other device. In each,
  // the longest mount point wins.
  MountInfo best;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return best;
  const std::string real = RealFolder(path);
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  MountInfo anyDevice;  // fallback when no entry carries the device (btrfs subvolumes)
  while (std::getline(in, line)) {
    const auto fields = SplitFields(line);
    // In mountinfo, fields 2 and 4 are major:minor and the mount point. Field 6 onward are
    // optional tags ended by "-", which is followed by the filesystem type and the source.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    // Lines that are too short, or that lack a type and source after the dash, are skipped.
    if (fields.size() < 10 || dash + 2 >= fields.size()) continue;
    const std::string mountPoint = UnescapeMountField(fields[4]);
    // real is the resolved path, so a path through a link is matched under the mount it really
    // lies on.
    if (!IsUnderMount(real, mountPoint)) continue;
    unsigned maj = 0, min = 0;
    if (std::sscanf(std::string(fields[2]).c_str(), "%u:%u", &maj, &min) != 2) continue;
    MountInfo entry;
    entry.ok = true;
    entry.device = st.st_dev;
    entry.mountPoint = mountPoint;
    entry.fsType = std::string(fields[dash + 1]);
    entry.source = UnescapeMountField(fields[dash + 2]);
    // Later lines mount over earlier ones: ">=" keeps the last of equal lengths.
    MountInfo& slot = makedev(maj, min) == st.st_dev ? best : anyDevice;
    if (!slot.ok || mountPoint.size() >= slot.mountPoint.size()) slot = entry;
  }
  // Even when no line covers the path, the result is ok, with the device from stat and "/" as the
  // mount point. Only a failed stat returns ok false.
  if (!best.ok) best = anyDevice;
  if (!best.ok) {
    best.ok = true;
    best.device = st.st_dev;
    best.mountPoint = "/";
  }
  return best;
}

// A relative path is made absolute from the working directory. ok is set only when its folder
// exists as a directory, and then the folder's device and mount point are filled in.
SplitPathResult SplitPath(const std::string& path) {
  SplitPathResult result;
  std::string full = path;
  if (full.empty()) return result;
  if (full[0] != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return result;
    full = std::string(cwd) + "/" + full;
    std::free(cwd);
  }
  result.folder = FolderPart(full);
  result.name = NamePart(full);
  struct stat st {};
  if (::stat(result.folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return result;
  const MountInfo mount = MountOf(result.folder);
  result.device = st.st_dev;
  result.mountPoint = mount.ok ? mount.mountPoint : "/";
  result.ok = true;
  return result;
}

// Below 1024, negative values included, the count is printed in bytes.
std::string FormatByteSize(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  const auto value = static_cast<std::uint64_t>(bytes);
  // unit starts at 1024, so index 0 is KB. For 1048576 bytes, 1048576 / 1024 = 1024 >= 1000, so
  // the unit moves to MB and the text is "1.00 MB".
  std::uint64_t unit = 1024;
  int index = 0;
  // The smallest unit that keeps the number below 1000, as the shell does (1000 KB = 0.97 MB).
  while (index < 5 && value / unit >= 1000) {
    unit *= 1024;
    ++index;
  }
  // Hundredths of the unit, truncated, without overflowing 64 bits for exabytes.
  std::uint64_t rest = value % unit, scale = unit;
  // For EB the unit is 2^60. Both rest and scale shift right by 8 until scale is at most 2^56, so
  // rest * 100 stays below 2^64.
  while (scale > (std::uint64_t {1} << 56)) {
    rest >>= 8;
    scale >>= 8;
  }
  // For 5000 bytes: 5000 / 1024 = 4 and 5000 % 1024 = 904, so hundredths = 400 + 90400 / 1024 =
  // 488, printed "4.88 KB".
  const std::uint64_t hundredths = value / unit * 100 + rest * 100 / scale;
  char text[32];
  // At most three significant digits: 4.88, then 12.3 for 1234 hundredths, then 123 for 12345
  // hundredths.
  if (hundredths < 1000)
    std::snprintf(text, sizeof text, "%u.%02u %s", static_cast<unsigned>(hundredths / 100),
                  static_cast<unsigned>(hundredths % 100), kUnits[index]);
  else if (hundredths < 10000)
    std::snprintf(text, sizeof text, "%u.%u %s", static_cast<unsigned>(hundredths / 100),
                  static_cast<unsigned>(hundredths / 10 % 10), kUnits[index]);
  else
    std::snprintf(text, sizeof text, "%llu %s",
                  static_cast<unsigned long long>(hundredths / 100), kUnits[index]);
  return text;
}

std::string FileOperationErrorText(int code) {
  // An empty text for 0; otherwise ErrnoMessage encoded back to bytes.
  return code == 0 ? std::string() : EncodePath(ErrnoMessage(code));
}

std::string ErrorCodeName(int code) {
  // strerrorname_np gives the symbolic name such as "ENOENT", or null for a code it does not know.
  if (const char* name = ::strerrorname_np(code)) return name;
  return "error " + std::to_string(code);
}

std::string ErrorCodeText(int code) { return ErrorCodeName(code) + " - " + FileOperationErrorText(code); }

std::string ErrorCodeHex(int code) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(code));
  return text;
}

bool IsPathTooLongError(int code) { return code == ENAMETOOLONG; }

std::string LongPathAdviceLine1() {
  return "Most likely the destination path gets longer than the maximum Linux path limit "
         "(4096 bytes a path, 255 bytes a name).";
}

std::string LongPathAdviceLine2() {
  return "Use shorter destination path and retry or un-tick the \"Keep folder structure\" option!";
}

namespace {

// Adds the sizes of everything below dir (links are not followed).
bool AddFolderSize(const std::string& dir, std::int64_t& size, std::int64_t* count) {
  // Sums the sizes of all non-folder entries at every depth. count is passed only at the top
  // level, so it counts top-level entries alone. Entries that statx cannot read are skipped. false
  // means some folder could not be opened, though the rest is still summed.
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) return false;
  bool ok = true;
  while (const dirent64* entry = ::readdir64(handle)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (count) ++*count;
    const std::string child = dir + "/" + entry->d_name;
    struct statx sx {};
    if (::statx(AT_FDCWD, child.c_str(), AT_SYMLINK_NOFOLLOW, STATX_SIZE | STATX_TYPE, &sx) != 0)
      continue;
    if (S_ISDIR(sx.stx_mode))
      ok = AddFolderSize(child, size, nullptr) && ok;
    else
      size += static_cast<std::int64_t>(sx.stx_size);
  }
  ::closedir(handle);
  return ok;
}

}  // namespace

bool QueryRecycleBin(const std::string& path, std::int64_t& size, std::int64_t& count) {
  size = 0;
  count = 0;
  // When this path has no trash yet, it counts as empty and successful; otherwise the trash's
  // "files" folder is measured.
  const TrashLocation loc = TrashFor(path, false);
  if (!loc.ok) return true;  // no trash yet: empty
  return AddFolderSize(loc.dir + "/files", size, &count);
}

std::int64_t RecycleBinCapacity(const std::string& path) {
  struct statvfs64 vfs {};
  // Returns the total size of the filesystem holding the path's folder, not its free space; 0 when
  // statvfs fails.
  if (::statvfs64(ParentFolder(path).c_str(), &vfs) != 0) return 0;
  return static_cast<std::int64_t>(vfs.f_blocks) * static_cast<std::int64_t>(vfs.f_frsize);
}

// Unknown mounts count as fixed. Network filesystem types and devices flagged removable do not.
bool IsOnFixedDrive(const std::string& path) {
  const MountInfo mount = MountOf(ParentFolder(path));
  if (!mount.ok) return true;
  if (IsNetworkFsType(mount.fsType)) return false;
  return !IsRemovableDevice(mount.device);
}

bool IsUserAdmin() { return true; }

// --- the operations as results ----------------------------------------------------------------

namespace {

// errno 0 becomes success; any other value becomes a failure carrying that errno.
TResult ResultOf(int code) { return code == 0 ? TResult::Success() : TResult::FromErrno(code); }

}  // namespace

TResult ForceFolders(const std::string& folder, unsigned mode) {
  return ResultOf(ForceFoldersCode(folder, mode));
}
TResult DeletePath(const std::string& path, bool toTrash) {
  return ResultOf(DeletePathCode(path, toTrash));
}
TResult CopyPath(const std::string& source, const std::string& destination, std::string* notKept) {
  return ResultOf(CopyPathCode(source, destination, notKept));
}
TResult CopyOpenFileAt(int in, int dirFd, const std::string& name, std::string* notKept) {
  return ResultOf(CopyOpenFileAtCode(in, dirFd, name, notKept));
}
TResult MovePath(const std::string& source, const std::string& destination, std::string* notKept) {
  return ResultOf(MovePathCode(source, destination, notKept));
}
TResult IdentifyFile(const std::string& path, FileIdentity& identity) {
  return ResultOf(IdentifyFileCode(path, identity));
}
TResult CompareFileContents(const std::string& a, const std::string& b, bool& equal) {
  return ResultOf(CompareFileContentsCode(a, b, equal));
}
TResult CompareOpenFiles(int first, int second, bool& equal) {
  return ResultOf(CompareOpenFilesCode(first, second, equal));
}
TResult ResolveWriteTarget(const std::string& path, std::string& resolved, std::string& offending) {
  const int code = ResolveWriteTargetCode(path, resolved, offending);
  if (code == 0) return TResult::Success();
  // The refusal text is built from bytes and decoded to UTF-16 for the result.
  return TResult::Failure(code, DecodePath(WriteTargetRefusal(code, offending)));
}
TResult DeletePath(const std::u16string& path, bool toTrash) {
  return ResultOf(DeletePathCode(path, toTrash));
}
// The UTF-16 overloads pass no notKept, so whatever the copy could not keep is not reported.
TResult MovePath(const std::u16string& source, const std::u16string& destination) {
  return ResultOf(MovePathCode(source, destination));
}
TResult CopyPath(const std::u16string& source, const std::u16string& destination) {
  return ResultOf(CopyPathCode(source, destination));
}
