#include "project/FileImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "platform/FileHelpers.h"
#include "platform/PathCodec.h"

namespace {

std::u16string SystemReason(int error) {
  return DecodePath(std::generic_category().message(error));
}

// Closes a descriptor when it goes away.
class TFd {
public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_;
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string TempNameFor(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder + "." + name.substr(0, 200) + ".tmp" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1));
}

}  // namespace

bool ReadWholeFile(const std::u16string& path, std::string& data, std::u16string& reason,
                   std::uint64_t maxSize) {
  data.clear();
  TFd fd(::open(EncodePath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    reason = SystemReason(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    reason = SystemReason(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    reason = SystemReason(EISDIR);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = u"It is not a regular file.";
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) > maxSize) {
    reason = u"The file is too large (" + DecodePath(std::to_string(st.st_size)) + u" bytes).";
    return false;
  }
  data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::read(fd.get(), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      reason = SystemReason(errno);
      return false;
    }
    if (n == 0) break;  // the file shrank while being read
    done += static_cast<std::size_t>(n);
  }
  data.resize(done);
  return true;
}

bool WriteFileReplacing(const std::u16string& path, std::string_view data, std::u16string& reason) {
  // Links are followed only when they belong to this user or to root, and only to regular
  // files: a link planted in a shared folder never redirects the write.
  std::string target, offending;
  if (const int code = ResolveWriteTarget(EncodePath(path), target, offending); code != 0) {
    reason = DecodePath(WriteTargetRefusal(code, offending));
    return false;
  }
  if (target.empty() || target.back() == '/') {
    reason = SystemReason(EISDIR);
    return false;
  }
  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) {
    reason = SystemReason(EISDIR);
    return false;
  }
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TempNameFor(target);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    reason = SystemReason(errno);
    return false;
  }
  TFd file(fd);
  int error = 0;
  if (exists && ::fchmod(file.get(), old.st_mode & 07777) != 0) error = errno;
  if (!error && !WriteAll(file.get(), data)) error = errno;
  if (!error && ::fsync(file.get()) != 0) error = errno;
  if (!error && ::close(file.release()) != 0) error = errno;
  if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temp.c_str());
    reason = SystemReason(error);
    return false;
  }
  // Make the new directory entry durable too; a failure here changes nothing for the user.
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}
