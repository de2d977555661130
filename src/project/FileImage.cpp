/*
 * Reads a whole file into memory once it is known to be a regular file within a size limit, and
 * hands whole-file replacement to ReplaceFileContents with the path encoded for the system.
 */
#include "project/FileImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileDescriptor.h"
#include "platform/FileIO.h"
#include "platform/PathCodec.h"


TResult ReadWholeFile(const std::u16string& path, std::string& data, std::uint64_t maxSize) {
  data.clear();
  // O_NONBLOCK lets the open return at once for a FIFO, which the type check below then refuses.
  const TFileDescriptor fd(::open(EncodePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return TResult::FromErrno(errno);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return TResult::FromErrno(errno);
  if (S_ISDIR(st.st_mode)) return TResult::FromErrno(EISDIR);
  if (!S_ISREG(st.st_mode)) return TResult::Failure(EINVAL, u"It is not a regular file.");
  if (static_cast<std::uint64_t>(st.st_size) > maxSize)
    return TResult::Failure(EFBIG, u"The file is too large (" + DecodePath(std::to_string(st.st_size)) +
                                       u" bytes).");
  data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  // Reads at most the size fstat reported. EINTR retries; any other error empties data. A file
  // that got shorter ends the loop early, and data is cut to the bytes read.
  while (done < data.size()) {
    const ssize_t n = ::read(fd.Get(), data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      data.clear();
      return TResult::FromErrno(code);
    }
    if (n == 0) break;  // the file shrank while being read
    done += static_cast<std::size_t>(n);
  }
  data.resize(done);
  return TResult::Success();
}

TResult WriteFileReplacing(const std::u16string& path, std::string_view data) {
  return ReplaceFileContents(EncodePath(path), data);
}
