#pragma once
// Test helpers: every test process runs with HOME and the XDG folders pointed at a fresh
// temporary folder (set up before main), so no test touches the real home, settings or trash.
#include <filesystem>
#include <string>
#include <vector>

namespace testkit {

// The temporary home of this test process.
const std::filesystem::path& TestHome();

// A temporary folder removed with everything in it when the object goes away.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Creates a file (and its parent folders) below the folder with the given bytes.
  std::filesystem::path write(const std::string& relative, const std::string& bytes) const;

private:
  std::filesystem::path path_;
};

// The argv of a program built in this tree: under an emulator (32-bit tests on a kernel that
// cannot run them) the emulator comes first, so a test starts the child the way ctest started
// the test.
std::vector<std::string> BuiltProgramCommand(const std::string& program);
// True when the tests run under an emulator (see BuiltProgramCommand).
bool RunningUnderEmulator();

// Reads a whole file as bytes.
std::string ReadFileBytes(const std::filesystem::path& file);

}  // namespace testkit
