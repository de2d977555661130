// 64-bit file sizes and offsets also in 32-bit builds.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "platform/FileIO.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileDescriptor.h"
#include "platform/FileHelpers.h"
#include "platform/PathCodec.h"

int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // no progress and no error: never loop for ever
    // A short write advances the view by the n bytes written and the loop writes the rest; for
    // example 10 bytes with n = 4 leaves 6 for the next pass.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string ParentFolder(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // A slash at position 0 means the file lies in the root, so "/" is returned rather than an empty
  // folder.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string FolderPart(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string("./") : std::string(path.substr(0, slash + 1));
}

std::string NamePart(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

int SyncFolder(const std::string& folder) {
  const TFileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return errno;
  return ::fsync(dir.Get()) == 0 ? 0 : errno;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  // These three errors mean the kernel or filesystem lacks RENAME_NOREPLACE; any other error,
  // EEXIST and EXDEV among them, is final.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
  // link fails with EEXIST on an existing name, so claiming the new name cannot replace a file.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return 0;
    err = errno;
    ::unlink(to.c_str());  // leave the disk as it was
    return err;
  }
  err = errno;
  // Only errors that mean the filesystem cannot make this hard link lead on to the plain rename;
  // EEXIST and other failures are returned as they are.
  if (err != EPERM && err != ENOTSUP && err != EOPNOTSUPP && err != EMLINK) return err;
  struct stat st;
  // lstat makes a dangling symbolic link at the destination count as existing too.
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::string ReplaceTempPrefix(std::string_view target) {
  const auto slash = target.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : target.substr(0, slash + 1);
  const std::string_view name = slash == std::string_view::npos ? target : target.substr(slash + 1);
  // For example "/d/a.txt" gives "/d/.a.txt.tmp"; cutting the name to 200 bytes leaves room for
  // the process id and counter that CreateTemporary appends.
  return std::string(folder) + "." + std::string(name.substr(0, 200)) + ".tmp";
}

namespace {

// A new temporary file for target that nobody else has: O_EXCL on a fresh name.
TFileDescriptor CreateTemporary(const std::string& target, mode_t mode, std::string& temp) {
  // Static and atomic, so calls from several threads never build the same name within this
  // process.
  static std::atomic<unsigned> counter{0};
  const std::string prefix = ReplaceTempPrefix(target) + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = prefix + std::to_string(counter.fetch_add(1));
    TFileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    // Any failure other than EEXIST ends the search; the empty descriptor comes back with errno
    // still set for the caller.
    if (fd || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return TFileDescriptor();
}

}  // namespace

TResult ReplaceFile(const std::string& path, const TFileFiller& fill, const TReplaceOptions& options) {
  std::string target, offending;
  if (const int code = ResolveWriteTarget(path, target, offending).Code; code != 0)
    return TResult::Failure(code, DecodePath(WriteTargetRefusal(code, offending)));
  // An empty target or one ending with '/' can only name a folder.
  if (target.empty() || target.back() == '/') return TResult::FromErrno(EISDIR);
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return TResult::FromErrno(EISDIR);
  if (exists && !S_ISREG(old.st_mode)) return TResult::FromErrno(EINVAL);

  std::string temp;
  TFileDescriptor file = CreateTemporary(target, options.NewFileMode, temp);
  if (!file) return TResult::FromErrno(errno);
  int error = 0;
  // The 07777 mask keeps the permission, setuid, setgid and sticky bits of the old file and drops
  // its file-type bits.
  if (exists && options.KeepMode && ::fchmod(file.Get(), old.st_mode & 07777) != 0) error = errno;
  if (!error) error = fill(file.Get());
  if (!error && ::fsync(file.Get()) != 0) error = errno;
  // Close runs even after an earlier failure so the descriptor is released, but its error counts
  // only when nothing failed before it.
  if (const int closed = file.Close(); !error) error = closed;
  // rename swaps the entry in one step, so a reader of target sees either the old or the complete
  // new content.
  if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temp.c_str());
    return TResult::FromErrno(error);
  }
  // The new entry is made durable too; a failure here changes nothing for the caller.
  SyncFolder(ParentFolder(target));
  return TResult::Success();
}

TResult ReplaceFileContents(const std::string& path, std::string_view data, const TReplaceOptions& options) {
  // The lambda holds only a view of data; this is enough because ReplaceFile calls fill before it
  // returns.
  return ReplaceFile(path, [data](int fd) { return WriteAll(fd, data); }, options);
}
