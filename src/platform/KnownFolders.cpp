/*
 * Finds the user's and the system's standard folders from environment variables, the password
 * database and user-dirs.dirs. Byte-string helpers resolve each value first; Folder then decodes
 * it to UTF-16 with a trailing '/', and an empty byte string stays empty to mark a folder that was
 * not found. UserDir tries its variable, then the config file, then a name under home.
 * GetSystemFolders gathers these together with fixed system paths.
 */
#include "platform/KnownFolders.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/DirList.h"
#include "platform/PathCodec.h"

namespace {

std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// A non-empty HOME wins even when it differs from the password entry; getpwuid_r is only the
// fallback.
std::string HomeBytes() {
  std::string home = EnvValue("HOME");
  if (!home.empty()) return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

std::u16string Folder(const std::string& bytes) {
  if (bytes.empty()) return {};
  return IncludeTrailingPathDelimiter(DecodePath(bytes));
}

// An XDG base folder: the variable when it holds an absolute path, else home + fallback.
std::u16string XdgBase(const char* var, const char* fallback) {
  const std::string v = EnvValue(var);
  // A relative value is ignored, as if the variable were unset.
  if (!v.empty() && v[0] == '/') return Folder(v);
  const std::string home = HomeBytes();
  if (home.empty()) return {};
  return Folder(home + "/" + fallback);
}

// One entry of user-dirs.dirs, e.g. XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string UserDirsEntry(const std::string& name) {
  const std::u16string config = ConfigFolder();
  if (config.empty()) return {};
  std::ifstream in(EncodePath(config) + "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l(line);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    // Lines are matched by prefix, and the '=' check below then skips longer names such as
    // XDG_DOCUMENTS_DIR2.
    if (l.substr(0, name.size()) != name) continue;
    l.remove_prefix(name.size());
    if (l.empty() || l.front() != '=') continue;
    l.remove_prefix(1);
    if (l.size() < 2 || l.front() != '"') continue;
    const std::size_t close = l.find('"', 1);
    if (close == std::string_view::npos) continue;
    std::string_view value = l.substr(1, close - 1);
    std::string result;
    // Example: "$HOME/Documents" with HOME set to /home/u yields /home/u/Documents, while an empty
    // value "" is skipped.
    if (value.substr(0, 5) == "$HOME") {
      result = HomeBytes();
      value.remove_prefix(5);
    } else if (value.empty() || value.front() != '/') {
      continue;  // only absolute or $HOME-relative paths are valid
    }
    result.append(value);
    return result;
  }
  return {};
}

std::string UserDir(const char* var, const char* fallback) {
  std::string v = EnvValue(var);
  if (!v.empty() && v[0] == '/') return v;
  v = UserDirsEntry(var);
  if (!v.empty()) return v;
  const std::string home = HomeBytes();
  return home.empty() ? std::string() : home + "/" + fallback;
}

}  // namespace

std::u16string HomeFolder() { return Folder(HomeBytes()); }

std::u16string ProfilesFolder() { return u"/home/"; }

std::u16string ConfigFolder() { return XdgBase("XDG_CONFIG_HOME", ".config"); }
std::u16string DataFolder() { return XdgBase("XDG_DATA_HOME", ".local/share"); }
std::u16string CacheFolder() { return XdgBase("XDG_CACHE_HOME", ".cache"); }

std::u16string UserDesktopFolder() { return Folder(UserDir("XDG_DESKTOP_DIR", "Desktop")); }

std::u16string UserDocumentsFolder() {
  const std::string dir = UserDir("XDG_DOCUMENTS_DIR", "Documents");
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    // Create it with its missing parents (mkdir -p), private to the user like a home folder.
    for (std::size_t i = 1; i <= dir.size(); ++i) {
      if (i == dir.size() || dir[i] == '/') {
        const std::string part = dir.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return {};
      }
    }
  }
  // This check is still needed because the path may exist as something other than a folder.
  if (!IsDirectoryPath(DecodePath(dir))) return {};
  return Folder(dir);
}

TSystemFolders GetSystemFolders() {
  TSystemFolders f;
  f.Profile = HomeFolder();
  f.Profiles = ProfilesFolder();
  if (!f.Profile.empty()) {
    for (const char16_t* sub : {u".config/", u".local/", u".cache/"})
      f.AppDataParents.push_back(f.Profile + sub);
  }
  for (const std::u16string& xdg : {ConfigFolder(), DataFolder(), CacheFolder()}) {
    bool known = xdg.empty();
    for (const auto& p : f.AppDataParents)
      if (xdg.compare(0, p.size(), p) == 0) known = true;  // already inside one of them
    if (!known) f.AppDataParents.push_back(xdg);
  }
  f.SystemRoots = {u"/bin/", u"/boot/", u"/etc/", u"/lib/", u"/lib32/", u"/lib64/", u"/libx32/",
                   u"/sbin/", u"/usr/"};
  f.ProgramFiles = u"/opt/";
  f.CommonAppData = u"/var/";
  f.Desktop = UserDesktopFolder();
  return f;
}
