/*
 * Maps the escaped UTF-16 paths to native bytes with EncodePath and lets only regular files
 * through. OpenPreviewFile is the single opening routine, and the QIODevice wrapper and the head
 * reader both build on it, so they share its checks.
 */
#include "preview/PreviewFile.h"

#include "engine/DImage.h"
#include "platform/PathCodec.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::int64_t PreviewFileSize(const std::u16string& path) {
  struct stat st {};
  // An empty path fails before any system call; stat follows symbolic links, so a link to a
  // regular file counts as that file.
  if (path.empty() || ::stat(EncodePath(path).c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

TFileDescriptor OpenPreviewFile(const std::u16string& path) {
  // O_NONBLOCK: a name that became a pipe between the check and the open must not block.
  const std::string bytes = EncodePath(path);
  TFileDescriptor file;
  do {
    // Retried when a signal interrupts the call; O_CLOEXEC keeps the descriptor out of child
    // processes.
    file.Reset(::open(bytes.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  } while (!file && errno == EINTR);
  if (!file) return file;
  struct stat st {};
  // The open descriptor is checked rather than the name, so a file swapped after the size check is
  // still refused.
  if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return TFileDescriptor();
  ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
  return file;
}

std::unique_ptr<QIODevice> OpenPreviewDevice(const std::u16string& path) {
  TFileDescriptor fd = OpenPreviewFile(path);
  if (!fd.Valid()) return nullptr;
  auto device = std::make_unique<QFile>();
  if (!device->open(fd.Get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return nullptr;
  // Given up only once QFile holds it with AutoCloseHandle; if open fails, fd keeps it.
  fd.Release();
  return device;
}

std::string ReadPreviewHead(const std::u16string& path, std::size_t count) {
  TFileDescriptor fd = OpenPreviewFile(path);
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (fd.Valid() && got < count) {
    // pread reads at offset `got`, whatever the file position is. For a 100-byte file and a count
    // of 65536, it returns 100, then 0, and the string is cut to 100 bytes.
    const ssize_t n = ::pread(fd.Get(), bytes.data() + got, count - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

QString PreviewExtension(const std::u16string& path) {
  // Only the part after the last delimiter is searched, so a dot in a folder name is never taken
  // for the extension.
  const std::size_t slash = path.rfind(PathDelim);
  const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  std::u16string ext = ExtractExtensionLower(name);
  if (!ext.empty() && ext[0] == u'.') ext.erase(0, 1);
  return QString::fromStdU16String(ext);
}
