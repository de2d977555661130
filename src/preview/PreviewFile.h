#pragma once
// Opening the files the preview shows. Paths come from the file records as UTF-16 text with
// escaped bytes (see platform/PathCodec.h); every open goes through these helpers so a name
// that is not valid UTF-8 still reaches the right file.
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

#include <QIODevice>

#include "platform/FileDescriptor.h"

// Size of a regular file, or -1 when the path is missing or not a regular file (folders,
// pipes and devices are never previewed: reading a pipe can block for ever).
std::int64_t PreviewFileSize(const std::u16string& path);
inline bool PreviewFileExists(const std::u16string& path) { return PreviewFileSize(path) >= 0; }

// Opens a regular file for reading; an invalid descriptor when that fails.
TFileDescriptor OpenPreviewFile(const std::u16string& path);

// A QIODevice over the file (owns the descriptor), or null when it cannot be opened.
std::unique_ptr<QIODevice> OpenPreviewDevice(const std::u16string& path);

// Reads up to `count` bytes from the start of the file (less for a shorter file; empty when
// it cannot be read).
std::string ReadPreviewHead(const std::u16string& path, std::size_t count);

// Lower-cased extension without the dot ("" when the name has none).
QString PreviewExtension(const std::u16string& path);

