/*
 * Decides which viewer shows a file, first from the extension and then from the first bytes. The
 * extension sets are built once, on first use. The content check tries a PDF header and image
 * signatures first. Anything else is text or a hex dump, judged by NUL and control bytes and by a
 * strict UTF-8 check, which also picks the text encoding.
 */
#include "preview/PreviewKind.h"

#include <QImageReader>
#include <QSet>

#if VELTROSA_HAVE_IMAGES
#include "images/ImageDecoder.h"
#endif

namespace {

QSet<QString> Words(const char* list) {
  QSet<QString> set;
  // Split on commas only with no trimming, so a list must contain no spaces.
  for (const QString& word : QString::fromLatin1(list).split(u',')) set.insert(word);
  return set;
}

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  // substr clamps to the view's length, so a head shorter than the prefix compares unequal.
  return bytes.substr(0, prefix.size()) == prefix;
}

// Signatures of the image formats that can be told by their first bytes.
bool HasImageSignature(std::string_view head) {
  // For "BM", the info-header size field at offset 14 must be at least 12 with a zero second byte,
  // so text that starts with "BM" is not taken for a bitmap.
  return StartsWith(head, "\x89PNG\r\n\x1a\n") || StartsWith(head, "\xff\xd8\xff") ||
         StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a") ||
         (StartsWith(head, "RIFF") && head.substr(8, 4) == "WEBP") ||
         (StartsWith(head, "BM") && head.size() >= 26 && head[14] >= 12 && head[15] == 0)
#if VELTROSA_HAVE_IMAGES
         || DetectImageFormat(head) == TImageFormat::Heif
#endif
      ;
}

// Length of the UTF-8 sequence at p, 0 when it is invalid, -1 when it runs past the end.
int Utf8SequenceLength(std::string_view s, std::size_t p) {
  const auto c = static_cast<unsigned char>(s[p]);
  int len;
  if (c < 0x80) return 1;
  // Lead bytes C0, C1 and F5 to FF are never valid in UTF-8 and give 0.
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c >= 0xE0 && c <= 0xEF) len = 3;
  else if (c >= 0xF0 && c <= 0xF4) len = 4;
  else return 0;
  for (int i = 1; i < len; ++i) {
    if (p + i >= s.size()) return -1;
    const auto d = static_cast<unsigned char>(s[p + i]);
    if ((d & 0xC0) != 0x80) return 0;
    // These second-byte limits reject overlong forms, UTF-16 surrogates and code points above
    // U+10FFFF; for example, E0 80 80 gives 0.
    if (i == 1 && ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) ||
                   (c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F)))
      return 0;
  }
  return len;
}

bool IsValidUtf8(std::string_view s) {
  for (std::size_t p = 0; p < s.size();) {
    const int len = Utf8SequenceLength(s, p);
    if (len < 0) return true;  // cut off by the end of the sample
    if (len == 0) return false;
    p += static_cast<std::size_t>(len);
  }
  return true;
}

}  // namespace

bool IsImageExtension(const QString& ext) {
  // Built on first call from the formats Qt's readers report, lower-cased.
  static const QSet<QString> formats = [] {
    QSet<QString> set;
    for (const QByteArray& f : QImageReader::supportedImageFormats())
      set.insert(QString::fromLatin1(f).toLower());
    // Common spellings the readers know under another name.
    if (set.contains(u"jpeg"_qs)) set.unite(Words("jpe,jfif"));
    if (set.contains(u"tiff"_qs)) set.insert(u"tif"_qs);
#if VELTROSA_HAVE_IMAGES
    set.unite(Words("heic,heif,hif,avif"));  // shown through our own decoder
#endif
    return set;
  }();
  // An empty extension is never an image.
  return !ext.isEmpty() && formats.contains(ext);
}

bool IsMediaExtension(const QString& ext) {
  static const QSet<QString> media = Words(
      "avi,mpg,mpeg,mpe,mpv,mp3,mp2,mp1,m1v,m2v,mpv2,mp2v,mpa,m1a,m2a,asf,ivf,wav,mid,midi,rmi,"
      "kar,aif,aifc,aiff,au,snd,mov,qt,3gp,3gp2,3g2,3gpp,ra,rm,ram,rmvb,ac3,dts,vob,fli,flc,flic,"
      "mka,mkv,ts,aac,mp4,m4v,ogm,ogg,oga,ogv,opus,divx,m4a,m4b,ape,mpc,flac,flv,wmv,wma,webm");
  return media.contains(ext);
}

bool IsWebExtension(const QString& ext) {
  static const QSet<QString> web = Words("htm,html,xhtml,shtml,shtm,stm,htt,htx,xml,xsl");
  return web.contains(ext);
}

bool IsOfficeExtension(const QString& ext) {
  static const QSet<QString> office =
      Words("doc,docx,docm,dot,dotx,xls,xlsx,xlsm,xlt,xltx,ppt,pptx,pptm,pps,ppsx,rtf,odt,ods,odp");
  return office.contains(ext);
}

bool LooksLikeText(std::string_view head) {
  // A UTF-16 byte-order mark is accepted before the NUL test, because UTF-16 text is full of NUL
  // bytes.
  if (StartsWith(head, "\xff\xfe") || StartsWith(head, "\xfe\xff")) return true;
  std::size_t control = 0;
  for (const char ch : head) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0) return false;
    // Tab, line breaks, form feed, vertical tab and ESC are not counted as controls.
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1b)
      ++control;
  }
  // For a 1000-byte head, 10 control bytes pass and 11 fail.
  if (control * 100 > head.size()) return false;  // more than 1% control characters
  // Latin-1 text is fine, but bytes 0x80..0x9F are C1 controls there: lots of them and no
  // valid UTF-8 means binary data.
  if (IsValidUtf8(head)) return true;
  std::size_t c1 = 0;
  for (const char ch : head)
    if (static_cast<unsigned char>(ch) >= 0x80 && static_cast<unsigned char>(ch) < 0xA0) ++c1;
  // Without valid UTF-8, at most 5% of the bytes may be C1: in 200 bytes, 10 pass and 11 make it
  // binary.
  return c1 * 20 <= head.size();
}

TTextEncoding DetectTextEncoding(std::string_view head) {
  // The marks are checked before the UTF-8 test.
  if (StartsWith(head, "\xef\xbb\xbf")) return TTextEncoding::Utf8Bom;
  if (StartsWith(head, "\xff\xfe")) return TTextEncoding::Utf16LE;
  if (StartsWith(head, "\xfe\xff")) return TTextEncoding::Utf16BE;
  return IsValidUtf8(head) ? TTextEncoding::Utf8 : TTextEncoding::Latin1;
}

int BomLength(TTextEncoding encoding) {
  switch (encoding) {
    case TTextEncoding::Utf8Bom: return 3;
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE: return 2;
    default: return 0;
  }
}

QString EncodingName(TTextEncoding encoding) {
  switch (encoding) {
    case TTextEncoding::Utf8:
    case TTextEncoding::Utf8Bom: return u"UTF-8"_qs;
    case TTextEncoding::Utf16LE: return u"UTF-16LE"_qs;
    case TTextEncoding::Utf16BE: return u"UTF-16BE"_qs;
    case TTextEncoding::Latin1: return u"Latin-1"_qs;
  }
  // Reached only for a value outside the enum, and then the name is empty.
  return {};
}

std::optional<TViewerKind> ViewerByExtension(const QString& ext, std::int64_t size,
                                             const TViewerOptions& options) {
  if (ext == u"pdf") return TViewerKind::Pdf;
  if (IsImageExtension(ext)) return TViewerKind::Image;
  // Office needs both the option and LibreOffice; without either, an office file goes on to the
  // content checks.
  if (IsOfficeExtension(ext) && options.OfficeEnabled && options.OfficeAvailable)
    return TViewerKind::Office;
  if (IsMediaExtension(ext)) return TViewerKind::Media;
  // At 5 MiB or more, HTML and XML go to the content checks, where they usually end as text.
  if (IsWebExtension(ext) && size < WebPreviewLimit) return TViewerKind::Web;
  return std::nullopt;
}

TViewerKind ChooseViewer(const QString& ext, std::int64_t size, std::string_view head,
                         const TViewerOptions& options) {
  // The extension wins over the content: a .pdf is shown as a PDF whatever its bytes.
  if (const auto kind = ViewerByExtension(ext, size, options)) return *kind;
  if (StartsWith(head, "%PDF-")) return TViewerKind::Pdf;
  if (HasImageSignature(head)) return TViewerKind::Image;
  // An empty head counts as text, so an empty file with an unknown extension opens in the text
  // viewer.
  return LooksLikeText(head) ? TViewerKind::Text : TViewerKind::Hex;
}
