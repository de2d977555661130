#pragma once
// Renaming one file of the result: the file is renamed on disk first and the record follows
// only when that worked. An existing file is never replaced.
#include <string>

#include "platform/Result.h"

class TDImage;

// The name part and the extension part (from the last dot, dot included) of a file name, as
// the rename dialog shows them: "photo.JPG" -> "photo", ".JPG"; "README" -> "README", "".
std::u16string NameWithoutExtension(const std::u16string& fileName);
std::u16string ExtensionWithDot(const std::u16string& fileName);

// Why `fileName` cannot be the name of a file (empty, ".", "..", holds '/' or NUL), or an
// empty text when it can.
std::u16string FileNameProblem(const std::u16string& fileName);

// Renames the record's file to its folder + newName + newExt. Refuses a bad name and a name
// that is taken (by a file, a folder or a link, even a broken one); renames on disk without
// replacing anything; on success the record takes the new path (SetFullName). On failure the
// record and the disk are as they were. The same name as now succeeds and changes nothing.
// A failure's Code is EINVAL for a refused name, EEXIST, or the errno of the rename; its
// Message says what happened and what to do.
TResult RenameFile(TDImage& file, const std::u16string& newName, const std::u16string& newExt);
