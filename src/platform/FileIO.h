#pragma once
// File I/O shared by every layer: writing a whole buffer to a descriptor, replacing a file
// atomically by a new one made beside it, and the folder and name parts of a path. Paths are
// native byte strings.
#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/Result.h"

// Writes all of data to fd, going on after short writes and EINTR. Returns 0 or errno.
int WriteAll(int fd, std::string_view data);

// The folder holding path, without a final '/': "/a/b" for "/a/b/c", "/" for "/c", "." for a
// bare name. A final '/' of path itself is not removed ("/a/b/" gives "/a/b").
std::string ParentFolder(std::string_view path);
// The folder part of path with its final '/', ready to take a sibling's name: "/a/b/" for
// "/a/b/c", "/" for "/c", "./" for a bare name.
std::string FolderPart(std::string_view path);
// What follows the last '/' of path (all of it without one).
std::string NamePart(std::string_view path);

// Flushes a folder's entries to disk, so a rename or a new name in it survives a crash.
// Returns 0 or errno (callers that have already done their work may ignore it).
int SyncFolder(const std::string& folder);

// rename() that never replaces the target: renameat2(RENAME_NOREPLACE) where the filesystem
// has it, else a hard link plus unlink (link fails on an existing name), else a check just
// before a plain rename on filesystems that have neither (FAT, some network mounts). Returns
// 0, EEXIST when to exists, or the errno of the rename (EXDEV across filesystems).
int RenameNoReplace(const std::string& from, const std::string& to);

// How ReplaceFile treats the permissions of the file it writes.
struct TReplaceOptions {
  mode_t NewFileMode = 0666;  // for a target that does not exist yet (the umask applies)
  bool KeepMode = true;       // an existing target keeps its permissions; else NewFileMode
};

// Fills the temporary file of ReplaceFile through fd; returns 0 or errno.
using TFileFiller = std::function<int(int fd)>;

// Replaces the file at path by what fill writes: the data goes into a new temporary file in
// the target's folder (ReplaceTempPrefix), which is flushed to disk, renamed over the target,
// and the folder flushed too. A failure at any step removes the temporary and leaves the
// target as it was. Only regular files are written: a symbolic link is followed only when it
// belongs to this user or to root and leads to a regular file or to nothing yet (see
// ResolveWriteTarget), so the link stays and the file it points to is replaced. The failure's
// Message is the refusal sentence or the system's text of the errno (without the path).
TResult ReplaceFile(const std::string& path, const TFileFiller& fill, const TReplaceOptions& options = {});
TResult ReplaceFileContents(const std::string& path, std::string_view data,
                            const TReplaceOptions& options = {});

// The start of every temporary name ReplaceFile uses for target: ".<name>.tmp" in the
// target's folder (the name cut to 200 bytes), followed by the process id and a counter.
std::string ReplaceTempPrefix(std::string_view target);
