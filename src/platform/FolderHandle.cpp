// 64-bit file sizes and offsets also in 32-bit builds.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "platform/FolderHandle.h"

#include "platform/FileTime.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Copies stat into a TFileState: the last-write time becomes FILETIME, while the status-change
// time keeps its seconds and nanoseconds; mode keeps only the permission bits, and the file type
// is reduced to the regular flag.
void Fill(const struct stat& st, TFileState& state) {
  state.regular = S_ISREG(st.st_mode);
  state.device = st.st_dev;
  state.inode = st.st_ino;
  state.links = static_cast<std::uint32_t>(st.st_nlink);
  state.size = static_cast<std::int64_t>(st.st_size);
  state.modifiedTime = TimespecToFileTime(st.st_mtim);
  state.changeSeconds = st.st_ctim.tv_sec;
  state.changeNanoseconds = st.st_ctim.tv_nsec;
  state.uid = st.st_uid;
  state.gid = st.st_gid;
  state.mode = st.st_mode & 07777;
}

std::string WithoutTrailingSlash(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// O_PATH gives a handle that is good for the *at calls and fstat without needing read access; open
// is retried when a signal interrupts it.
int OpenDirectory(const std::string& folder, int extraFlags, TFileDescriptor& fd) {
  // A trailing '/' would make the kernel follow a link in the last step.
  const std::string path = WithoutTrailingSlash(folder);
  int raw;
  do {
    raw = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | extraFlags);
  } while (raw < 0 && errno == EINTR);
  // With O_NOFOLLOW, a link in the last step can fail as ENOTDIR, so that error is reported as
  // ELOOP and OpenFolderNoFollow sorts out true non-folders.
  if (raw < 0) return errno == ENOTDIR && extraFlags != 0 ? ELOOP : errno;
  fd.Reset(raw);
  // O_PATH with O_NOFOLLOW opens a link itself when O_DIRECTORY is not honoured: refuse it.
  struct stat st {};
  if (::fstat(raw, &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) {
    fd.Reset();
    return ELOOP;
  }
  if (!S_ISDIR(st.st_mode)) {
    fd.Reset();
    return ENOTDIR;
  }
  return 0;
}

}  // namespace

int StateAt(int dirFd, const std::string& name, TFileState& state) {
  struct stat st {};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  Fill(st, state);
  return 0;
}

int StateOf(int fd, TFileState& state) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  Fill(st, state);
  return 0;
}

int OpenFolderNoFollow(const std::string& folder, TFileDescriptor& fd) {
  if (WithoutTrailingSlash(folder) == "/") return OpenDirectory(folder, 0, fd);
  // ENOTDIR for a link is told apart from a file by the look at the name itself.
  const int code = OpenDirectory(folder, O_NOFOLLOW, fd);
  if (code == ELOOP) {
    struct stat st {};
    // Example: a regular file fails the open, comes back as ELOOP, and lstat here turns it back
    // into ENOTDIR, while a real link keeps ELOOP.
    if (::lstat(WithoutTrailingSlash(folder).c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) return ENOTDIR;
  }
  return code;
}

int OpenFolderFollow(const std::string& folder, TFileDescriptor& fd) {
  return OpenDirectory(folder, 0, fd);
}

std::string OpenFolderRealPath(int dirFd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", dirFd);
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link, buffer.data(), buffer.size());
  // A length equal to the buffer size means readlink truncated the target; a target that does not
  // start with '/' is not taken as a path.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size() || buffer[0] != '/') return {};
  buffer.resize(static_cast<std::size_t>(n));
  // A folder removed while open reads " (deleted)": it has no real path any more.
  struct stat held {}, named {};
  // The path read back is kept only when it still names the folder that is held, compared by
  // device and inode; otherwise the result is empty.
  if (::fstat(dirFd, &held) != 0 || ::stat(buffer.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino)
    return {};
  if (buffer.back() != '/') buffer += '/';
  return buffer;
}

int FolderIdentity(int dirFd, std::uint64_t& device, std::uint64_t& inode) {
  struct stat st {};
  if (::fstat(dirFd, &st) != 0) return errno;
  device = st.st_dev;
  inode = st.st_ino;
  return 0;
}

int OpenSubfolder(int dirFd, const std::string& name, bool create, TFileDescriptor& fd) {
  // Only a single name component is accepted, so the folder opened always sits directly inside
  // dirFd.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return EINVAL;
  // EEXIST is tolerated so that an existing name is simply opened; the open and fstat below check
  // that it is a folder.
  if (create && ::mkdirat(dirFd, name.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  const int raw = ::openat(dirFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (raw < 0) {
    const int code = errno;
    struct stat st {};
    // errno was saved before fstatat could change it; a link at name turns the failure into ELOOP.
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
    return code;
  }
  fd.Reset(raw);
  struct stat st {};
  if (::fstat(raw, &st) != 0 || !S_ISDIR(st.st_mode)) {
    fd.Reset();
    return ELOOP;  // O_PATH|O_NOFOLLOW gave the link itself
  }
  return 0;
}

int RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
  if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int code = errno;
  // Only the two codes meaning the flag is unsupported fall back; any other error, EEXIST
  // included, is returned as is.
  if (code != EINVAL && code != ENOSYS) return code;
  // No RENAME_NOREPLACE on this filesystem: a hard link never replaces either.
  if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) return errno;
  // linkat itself fails with EEXIST when to is taken. If removing from then fails, the new name is
  // removed again so that only from remains.
  if (::unlinkat(fromDir, from.c_str(), 0) != 0) {
    const int unlinkCode = errno;
    ::unlinkat(toDir, to.c_str(), 0);
    return unlinkCode;
  }
  return 0;
}

int ExchangeAt(int dirFd, const std::string& a, const std::string& b) {
  return ::renameat2(dirFd, a.c_str(), dirFd, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

std::string ScratchName(const char* prefix) {
  // Shared by the whole process and atomic, so concurrent callers get distinct numbers; relaxed
  // order suffices because only uniqueness matters.
  static std::atomic<unsigned long long> counter{0};
  return std::string(prefix) + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

int MoveAside(int dirFd, const std::string& name, const char* prefix, std::string& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = ScratchName(prefix);
    const int code = RenameNoReplaceAt(dirFd, name, dirFd, temporary);
    // Only a taken name is retried, with the next counter value; temporary is cleared on every
    // outcome except success.
    if (code != EEXIST) {
      if (code != 0) temporary.clear();
      return code;
    }
  }
  temporary.clear();
  return EEXIST;
}

int OpenFileAt(int dirFd, const std::string& name, TFileDescriptor& fd) {
  int raw;
  do {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    raw = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return errno;
  fd.Reset(raw);
  struct stat st {};
  if (::fstat(raw, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) {
    fd.Reset();
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  ::fcntl(raw, F_SETFL, ::fcntl(raw, F_GETFL) & ~O_NONBLOCK);
  return 0;
}
