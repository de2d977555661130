/*
 * Recognises a picture's format from its leading bytes, hands the bytes to the matching format
 * decoder and checks that a consistent working image came back. For files, a per-thread reusable
 * buffer first takes only the sniff bytes, so a non-picture is rejected after 64 bytes, and only
 * then reads the rest up to the size reported by fstat. The shared helpers serve the format
 * decoders: TLumaShrinker box-averages rows fed one at a time with AddRow, then Finish.
 * CheckImageSize and the two failure builders give uniform messages and errno values, while
 * ApplyOrientation and ExifOrientation handle the EXIF rotation tag.
 */
#include "images/ImageDecoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "images/ImageDecoders.h"
#include "platform/FileDescriptor.h"
#include "platform/PathCodec.h"

namespace {

// Bytes enough to tell every supported format from its magic numbers.
constexpr std::size_t kSniffBytes = 64;

// The bytes of the file being decoded, in a buffer each thread keeps from one picture to the
// next: reading a picture then costs no allocation, no zero fill and no fresh pages for the
// kernel to clear, only the copy from the page cache. A buffer grown above kKeptBytes for a
// very large file is freed once that file is decoded.
class TReadBuffer {
public:
  // The view points into data_ and is invalidated by the next ReadMore, which may reallocate, or
  // by Release.
  std::string_view View() const { return {data_.get(), size_}; }
  std::size_t Size() const { return size_; }
  void Clear() { size_ = 0; }

  // Reads up to `want` more bytes (fewer when the file shrank meanwhile: what is there is
  // decoded); 0 or an errno value.
  int ReadMore(int fd, std::size_t want) {
    // Reserving before the loop means a single allocation covers the whole request.
    Reserve(size_ + want);
    const std::size_t end = size_ + want;
    // read may return fewer bytes than asked, so it is repeated until the requested amount
    // arrives, an error occurs or end of file is reached.
    while (size_ < end) {
      const ssize_t n = ::read(fd, data_.get() + size_, end - size_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      // End of file ends the read early without an error; size_ holds what arrived.
      if (n == 0) break;
      size_ += std::size_t(n);
    }
    return 0;
  }

  // Called when the bytes are no longer needed.
  void Release() {
    size_ = 0;
    // Buffers up to kKeptBytes (16 MiB) are kept for the next picture on this thread, while larger
    // ones are freed.
    if (capacity_ > kKeptBytes) {
      data_.reset();
      capacity_ = 0;
    }
  }

private:
  static constexpr std::size_t kKeptBytes = 16u << 20;

  void Reserve(std::size_t bytes) {
    if (bytes <= capacity_) return;
    // Growth at least doubles until the cap. For example, a 4 MiB buffer asked for 5 MiB grows to
    // 8 MiB. Past 16 MiB, the doubled size is capped at 16 MiB, so the exact request wins.
    bytes = std::max(bytes, std::min(2 * capacity_, kKeptBytes));  // fewer regrowths
    // make_unique_for_overwrite leaves the bytes uninitialised; only the first size_ are copied
    // across.
    auto grown = std::make_unique_for_overwrite<char[]>(bytes);
    if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = bytes;
  }

  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// One buffer per thread, so decoders running on several threads never share bytes.
thread_local TReadBuffer readBuffer;

bool StartsWith(std::string_view bytes, std::size_t offset, std::string_view magic) {
  // The size test comes first, so a short buffer gives false instead of a substr past the end.
  return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

bool IsHeifBrand(std::string_view brand) {
  static constexpr std::string_view kBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                                 "mif1", "msf1", "avif", "avis"};
  for (std::string_view b : kBrands) {
    if (brand == b) return true;
  }
  return false;
}

std::u16string Text(std::string_view ascii) { return Utf8ToUtf16(ascii); }

}  // namespace

TImageFormat DetectImageFormat(std::string_view bytes) {
  if (StartsWith(bytes, 0, "\xFF\xD8\xFF")) return TImageFormat::Jpeg;
  if (StartsWith(bytes, 0, "\x89PNG\r\n\x1A\n")) return TImageFormat::Png;
  if (StartsWith(bytes, 0, "RIFF") && StartsWith(bytes, 8, "WEBP")) return TImageFormat::Webp;
  if (StartsWith(bytes, 0, "GIF87a") || StartsWith(bytes, 0, "GIF89a")) return TImageFormat::Gif;
  // The 26-byte minimum matches the header size DecodeBmp requires.
  if (StartsWith(bytes, 0, "BM") && bytes.size() >= 26) return TImageFormat::Bmp;
  if (StartsWith(bytes, 0, std::string_view("II*\0", 4)) ||
      StartsWith(bytes, 0, std::string_view("MM\0*", 4)))
    return TImageFormat::Tiff;
  // ISO base media file: a "ftyp" box whose major brand (or a compatible one) is HEIF/AVIF.
  if (StartsWith(bytes, 4, "ftyp") && bytes.size() >= 16) {
    // The ftyp box size is the big-endian 32-bit value in the first four bytes.
    const std::uint32_t boxSize = (std::uint32_t(std::uint8_t(bytes[0])) << 24) |
                                  (std::uint32_t(std::uint8_t(bytes[1])) << 16) |
                                  (std::uint32_t(std::uint8_t(bytes[2])) << 8) |
                                  std::uint32_t(std::uint8_t(bytes[3]));
    // The major brand is at offset 8. Offsets 12..15 hold the minor version and are skipped.
    if (IsHeifBrand(bytes.substr(8, 4))) return TImageFormat::Heif;
    // Compatible brands run from offset 16 to the box end, cut at the sniffed bytes. For example,
    // a box size of 24 checks the brands at 16 and 20.
    const std::size_t end = std::min<std::size_t>(boxSize, bytes.size());
    for (std::size_t at = 16; at + 4 <= end; at += 4) {
      if (IsHeifBrand(bytes.substr(at, 4))) return TImageFormat::Heif;
    }
  }
  return TImageFormat::Unknown;
}

const char16_t* ImageFormatName(TImageFormat format) {
  switch (format) {
    case TImageFormat::Jpeg: return u"JPEG";
    case TImageFormat::Png: return u"PNG";
    case TImageFormat::Webp: return u"WebP";
    case TImageFormat::Gif: return u"GIF";
    case TImageFormat::Bmp: return u"BMP";
    case TImageFormat::Tiff: return u"TIFF";
    case TImageFormat::Heif: return u"HEIF";
    case TImageFormat::Unknown: break;
  }
  return u"unknown";
}

// Every damaged-file failure carries EINVAL, with the optional detail in parentheses.
TResult DamagedImage(TImageFormat format, std::string_view detail) {
  std::u16string text = u"Cannot read this ";
  text += ImageFormatName(format);
  text += u" picture";
  if (!detail.empty()) text += u" (" + Text(detail) + u")";
  text += u"; the file is damaged, truncated or uses a feature that is not supported.";
  return TResult::Failure(EINVAL, std::move(text));
}

// A picture over the limits is reported with EFBIG, which keeps it apart from damaged files.
TResult TooLargeImage(TImageFormat format, std::uint64_t width, std::uint64_t height) {
  std::u16string text = ImageFormatName(format);
  text += u" picture of " + Text(std::to_string(width)) + u" \u00D7 " +
          Text(std::to_string(height)) +
          u" pixels is larger than this program reads; it is left out of the comparison.";
  return TResult::Failure(EFBIG, std::move(text));
}

TResult CheckImageSize(TImageFormat format, std::uint64_t width, std::uint64_t height,
                       std::uint64_t limit) {
  if (width == 0 || height == 0) return DamagedImage(format, "no pixels");
  // Each side is tested before the product, so width * height multiplies two values no larger than
  // limit and cannot overflow 64 bits for the limits used here.
  if (width > limit || height > limit || width * height > limit)
    return TooLargeImage(format, width, height);
  return TResult::Success();
}

TResult DecodeImage(std::string_view bytes, TDecodedImage& out) {
  // out is cleared first and only assigned on success, so every failure leaves it empty.
  out = TDecodedImage{};
  const TImageFormat format = DetectImageFormat(bytes);
  TDecodedImage result;
  result.Format = format;
  TResult r;
  switch (format) {
    case TImageFormat::Jpeg: r = DecodeJpeg(bytes, result); break;
    case TImageFormat::Png: r = DecodePng(bytes, result); break;
    case TImageFormat::Webp: r = DecodeWebp(bytes, result); break;
    case TImageFormat::Gif: r = DecodeGif(bytes, result); break;
    case TImageFormat::Bmp: r = DecodeBmp(bytes, result); break;
    case TImageFormat::Tiff: r = DecodeTiff(bytes, result); break;
    case TImageFormat::Heif: r = DecodeHeif(bytes, result); break;
    case TImageFormat::Unknown:
      return TResult::Failure(EINVAL, u"Not a picture in a supported format (JPEG, PNG, WebP, "
                                      u"GIF, BMP, TIFF, HEIF/AVIF).");
  }
  if (!r) return r;
  // Catches any decoder that reported success but produced no working pixels or a pixel count that
  // does not match its size.
  if (result.Work.Pixels.empty() ||
      result.Work.Pixels.size() != std::size_t(result.Work.Width) * result.Work.Height)
    return DamagedImage(format, "no picture data");
  out = std::move(result);
  return TResult::Success();
}

namespace {

// Reads the open file into this thread's buffer and decodes it. The first bytes tell the
// format: a file of no supported format is read no further.
TResult ReadAndDecode(int fd, std::uint64_t fileSize, const std::u16string& name,
                      TDecodedImage& out, bool* notPicture) {
  TReadBuffer& bytes = readBuffer;
  // Clear keeps the allocation from the previous picture and only resets the length.
  bytes.Clear();
  if (const int e = bytes.ReadMore(fd, kSniffBytes); e != 0)
    return TResult::FromErrno(e, u"Cannot read " + name);
  if (DetectImageFormat(bytes.View()) == TImageFormat::Unknown) {
    if (notPicture) *notPicture = true;
    // DecodeImage turns the unknown format into the standard "not a picture" failure.
    return DecodeImage(bytes.View(), out);  // the "not a picture" failure
  }
  // The size limit is applied only once the file is known to be a picture, so large non-pictures
  // report as not pictures.
  if (fileSize > kMaxFileBytes)
    return TResult::Failure(EFBIG, name + u" is too large to be read as a picture.");
  // The file is read up to the size fstat reported. A file that shrank is decoded as far as it
  // goes, and bytes added since fstat are not read.
  if (fileSize > bytes.Size())
    if (const int e = bytes.ReadMore(fd, std::size_t(fileSize) - bytes.Size()); e != 0)
      return TResult::FromErrno(e, u"Cannot read " + name);
  return DecodeImage(bytes.View(), out);
}

}  // namespace

TResult DecodeImageFile(const std::filesystem::path& file, TDecodedImage& out, bool* notPicture) {
  out = TDecodedImage{};
  if (notPicture) *notPicture = false;
  const std::u16string name = DecodePath(file.native());
  // O_NONBLOCK keeps open from hanging on a FIFO or device; the regular-file test below then
  // refuses those.
  const TFileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return TResult::FromErrno(errno, u"Cannot open " + name);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = errno != 0 ? errno : EINVAL;
    // A non-regular file is always reported as EINVAL; an fstat failure keeps its errno.
    return TResult::FromErrno(S_ISREG(st.st_mode) ? e : EINVAL, u"Cannot read " + name);
  }
  TResult decoded = ReadAndDecode(fd.Get(), std::uint64_t(st.st_size), name, out, notPicture);
  // Release runs after every outcome; out owns its pixels, so the bytes are no longer needed.
  readBuffer.Release();
  return decoded;
}

// ---- shared helpers --------------------------------------------------------------------------

TLumaShrinker::TLumaShrinker(std::uint32_t width, std::uint32_t height, std::uint32_t outWidth,
                             std::uint32_t outHeight)
    : width_(width), height_(height), outWidth_(outWidth), outHeight_(outHeight),
      column_(width), sums_(std::size_t(outWidth) * outHeight), counts_(sums_.size()) {
  // Maps each input column to its output column. For a width of 5 and an output width of 2, the
  // columns map to 0, 0, 0, 1, 1.
  for (std::uint32_t x = 0; x < width; ++x)
    column_[x] = std::uint32_t(std::uint64_t(x) * outWidth / width);
}

void TLumaShrinker::AddRow(const std::uint8_t* row) {
  // Rows past the declared height are ignored.
  if (y_ >= height_) return;
  // The output row is chosen the same way as the columns, from the current input row y_.
  const std::uint32_t oy = std::uint32_t(std::uint64_t(y_) * outHeight_ / height_);
  std::uint64_t* sums = sums_.data() + std::size_t(oy) * outWidth_;
  std::uint32_t* counts = counts_.data() + std::size_t(oy) * outWidth_;
  for (std::uint32_t x = 0; x < width_; ++x) {
    sums[column_[x]] += row[x];
    ++counts[column_[x]];
  }
  ++y_;
}

TLumaImage TLumaShrinker::Finish() const {
  TLumaImage image;
  image.Width = outWidth_;
  image.Height = outHeight_;
  image.Pixels.resize(sums_.size());
  for (std::size_t i = 0; i < sums_.size(); ++i)
    image.Pixels[i] = counts_[i] ? std::uint8_t((sums_[i] + counts_[i] / 2) / counts_[i]) : 0;
  return image;
}

TLumaImage ShrinkLuma(const TLumaImage& image, std::uint32_t outWidth, std::uint32_t outHeight) {
  TLumaShrinker shrinker(image.Width, image.Height, outWidth, outHeight);
  for (std::uint32_t y = 0; y < image.Height; ++y)
    shrinker.AddRow(image.Pixels.data() + std::size_t(y) * image.Width);
  return shrinker.Finish();
}

TLumaImage ApplyOrientation(const TLumaImage& s, int orientation) {
  // Orientation 1, or any value outside 2..8, returns a copy of the image unchanged.
  if (orientation < 2 || orientation > 8) return s;
  const std::uint32_t w = s.Width, h = s.Height;
  TLumaImage d;
  const bool swap = OrientationSwapsSides(orientation);
  d.Width = swap ? h : w;
  d.Height = swap ? w : h;
  d.Pixels.resize(s.Pixels.size());
  for (std::uint32_t y = 0; y < d.Height; ++y) {
    for (std::uint32_t x = 0; x < d.Width; ++x) {
      std::uint32_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;                    // mirrored
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;    // turned 180
        case 4: sy = h - 1 - y; break;                    // mirrored upside down
        case 5: sx = y; sy = x; break;                    // transposed
        case 6: sx = y; sy = h - 1 - x; break;            // turned 90 clockwise
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;    // transversed
        case 8: sx = w - 1 - y; sy = x; break;            // turned 90 anticlockwise
      }
      // Each destination pixel pulls from its source position, so every output pixel is written
      // exactly once.
      d.Pixels[std::size_t(y) * d.Width + x] = s.at(sx, sy);
    }
  }
  return d;
}

// Reads the orientation tag (0x0112) from the first IFD of a TIFF/EXIF block, honouring II or MM
// byte order. Anything absent, short or out of range gives 1.
int ExifOrientation(std::string_view tiff) {
  if (tiff.size() < 8) return 1;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  const auto u8 = [&](std::size_t at) { return std::uint32_t(std::uint8_t(tiff[at])); };
  const auto u16 = [&](std::size_t at) {
    return little ? u8(at) | (u8(at + 1) << 8) : (u8(at) << 8) | u8(at + 1);
  };
  const auto u32 = [&](std::size_t at) {
    return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
  };
  const std::uint64_t ifd = u32(4);
  // The IFD offset and every entry below are checked against the buffer before reading, and any
  // overrun returns 1.
  if (ifd + 2 > tiff.size()) return 1;
  const std::uint32_t entries = u16(std::size_t(ifd));
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint64_t entry = ifd + 2 + std::uint64_t(i) * 12;
    if (entry + 12 > tiff.size()) return 1;
    if (u16(std::size_t(entry)) == 0x0112) {
      // A SHORT value sits in the first two bytes of the entry's 4-byte value field, at offset 8.
      const std::uint32_t value = u16(std::size_t(entry) + 8);
      return value >= 1 && value <= 8 ? int(value) : 1;
    }
  }
  return 1;
}
