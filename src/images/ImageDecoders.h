#pragma once
// The per-format decoders behind DecodeImage, and the helpers they share. Internal to
// src/images.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "images/ImageDecoder.h"

// Reduces a picture fed row by row (top to bottom) to a working image by area averaging:
// each output pixel is the mean of the source pixels that fall into it. Holds only the
// output sums, never the source picture.
class TLumaShrinker {
public:
  TLumaShrinker(std::uint32_t width, std::uint32_t height, std::uint32_t outWidth,
                std::uint32_t outHeight);
  // The next source row: Width luminance bytes.
  void AddRow(const std::uint8_t* row);
  std::uint32_t RowsAdded() const { return y_; }
  // The result; valid once all rows were added (missing rows count as absent).
  TLumaImage Finish() const;

private:
  std::uint32_t width_, height_, outWidth_, outHeight_;
  std::uint32_t y_ = 0;
  std::vector<std::uint32_t> column_;  // output column of each source column
  std::vector<std::uint64_t> sums_;
  std::vector<std::uint32_t> counts_;
};

// Shrinks a whole luminance picture (kWorkSide working size).
TLumaImage ShrinkLuma(const TLumaImage& image, std::uint32_t outWidth, std::uint32_t outHeight);
// The working size of one side.
inline std::uint32_t WorkSide(std::uint32_t side) { return side < kWorkSide ? side : kWorkSide; }

// Luminance of an RGB colour (BT.601 weights, integer).
inline std::uint8_t Luma(unsigned r, unsigned g, unsigned b) {
  return std::uint8_t((r * 77 + g * 150 + b * 29 + 128) >> 8);
}

// Applies an EXIF orientation (1..8) to a picture; other values leave it as it is.
TLumaImage ApplyOrientation(const TLumaImage& image, int orientation);
// True when the orientation swaps width and height (5..8).
inline bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }
// The orientation tag of an Exif block (the APP1 payload after "Exif\0\0", i.e. a TIFF
// header and IFD0); 1 when it has none or is damaged.
int ExifOrientation(std::string_view tiff);

// Common failures.
TResult DamagedImage(TImageFormat format, std::string_view detail);
TResult TooLargeImage(TImageFormat format, std::uint64_t width, std::uint64_t height);
// Checks the header's size against kMaxPixels (and zero sizes).
TResult CheckImageSize(TImageFormat format, std::uint64_t width, std::uint64_t height,
                       std::uint64_t limit = kMaxPixels);

// Each decoder fills out.Width/Height/Work with the orientation applied.
TResult DecodeJpeg(std::string_view bytes, TDecodedImage& out);
TResult DecodePng(std::string_view bytes, TDecodedImage& out);
TResult DecodeWebp(std::string_view bytes, TDecodedImage& out);
TResult DecodeGif(std::string_view bytes, TDecodedImage& out);
TResult DecodeBmp(std::string_view bytes, TDecodedImage& out);
TResult DecodeTiff(std::string_view bytes, TDecodedImage& out);
TResult DecodeHeif(std::string_view bytes, TDecodedImage& out);
