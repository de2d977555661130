/*
 * Gives each test process an isolated home and temporary folders. A function-local static
 * IsolatedHome, created before main through kHomeReady, makes a temporary folder, points HOME and
 * the XDG variables at subfolders of it, and deletes it when the process exits. TempDir makes a
 * fresh folder for each test and removes it on destruction, first restoring owner permissions so
 * read-only contents can be deleted. BuiltProgramCommand splits the '|'-separated emulator macro
 * into argv words ahead of the program.
 */
#include "testkit/TempHome.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace testkit {
namespace fs = std::filesystem;

namespace {

fs::path MakeTempFolder(const char* pattern) {
  std::string templ = (fs::temp_directory_path() / pattern).string();
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable copy of the template,
  // which then holds the created folder's name.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

struct IsolatedHome {
  fs::path home;
  IsolatedHome() {
    home = MakeTempFolder("veltrosa-home-XXXXXX");
    const auto set = [](const char* name, const fs::path& value) {
      fs::create_directories(value);
      setenv(name, value.c_str(), 1);
    };
    set("HOME", home);
    set("XDG_CONFIG_HOME", home / ".config");
    set("XDG_DATA_HOME", home / ".local/share");
    set("XDG_CACHE_HOME", home / ".cache");
    set("XDG_DOCUMENTS_DIR", home / "Documents");
    set("XDG_DESKTOP_DIR", home / "Desktop");
    set("XDG_RUNTIME_DIR", home / "runtime");
    // Sets the runtime folder to exactly owner read, write and execute, replacing any other bits.
    fs::permissions(home / "runtime", fs::perms::owner_all);
  }
  ~IsolatedHome() {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
};

// A function-local static is built on first use, so callers in other translation units never see
// it before it is constructed.
IsolatedHome& Home() {
  static IsolatedHome home;
  return home;
}

// Runs before main, so even static objects of the tests see the isolated home.
[[maybe_unused]] const bool kHomeReady = (Home(), true);

}  // namespace

const fs::path& TestHome() { return Home().home; }

bool RunningUnderEmulator() {
  // An empty macro, or one made only of separators, means no emulator.
  return std::string(VELTROSA_TEST_EMULATOR).find_first_not_of('|') != std::string::npos;
}

std::vector<std::string> BuiltProgramCommand(const std::string& program) {
  std::vector<std::string> argv;
  const std::string emulator = VELTROSA_TEST_EMULATOR;  // the emulator's words, '|'-separated
  // For example, "qemu-i386||-L|/x" gives qemu-i386, -L and /x, because empty words are skipped.
  for (std::size_t i = 0; i < emulator.size();) {
    std::size_t j = emulator.find('|', i);
    if (j == std::string::npos) j = emulator.size();
    if (j > i) argv.push_back(emulator.substr(i, j - i));
    i = j + 1;
  }
  argv.push_back(program);
  return argv;
}

TempDir::TempDir() : path_(MakeTempFolder("veltrosa-test-XXXXXX")) {}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only test folders removable again.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinks are skipped so that permissions are never changed on targets outside the folder.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The iterator does not visit the top folder itself.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(const std::string& relative, const std::string& bytes) const {
  const fs::path file = path_ / relative;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that failed to open also leaves the stream failed, so this one check covers both cases.
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::string ReadFileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace testkit
