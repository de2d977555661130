#pragma once
// Test pictures: procedural "photographs" (gradients, shapes, texture) and encoders for
// every format the decoders read, built with the same libraries.
#include <cstdint>
#include <string>
#include <vector>

#include "images/ImageDecoder.h"

namespace testpics {

struct TRgb {
  std::uint32_t Width = 0, Height = 0;
  std::vector<std::uint8_t> Pixels;  // RGB, 3 bytes a pixel
  std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return &Pixels[(std::size_t(y) * Width + x) * 3]; }
  const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
    return &Pixels[(std::size_t(y) * Width + x) * 3];
  }
};

// A picture with photographic structure: a lit background gradient, a few soft shapes and
// fine texture, all chosen by the seed. A variant other than 0 is a look-alike: the same
// background and colours with the shapes moved and resized (another shot of the scene).
TRgb MakePhoto(std::uint32_t seed, std::uint32_t width, std::uint32_t height, std::uint32_t variant = 0);

// Transforms.
TRgb Resize(const TRgb& in, std::uint32_t width, std::uint32_t height);  // area / nearest
TRgb Crop(const TRgb& in, std::uint32_t left, std::uint32_t top, std::uint32_t width,
          std::uint32_t height);
TRgb Adjust(const TRgb& in, double contrast, int brightness);  // v' = (v-128)*c+128+b
TRgb Overlay(const TRgb& in, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h);
// The picture a viewer shows for a stored picture with this EXIF orientation.
TRgb Orient(const TRgb& in, int orientation);
// The stored picture which, shown with this orientation, looks like `shown`.
TRgb Unorient(const TRgb& shown, int orientation);
TLumaImage ToLuma(const TRgb& in);

// Encoders (each returns the file's bytes).
std::string EncodeJpeg(const TRgb& in, int quality, int exifOrientation = 0, bool progressive = false);
std::string EncodePng(const TRgb& in, bool interlaced = false, bool alpha = false);
std::string EncodeWebp(const TRgb& in, bool lossless);
std::string EncodeGif(const TRgb& in, bool interlaced = false);
std::string EncodeBmp(const TRgb& in, bool topDown = false);
std::string EncodeTiff(const TRgb& in, int orientation = 1);
// Empty when libheif has no encoder here.
std::string EncodeHeif(const TRgb& in);

}  // namespace testpics
