// 64-bit file sizes and offsets also in 32-bit builds.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif
#include "platform/Trash.h"

#include "platform/FileDescriptor.h"
#include "platform/FileHelpers.h"
#include "platform/FileIO.h"
#include "platform/FolderHandle.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <vector>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxTrashNameTries = 100000;

bool StatPath(const std::string& path, struct stat& st, bool follow = true) {
  return (follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0;
}

// $XDG_DATA_HOME when set to an absolute path, else ~/.local/share; empty without a home.
std::string DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const std::string home = TrashHomeFolder();
  return home.empty() ? std::string() : home + "/.local/share";
}

// A real folder (not a link) owned by uid.
bool IsOwnedFolder(const std::string& path, uid_t uid) {
  struct stat st {};
  return StatPath(path, st, false) && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

// Makes dir (mode 0700) when missing and checks it is a real folder owned by uid.
bool EnsureOwnedFolder(const std::string& dir, uid_t uid, bool create) {
  if (create && ::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsOwnedFolder(dir, uid);
}

// Makes sure files/ and info/ exist below a trash folder.
bool EnsureTrashLayout(const std::string& dir, uid_t uid, bool create) {
  return EnsureOwnedFolder(dir, uid, create) && EnsureOwnedFolder(dir + "/files", uid, create) &&
         EnsureOwnedFolder(dir + "/info", uid, create);
}

std::string DeletionDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// Cuts a name to at most limit bytes without splitting a UTF-8 sequence.
std::string CutName(const std::string& name, std::size_t limit) {
  if (name.size() <= limit) return name;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

// Candidate names in the trash: "a.jpg", "a.2.jpg", "a.3.jpg"... short enough that the
// .trashinfo name still fits into NAME_MAX.
std::string TrashName(const std::string& name, int attempt) {
  constexpr std::size_t kRoom = NAME_MAX - (sizeof(".trashinfo") - 1);
  std::string stem = name, ext;
  const auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  const std::string number = attempt > 1 ? "." + std::to_string(attempt) : std::string();
  if (ext.size() > kRoom / 2) ext.clear(), stem = name;
  const std::size_t stemRoom = kRoom - number.size() - ext.size();
  return CutName(stem, stemRoom) + number + ext;
}

}  // namespace

std::string TrashEncodePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string TrashDecodePath(const std::string& text) {
  const auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string TrashHomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  // No usable $HOME (a service, a cron job): the password database knows the home.
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/')
    return {};
  const std::string dir = found->pw_dir;
  // "/" is what accounts without a home get; a trash at the filesystem root is never made.
  if (dir == "/") return {};
  return dir;
}

bool TrashAvailable() { return !DataHome().empty(); }

TrashLocation TrashFor(const std::string& path, bool create) {
  TrashLocation loc;
  const uid_t uid = ::getuid();
  struct stat folderStat {};
  if (!StatPath(ParentFolder(path), folderStat)) return loc;
  const std::string dataHome = DataHome();
  if (dataHome.empty()) return loc;

  // The home trash takes the files of the filesystem that holds the data folder.
  // Not made: the home trash is skipped and the trash of the file's filesystem is tried below.
  if (create) static_cast<void>(ForceFolders(dataHome));
  struct stat homeStat {};
  if (StatPath(dataHome, homeStat) && homeStat.st_dev == folderStat.st_dev) {
    loc.dir = dataHome + "/Trash";
    loc.home = true;
    loc.ok = EnsureTrashLayout(loc.dir, uid, create);
    return loc;
  }

  const MountInfo mount = MountOf(ParentFolder(path));
  if (!mount.ok) return loc;
  loc.topdir = mount.mountPoint;
  const std::string base = loc.topdir == "/" ? std::string() : loc.topdir;
  const std::string uidText = std::to_string(uid);

  // An administrator-made $topdir/.Trash counts only when it is a real, sticky folder.
  struct stat shared {};
  if (StatPath(base + "/.Trash", shared, false) && S_ISDIR(shared.st_mode) &&
      (shared.st_mode & S_ISVTX) != 0) {
    loc.dir = base + "/.Trash/" + uidText;
    if (EnsureTrashLayout(loc.dir, uid, create)) {
      loc.ok = true;
      return loc;
    }
  }
  loc.dir = base + "/.Trash-" + uidText;
  loc.ok = EnsureTrashLayout(loc.dir, uid, create);
  return loc;
}

int TrashFile(const std::string& path) {
  TFileDescriptor dir;
  if (const int code = OpenFolderFollow(ParentFolder(path), dir); code != 0) return code;
  return TrashFileAt(dir.Get(), NamePart(path), nullptr);
}

int TrashFileAt(int dirFd, const std::string& name, TTrashedFile* moved) {
  struct stat fileStat {};
  if (::fstatat(dirFd, name.c_str(), &fileStat, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISDIR(fileStat.st_mode)) return EISDIR;
  const std::string folder = OpenFolderRealPath(dirFd);
  if (folder.empty()) return ENOENT;
  const std::string path = folder + name;

  if (!TrashAvailable()) return kNoHomeError;
  const TrashLocation loc = TrashFor(path, true);
  if (!loc.ok) return kNoTrashError;
  // A trash on another filesystem would turn the rename into a copy: refuse instead.
  struct stat trashStat {};
  if (!StatPath(loc.dir + "/files", trashStat) || trashStat.st_dev != fileStat.st_dev)
    return kNoTrashError;

  std::string shown = path;
  if (!loc.home && loc.topdir != "/" && path.compare(0, loc.topdir.size() + 1, loc.topdir + "/") == 0)
    shown = path.substr(loc.topdir.size() + 1);
  else if (!loc.home && loc.topdir == "/" && !path.empty() && path[0] == '/')
    shown = path.substr(1);
  const std::string info = "[Trash Info]\nPath=" + TrashEncodePath(shown) +
                           "\nDeletionDate=" + DeletionDateNow() + "\n";

  for (int attempt = 1; attempt <= kMaxTrashNameTries; ++attempt) {
    const std::string candidate = TrashName(name, attempt);
    const std::string infoPath = loc.dir + "/info/" + candidate + ".trashinfo";
    // The info file is made first and exclusively: it reserves the name.
    TFileDescriptor fd(::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      return errno;
    }
    int written = WriteAll(fd.Get(), info);
    if (const int closed = fd.Close(); written == 0) written = closed;
    if (written != 0) {
      ::unlink(infoPath.c_str());
      return written;
    }
    const std::string filePath = loc.dir + "/files/" + candidate;
    const int code = RenameNoReplaceAt(dirFd, name, AT_FDCWD, filePath);
    if (code == 0) {
      if (moved) {
        moved->filePath = filePath;
        moved->infoPath = infoPath;
      }
      return 0;
    }
    ::unlink(infoPath.c_str());
    if (code != EEXIST) return code;
  }
  return EEXIST;
}

int RestoreTrashed(const TTrashedFile& moved, int dirFd, const std::string& name) {
  const int code = RenameNoReplaceAt(AT_FDCWD, moved.filePath, dirFd, name);
  if (code == 0) ::unlink(moved.infoPath.c_str());
  return code;
}
