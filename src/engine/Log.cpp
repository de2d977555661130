#include "engine/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include "platform/FileDescriptor.h"
#include "platform/PathCodec.h"

bool LoggingOn = true;

const char16_t* const KindNames[5] = {u"", u"Information", u"Warning", u"Error", u"FATAL ERROR"};

namespace {

// Local date and time of now, in the user's date and time format.
std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%x %X", &local);
  return std::string(buf, n);
}

}  // namespace

TLog::TLog() = default;

TLog::~TLog() { CloseLog(); }

void TLog::SetFileName(const std::u16string& path) {
  if (path == fileName_) return;
  CloseLog();
  fileName_ = path;
  OpenLog();
}

bool TLog::OpenLog() {
  std::lock_guard<std::mutex> guard(lock_);
  if (file_) return true;
  if (fileName_.empty()) return false;
  const std::string path = EncodePath(fileName_);
  // Created with the user's rights only: a scan log lists the user's file names.
  TFileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return false;
  file_ = ::fdopen(fd.Get(), "wb");
  if (!file_) return false;
  fd.Release();  // the stream owns it now
  return true;
}

void TLog::CloseLog() {
  std::lock_guard<std::mutex> guard(lock_);
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

void TLog::WriteEntry(int kind, const std::u16string& text) {
  if (!LoggingOn) return;
  std::string line;
  if (MessageMode == lmmFullTimeInfo) {
    const int k = kind >= 0 && kind <= 4 ? kind : 0;
    line = "[" + NowText() + "] " + EncodePath(KindNames[k]) + " : ";
  }
  // File names are written as their own bytes, so the log names every file exactly.
  line += EncodePath(text);
  line += "\r\n";
  std::lock_guard<std::mutex> guard(lock_);
  if (!file_) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}
