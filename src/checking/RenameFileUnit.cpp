/*
 * Renames one result file within its folder. The joined name is validated first. Then lstat
 * confirms the source still exists and looks for anything at the target path. A plain rename is
 * used only when the target is the source entry itself; every other case goes through a no-replace
 * rename. The record's path changes only after the disk rename succeeded, so a failure leaves both
 * the record and the disk unchanged.
 */
#include "checking/RenameFileUnit.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/DImage.h"
#include "platform/FileIO.h"
#include "platform/PathCodec.h"
#include "platform/Result.h"

namespace {

std::u16string Quoted(const std::u16string& text) { return u"\"" + text + u"\""; }

}  // namespace

std::u16string NameWithoutExtension(const std::u16string& fileName) {
  // Example: "a.tar.gz" splits at the last dot into "a.tar" and ".gz". ".profile" gives an empty
  // name part and ".profile" as the extension.
  const auto dot = fileName.rfind(u'.');
  return dot == std::u16string::npos ? fileName : fileName.substr(0, dot);
}

std::u16string ExtensionWithDot(const std::u16string& fileName) {
  const auto dot = fileName.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : fileName.substr(dot);
}

std::u16string FileNameProblem(const std::u16string& fileName) {
  if (fileName.empty()) return u"The new file name is empty. Type a name for the file.";
  if (fileName.find(u'/') != std::u16string::npos)
    return u"A file name cannot contain \"/\". Type the name only; the file stays in its folder.";
  if (fileName.find(u'\0') != std::u16string::npos)
    return u"A file name cannot contain the NUL character. Type another name.";
  if (fileName == u"." || fileName == u"..")
    return Quoted(fileName) + u" is not a file name. Type another name.";
  return {};
}

TResult RenameFile(TDImage& file, const std::u16string& newName, const std::u16string& newExt) {
  const std::u16string name = newName + newExt;
  // The check runs on the joined name, so an empty name part with an extension such as ".jpg"
  // passes.
  if (std::u16string problem = FileNameProblem(name); !problem.empty()) return {EINVAL, problem};
  // The comparison is exact and case-sensitive, so "a.jpg" to "A.jpg" goes on to the rename.
  if (name == file.FileName) return {};

  const std::u16string folder = file.Folder;
  const std::u16string oldPath = file.GetFullName();
  const std::u16string newPath = folder + name;
  const std::string from = EncodePath(oldPath);
  const std::string to = EncodePath(newPath);

  struct stat source, target;
  // lstat does not follow links, so a symbolic link at the old path is renamed as the link itself.
  if (::lstat(from.c_str(), &source) != 0) {
    const int err = errno;
    return {err, Quoted(oldPath) + u" cannot be renamed: " + ErrnoMessage(err) +
                     u".\r\nThe file may have been moved or deleted since the scan."};
  }
  int err = 0;
  // lstat also finds a broken link, a folder or any other entry at the target, and each of these
  // blocks the rename unless it is the source entry.
  if (::lstat(to.c_str(), &target) == 0) {
    // On a filesystem that ignores case, "a.jpg" -> "A.jpg" finds the file itself: the same
    // inode with a single link can only be the same directory entry.
    const bool sameEntry = target.st_dev == source.st_dev && target.st_ino == source.st_ino &&
                           source.st_nlink == 1;
    if (!sameEntry)
      return {EEXIST, u"A file named " + Quoted(name) + u" already exists in " + Quoted(folder) +
                          u".\r\nChoose another name; an existing file is never replaced."};
    // The target is the source entry itself, so a plain rename only changes the spelling of the
    // name.
    err = ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  } else {
    // RenameNoReplace gives 0 or an errno. An EEXIST here covers a name that was taken between the
    // lstat above and the rename.
    err = RenameNoReplace(from, to);
  }
  if (err == EEXIST)
    return {EEXIST, u"A file named " + Quoted(name) + u" already exists in " + Quoted(folder) +
                        u".\r\nChoose another name; an existing file is never replaced."};
  if (err != 0)
    return {err, Quoted(oldPath) + u" could not be renamed to " + Quoted(name) + u": " +
                     ErrnoMessage(err) + u".\r\nThe file keeps its name."};
  // Until this point nothing in the record has changed, so every return above leaves it as it was.
  file.SetFullName(newPath);
  return {};
}
