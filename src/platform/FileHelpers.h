#pragma once
// File helpers shared by the checking windows and the file operation run: delete (to the
// trash or permanently), move and copy of one file, path splitting, byte-size and error texts,
// trash queries. Paths are native byte strings; the helpers never throw. The file operations
// return a TResult: a failure carries the errno value (Code) and the system's text for it
// (Message); callers that word their own messages build them from Code.
#include <cstdint>
#include <string>

#include "platform/Result.h"

// Deletes one file (never a folder). With toTrash the file goes to the freedesktop.org trash
// of its filesystem (see Trash.h), otherwise it is unlinked.
TResult DeletePath(const std::string& path, bool toTrash);

// Moves one file to destination: a rename on the same filesystem, else a copy (see CopyPath)
// followed by the deletion of the source. An existing destination is never replaced
// (EEXIST); missing destination folders are created. When notKept is
// given, it receives what a copy across filesystems could not keep ("owner", "extended
// attribute user.x"...), comma-separated; empty when everything was kept.
TResult MovePath(const std::string& source, const std::string& destination,
             std::string* notKept = nullptr);

// Copies one file to destination, keeping its owner and group (where allowed), mode, times
// and extended attributes, and flushing the data to disk. The data goes into an unfinished
// file beside the destination (UnfinishedCopyName) that gets the final name only when
// complete, so an interrupted copy never leaves a partial file under the final name; a
// leftover of an earlier interrupted copy to the same name is removed (see CopyOpenFileAt).
// An existing
// destination is never replaced (EEXIST); missing destination folders are created.
// notKept as for MovePath.
TResult CopyPath(const std::string& source, const std::string& destination,
             std::string* notKept = nullptr);

// CopyPath from an open regular file to the free name `name` in the open folder dirFd (never
// replacing a file). The unfinished file carries a marker (an extended attribute, where the
// filesystem keeps them) until it is complete: only a marked file of this user is ever removed
// as the leftover of an interrupted copy; any other file of that name is left alone and the
// copy takes another unfinished name.
TResult CopyOpenFileAt(int in, int dirFd, const std::string& name, std::string* notKept = nullptr);

// The name an unfinished copy to destination has until it is complete: a hidden name in the
// destination's folder ending in ".vltr-unfinished", never longer than a file name may be.
std::string UnfinishedCopyName(const std::string& destination);
// Test seam: called after each chunk a copy has written to its unfinished file (null in the
// program), so a test can end the process at a fixed point of a copy.
extern void (*AfterCopyChunk)();

// What statx says of one path (a symbolic link itself, not its target).
struct FileIdentity {
  bool regular = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t links = 0;
  std::int64_t size = 0;
  std::uint64_t modifiedTime = 0;  // FILETIME
  bool SameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};
// Fails with the errno of the failed look-up.
TResult IdentifyFile(const std::string& path, FileIdentity& identity);

// Compares two files byte for byte: equal is set on success; a failed read fails with its errno.
TResult CompareFileContents(const std::string& a, const std::string& b, bool& equal);
// The same for two open files, read from their starts.
TResult CompareOpenFiles(int first, int second, bool& equal);

// The file a write to path should replace. A symbolic link is followed only when it belongs
// to this user or to root (as the kernel's protected-symlinks rule does in shared folders),
// and what it leads to must be a regular file or not exist yet. Sets resolved on success;
// otherwise fails with an errno value (ELOOP, EPERM for a link of another user, EINVAL for a
// target that is not a regular file), the WriteTargetRefusal sentence as its message, and
// offending names the link or file that was refused.
TResult ResolveWriteTarget(const std::string& path, std::string& resolved, std::string& offending);
// A sentence for a refusal of ResolveWriteTarget: what was refused and why.
std::string WriteTargetRefusal(int code, const std::string& offending);

// The same for paths kept as UTF-16 text (encoded losslessly to the file name bytes).
TResult DeletePath(const std::u16string& path, bool toTrash);
TResult MovePath(const std::u16string& source, const std::u16string& destination);
TResult CopyPath(const std::u16string& source, const std::u16string& destination);

// Creates a folder with all missing parents (each made with mode, before the umask); success
// also when it exists.
TResult ForceFolders(const std::string& folder, unsigned mode = 0777);

// The filesystem a path lives on, found in /proc/self/mountinfo.
struct MountInfo {
  bool ok = false;
  std::uint64_t device = 0;  // st_dev of the filesystem
  std::string mountPoint;    // e.g. "/" or "/media/usb"
  std::string fsType;        // e.g. "ext4", "nfs4", "fuse.sshfs"
  std::string source;        // e.g. "/dev/sdb1"
};
// The mount holding path (which must exist). ok is false when it cannot be found.
MountInfo MountOf(const std::string& path);

// A path split into its filesystem ("drive"), the whole absolute folder ending with '/' and
// the file name. ok is false when the folder does not exist.
struct SplitPathResult {
  bool ok = false;
  std::uint64_t device = 0;
  std::string mountPoint;
  std::string folder;  // "/home/u/a/" for /home/u/a/x.jpg, "/" for a file in the root
  std::string name;
};
SplitPathResult SplitPath(const std::string& path);

// The shell's short byte-size text: "512 bytes", "1.45 MB", "14.5 GB" (three significant
// digits, truncated).
std::string FormatByteSize(std::int64_t bytes);

// The system text of an errno value; empty for 0.
std::string FileOperationErrorText(int code);

// Hexadecimal code text with at least two upper-case digits: 13 -> "0D".
std::string ErrorCodeHex(int code);

// The symbolic name of an errno value ("EACCES"); "error N" for a number without one.
std::string ErrorCodeName(int code);

// An error as a message shows it: "EACCES - Permission denied".
std::string ErrorCodeText(int code);

// True for the errno values that mean a path or name got too long.
bool IsPathTooLongError(int code);
// The advice shown after a run where a path got too long (two lines, no line ends).
std::string LongPathAdviceLine1();
std::string LongPathAdviceLine2();

// The trash of the filesystem holding path: its current size in bytes (of everything under
// files/) and its item count. Returns false when the trash exists but cannot be read; a trash
// not yet made counts as empty.
bool QueryRecycleBin(const std::string& path, std::int64_t& size, std::int64_t& count);

// The most the trash of that filesystem can hold: the filesystem's size in bytes (0 when it
// cannot be read).
std::int64_t RecycleBinCapacity(const std::string& path);

// True when the file lies on a local, non-removable filesystem (false for removable block
// devices and network filesystems).
bool IsOnFixedDrive(const std::string& path);

// Whether the user may create symbolic links and act on files without a privilege. Linux
// needs no privilege for symbolic links, so this is always true.
bool IsUserAdmin();
