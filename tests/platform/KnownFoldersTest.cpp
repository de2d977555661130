/*
 * Checks where the home, config, cache, data, desktop and documents folders resolve under the test
 * home. Resolution follows the XDG variables, the user-dirs.dirs file and fixed fallbacks. The
 * test also checks that the system folder set has fixed values ending in a slash. ScopedEnv sets
 * or unsets one variable and restores it when its scope ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/KnownFolders.h"
#include "platform/PathCodec.h"
#include "testkit/TempHome.h"

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
public:
  // Only the name pointer is kept, so the name must outlive the object; a null value unsets the
  // variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// Converts a path into the UTF-16 form that the folder functions return, so the two can be
// compared.
std::u16string U(const std::filesystem::path& p) { return DecodePath(p.string()); }

}  // namespace

TEST(KnownFolders, XdgVariablesAndFallbacks) {
  const auto home = testkit::TestHome();
  EXPECT_EQ(HomeFolder(), U(home) + u"/");
  EXPECT_EQ(ConfigFolder(), U(home / ".config/"));
  {
    ScopedEnv unset("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(ConfigFolder(), U(home / ".config/"));
  }
  {
    ScopedEnv relative("XDG_CACHE_HOME", "relative/cache");  // not absolute: ignored
    EXPECT_EQ(CacheFolder(), U(home / ".cache/"));
  }
  EXPECT_EQ(DataFolder(), U(home / ".local/share/"));
  EXPECT_EQ(UserDesktopFolder(), U(home / "Desktop/"));
}

TEST(KnownFolders, DocumentsFromUserDirsFileAndCreatedWhenMissing) {
  const auto home = testkit::TestHome();
  ScopedEnv docs("XDG_DOCUMENTS_DIR", nullptr);
  {
    // $HOME in the file is expanded to the home folder, and the missing folder is created.
    std::ofstream(home / ".config/user-dirs.dirs") << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Papers/Mine\"\n";
  }
  EXPECT_EQ(UserDocumentsFolder(), U(home / "Papers/Mine/"));
  EXPECT_TRUE(std::filesystem::is_directory(home / "Papers/Mine"));
  std::filesystem::remove(home / ".config/user-dirs.dirs");
  // Without the file, the fallback Documents folder under home is used.
  EXPECT_EQ(UserDocumentsFolder(), U(home / "Documents/"));
}

TEST(KnownFolders, SystemFoldersEndWithDelimiter) {
  const TSystemFolders f = GetSystemFolders();
  EXPECT_EQ(f.Profiles, u"/home/");
  EXPECT_EQ(f.ProgramFiles, u"/opt/");
  EXPECT_EQ(f.CommonAppData, u"/var/");
  EXPECT_EQ(f.AppDataParents.size(), 3u);  // XDG folders of the test home lie inside them
  for (const auto& s : f.SystemRoots) EXPECT_EQ(s.back(), u'/');
  EXPECT_EQ(f.Profile, HomeFolder());
}
