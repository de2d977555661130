#include "preview/PreviewFile.h"

#include "engine/DImage.h"
#include "platform/PathCodec.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

TPreviewFd::~TPreviewFd() { Close(); }

TPreviewFd& TPreviewFd::operator=(TPreviewFd&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

int TPreviewFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void TPreviewFd::Close() {
  if (fd_ >= 0) ::close(fd_);  // never retried: the descriptor is gone after EINTR on Linux
  fd_ = -1;
}

std::int64_t PreviewFileSize(const std::u16string& path) {
  struct stat st {};
  if (path.empty() || ::stat(EncodePath(path).c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

TPreviewFd OpenPreviewFile(const std::u16string& path) {
  // O_NONBLOCK: a name that became a pipe between the check and the open must not block.
  int fd;
  do {
    fd = ::open(EncodePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return TPreviewFd();
  TPreviewFd file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return TPreviewFd();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return file;
}

std::unique_ptr<QIODevice> OpenPreviewDevice(const std::u16string& path) {
  TPreviewFd fd = OpenPreviewFile(path);
  if (!fd.IsOpen()) return nullptr;
  auto device = std::make_unique<QFile>();
  if (!device->open(fd.Get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return nullptr;
  fd.Release();
  return device;
}

std::string ReadPreviewHead(const std::u16string& path, std::size_t count) {
  TPreviewFd fd = OpenPreviewFile(path);
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (fd.IsOpen() && got < count) {
    const ssize_t n = ::pread(fd.Get(), bytes.data() + got, count - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

QString PreviewExtension(const std::u16string& path) {
  const std::size_t slash = path.rfind(PathDelim);
  const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  std::u16string ext = ExtractExtensionLower(name);
  if (!ext.empty() && ext[0] == u'.') ext.erase(0, 1);
  return QString::fromStdU16String(ext);
}
