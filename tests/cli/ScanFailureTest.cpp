// A scan that fails (here: a step that runs out of memory) ends the scan command with one
// error line and exit status 1, and writes no export as if the result were complete.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "cli/CliOptions.h"
#include "cli/ScanCommand.h"
#include "engine/ScanPipeline.h"
#include "testkit/TempHome.h"

namespace {

namespace fs = std::filesystem;

// Standard error into a file for the life of the object.
class CapturedStderr {
public:
  explicit CapturedStderr(const fs::path& file) : file_(file) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CapturedStderr() { Restore(); }
  std::string Take() {
    Restore();
    return testkit::ReadFileBytes(file_);
  }

private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  fs::path file_;
  int saved_ = -1;
};

struct StepHookReset {
  ~StepHookReset() { SetScanStepHook(nullptr); }
};

TEST(ScanCommandFailure, FailedScanIsOneErrorLineAndExitStatusOne) {
  testkit::TempDir dir;
  dir.write("a/x.txt", "same");
  dir.write("a/y.txt", "same");
  const fs::path csv = dir.path() / "r.csv";
  const auto parsed = veltrosa::cli::ParseCommandLine(
      {"scan", "--export", csv.string(), (dir.path() / "a").string()});
  ASSERT_TRUE(parsed.Ok()) << parsed.Error;

  StepHookReset reset;
  SetScanStepHook([](std::string_view step) {
    if (step == "pass") throw std::bad_alloc();
  });
  CapturedStderr err(dir.path() / "stderr.txt");
  const int status = veltrosa::cli::RunScanCommand(parsed.Options);
  const std::string text = err.Take();

  EXPECT_EQ(status, 1);
  EXPECT_EQ(text.rfind("veltrosa-cli: scan failed: Not enough memory to finish the scan.", 0), 0u)
      << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;  // one line
  EXPECT_FALSE(fs::exists(csv));

  // Without the failure the same command succeeds and exports.
  SetScanStepHook(nullptr);
  CapturedStderr quiet(dir.path() / "stderr2.txt");
  EXPECT_EQ(veltrosa::cli::RunScanCommand(parsed.Options), 0);
  quiet.Take();
  EXPECT_TRUE(fs::exists(csv));
}

}  // namespace
