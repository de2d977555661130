#pragma once
// The freedesktop.org trash, written by our own code so desktop file managers list and
// restore what we put there:
//   home trash   $XDG_DATA_HOME/Trash (~/.local/share/Trash) for files on the home filesystem;
//   other files  $topdir/.Trash/$uid (an admin-made sticky .Trash) or $topdir/.Trash-$uid,
//                where $topdir is the mount point of the file's filesystem.
// Each trashed file F sits in files/F with info/F.trashinfo beside it:
//   [Trash Info]
//   Path=/home/u/Photos/a%20b.jpg      (percent-encoded; relative to $topdir for topdir trashes)
//   DeletionDate=2024-05-01T13:45:10   (local time)
#include <cstdint>
#include <string>

// The error TrashFile returns when the file's filesystem has no usable trash.
inline constexpr int kNoTrashError = 95;  // EOPNOTSUPP
// The error TrashFile returns when the user has no home folder (so no trash at all).
inline constexpr int kNoHomeError = 126;  // ENOKEY: "no home" has no errno of its own

// The user's home: $HOME when it is an absolute path, else the password database's entry;
// empty when there is none (or it is "/"). No trash is ever made without a home.
std::string TrashHomeFolder();
// True when there is a home, so the trash can be used.
bool TrashAvailable();
// The message of a trash run without a home.
inline constexpr char kNoHomeMessage[] =
    "There is no home folder (HOME is unset and the user has none in the password database), "
    "so there is no trash: delete the files permanently or set HOME.";

struct TrashLocation {
  bool ok = false;
  bool home = false;   // the home trash
  std::string dir;     // the trash folder (holding files/ and info/), no trailing '/'
  std::string topdir;  // mount point the info paths are relative to (empty for the home trash)
};

// The trash that takes files of path's filesystem. With create, missing trash folders are
// made (mode 0700); without it, ok is false when the trash does not exist yet.
TrashLocation TrashFor(const std::string& path, bool create);

// Moves one file (or symbolic link; never a folder) to its trash under a unique name.
// Returns 0, kNoTrashError when no trash can be used, or another errno value. On failure the
// file is where it was and no stray .trashinfo is left.
int TrashFile(const std::string& path);

// Where TrashFileAt put a file.
struct TTrashedFile {
  std::string filePath;  // the file under files/
  std::string infoPath;  // its .trashinfo
};
// TrashFile for the name `name` in the open folder dirFd; the info file names the folder's
// real path. With moved, tells where the file went (for RestoreTrashed).
int TrashFileAt(int dirFd, const std::string& name, TTrashedFile* moved);
// Puts a trashed file back under name in dirFd, never replacing a file there (EEXIST), and
// removes its info file. 0 or errno.
int RestoreTrashed(const TTrashedFile& moved, int dirFd, const std::string& name);

// Percent-encodes a path for the Path= key ('/' and unreserved bytes stay as they are).
std::string TrashEncodePath(const std::string& path);
// Decodes a Path= value; invalid escapes are kept as they stand.
std::string TrashDecodePath(const std::string& text);
