#pragma once
// Picture decoding for the similar-images method: any supported file becomes a small
// luminance working image plus the size of the picture as a person sees it (after the EXIF
// orientation). The format is recognised from the content, never from the extension.
//
// Every decoder works inside fixed limits: the pixel count is checked from the header before
// any pixel is decoded, decoder memory is capped, and large pictures are reduced while they
// are read (JPEG by scaled decoding, WebP by the decoder's own scaler, the others row by row),
// so the full-size picture is never held in memory except where a format forces it (an
// interlaced PNG or GIF, a HEIF image), and then only below a smaller cap. A damaged,
// truncated or hostile file gives a failure with a message, never a crash.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/Result.h"

enum class TImageFormat { Unknown, Jpeg, Png, Webp, Gif, Bmp, Tiff, Heif };

// An 8-bit luminance picture, rows top to bottom, Width bytes a row.
struct TLumaImage {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::vector<std::uint8_t> Pixels;

  std::uint8_t at(std::uint32_t x, std::uint32_t y) const {
    return Pixels[std::size_t(y) * Width + x];
  }
};

struct TDecodedImage {
  TImageFormat Format = TImageFormat::Unknown;
  // The picture's size after its orientation is applied (what the Resolution column shows).
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  // The working image: each side is min(picture side, kWorkSide), orientation applied.
  // The aspect ratio is not kept; the fingerprint does not need it.
  TLumaImage Work;
};

// A picture for showing: 8-bit RGB, 3 bytes a pixel, rows top to bottom without padding.
struct TRgbPicture {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::vector<std::uint8_t> Pixels;
};

// Side of the working image; the fingerprint reduces it further to 32 x 32.
inline constexpr std::uint32_t kWorkSide = 64;
// Largest picture accepted (width x height, checked from the header).
inline constexpr std::uint64_t kMaxPixels = 200'000'000;
// Largest picture a format may force us to hold whole (interlaced PNG/GIF, HEIF): 1 byte a
// pixel for PNG/GIF, and what libheif allocates for a HEIF picture.
inline constexpr std::uint64_t kMaxBufferedPixels = 64'000'000;
// Memory a single decoder may use for its own tables and buffers.
inline constexpr std::uint64_t kMaxDecoderMemory = 256ull << 20;
// Largest file read for decoding.
inline constexpr std::uint64_t kMaxFileBytes = 512ull << 20;

// The format of a file from its first bytes (magic numbers).
TImageFormat DetectImageFormat(std::string_view bytes);
// A short name of the format ("JPEG", "PNG", ...).
const char16_t* ImageFormatName(TImageFormat format);

// Decodes a picture held in memory. On failure out is left empty.
TResult DecodeImage(std::string_view bytes, TDecodedImage& out);
// Reads and decodes a file (at most kMaxFileBytes). Its first bytes are read first: a file of no
// supported format is read no further and sets *notPicture (when given), which tells it from a
// picture that could not be read or decoded.
TResult DecodeImageFile(const std::filesystem::path& file, TDecodedImage& out,
                        bool* notPicture = nullptr);
// Decodes a HEIF, HEIC or AVIF picture in colour for display, its rotation, mirror and crop
// applied, within the limits above (the preview shows these through us: Qt has no reader for
// them).
TResult DecodeHeifPicture(std::string_view bytes, TRgbPicture& out);
