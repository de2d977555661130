#pragma once
// Whole-file reads and writes for the project and export files. A write goes to a new file
// beside the target which then replaces it, so a failed write never destroys the old file.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Result.h"

// Largest file a project can be: the 4-byte length and at most 2^31 - 1 bytes. Every reader
// of projects (opening, showing, exporting, performing) refuses a bigger file.
inline constexpr std::uint64_t MaxProjectFileSize = 4 + static_cast<std::uint64_t>(INT32_MAX);

// Reads a whole regular file. The file is opened without waiting (a FIFO or a device would
// block an ordinary open until someone writes) and anything but a regular file is refused
// before a byte is read. Files larger than maxSize bytes are refused. A failure's Message is
// the system's reason (or a sentence on the kind or size of the file).
TResult ReadWholeFile(const std::u16string& path, std::string& data, std::uint64_t maxSize);

// Writes data as the file at path: into a temporary file in the same folder, flushed to the
// disk, then renamed over the target. An existing target keeps its permissions; a symbolic
// link of this user (or root) is followed, so the file it points to is replaced and the link
// stays; a link of another user, or one to anything but a regular file, is refused with a
// reason naming it. A failure's Message is the reason; the target is as it was then. (The
// work is ReplaceFileContents of platform/FileIO.h.)
TResult WriteFileReplacing(const std::u16string& path, std::string_view data);
