#include "platform/OperationLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/FileHelpers.h"
#include "platform/FileIO.h"
#include "platform/KnownFolders.h"
#include "platform/PathCodec.h"

namespace {

constexpr char kLockName[] = "veltrosa/operations.lock";
constexpr auto kRetryPause = std::chrono::milliseconds(100);

// $XDG_RUNTIME_DIR when it is an absolute path to a folder of this user (the base directory
// specification asks for one owned by the user, mode 0700).
std::string RuntimeFolder() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (!value || value[0] != '/') return {};
  struct stat st {};
  if (::stat(value, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
  std::string folder = value;
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string TOperationLock::LockFilePath() {
  std::string base = RuntimeFolder();
  if (base.empty()) base = EncodePath(CacheFolder());
  return base.empty() ? std::string() : base + kLockName;
}

bool TOperationLock::Open() {
  if (fd_) return true;
  path_ = LockFilePath();
  if (path_.empty()) {
    error_ = ENOENT;
    return false;
  }
  if (const int code = ForceFolders(ParentFolder(path_), 0700).Code; code != 0) {
    error_ = code;
    return false;
  }
  // Never through a link: the lock file is ours and stays a plain file in our folder.
  fd_.Reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!fd_) {
    error_ = errno;
    return false;
  }
  return true;
}

int TOperationLock::TryLock() {
  for (;;) {
    if (::flock(fd_.Get(), LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno == EAGAIN ? EWOULDBLOCK : errno;
  }
}

TLockOutcome TOperationLock::Acquire(bool wait, const std::function<bool()>& stopRequested,
                                     const std::function<void()>& onWait) {
  if (held_) return TLockOutcome::Taken;
  error_ = 0;
  if (!Open()) return TLockOutcome::Failed;
  bool waiting = false;
  for (;;) {
    if (stopRequested && stopRequested()) return TLockOutcome::Stopped;
    const int code = TryLock();
    if (code == 0) {
      held_ = true;
      return TLockOutcome::Taken;
    }
    if (code != EWOULDBLOCK) {
      error_ = code;
      return TLockOutcome::Failed;
    }
    if (!wait) return TLockOutcome::Busy;
    if (!waiting && onWait) onWait();
    waiting = true;
    // flock cannot wait for a flag, so the wait polls: a Stop is seen within a tenth of a
    // second, and nothing is changed while waiting.
    std::this_thread::sleep_for(kRetryPause);
  }
}

void TOperationLock::Release() {
  if (held_) ::flock(fd_.Get(), LOCK_UN);
  held_ = false;
  fd_.Reset();
}

std::string TOperationLock::FailureText() const {
  return "cannot lock '" + path_ + "', which lets only one Veltrosa file operation run at a time: " +
         std::strerror(error_) +
         "; nothing was done (make its folder writable, or set XDG_RUNTIME_DIR to a folder of "
         "yours)";
}
