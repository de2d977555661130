#pragma once
// Which viewer shows a file: decided from the extension first, then from the first bytes.
//
//   .pdf                                 -> Pdf
//   an extension QImageReader can read   -> Image
//   Office documents (option on, LibreOffice installed) -> Office (converted to PDF)
//   audio and video                      -> Media
//   HTML and XML below 5 MiB             -> Web
//   otherwise by content: a PDF or image signature, text, else a hex dump.
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

enum class TViewerKind { Image, Pdf, Text, Hex, Media, Web, Office };
enum class TTextEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Latin1 };

// Files at or above this size are not shown as web pages (a large XML file is read as text).
inline constexpr std::int64_t WebPreviewLimit = 5242880;
// How many bytes of the file the content checks look at.
inline constexpr std::size_t PreviewSniffSize = 65536;

struct TViewerOptions {
  bool OfficeEnabled = true;    // the "PreviewOfficeFiles" option
  bool OfficeAvailable = false; // LibreOffice is installed
};

// The viewer when the extension (and size) decide it alone, without looking at the content.
std::optional<TViewerKind> ViewerByExtension(const QString& ext, std::int64_t size,
                                             const TViewerOptions& options);
// ext: lower-case extension without the dot; head: the first bytes of the file.
TViewerKind ChooseViewer(const QString& ext, std::int64_t size, std::string_view head,
                         const TViewerOptions& options);

bool IsImageExtension(const QString& ext);
bool IsMediaExtension(const QString& ext);
bool IsWebExtension(const QString& ext);
bool IsOfficeExtension(const QString& ext);

// True when the bytes read as text: a UTF-16 byte-order mark, or no NUL byte and hardly any
// control characters.
bool LooksLikeText(std::string_view head);
// Byte-order mark, else UTF-8 when the bytes are valid UTF-8, else Latin-1.
TTextEncoding DetectTextEncoding(std::string_view head);
// Length of the byte-order mark of an encoding (0 without).
int BomLength(TTextEncoding encoding);
QString EncodingName(TTextEncoding encoding);
