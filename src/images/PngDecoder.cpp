// PNG through libpng, row by row into the shrinker. An interlaced picture arrives in seven
// passes over the whole picture, so it is held whole (one byte a pixel) below
// kMaxBufferedPixels. Transparency is dropped (the colour under it is compared).
#include <csetjmp>
#include <cstring>
#include <optional>

#include <png.h>

#include "images/ImageDecoders.h"

namespace {

struct TPngSource {
  std::string_view Bytes;
  std::size_t At = 0;
  char Message[160] = "";
};

void ReadPng(png_structp png, png_bytep data, png_size_t length) {
  auto* source = static_cast<TPngSource*>(png_get_io_ptr(png));
  if (length > source->Bytes.size() - source->At) png_error(png, "truncated file");
  std::memcpy(data, source->Bytes.data() + source->At, length);
  source->At += length;
}

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* source = static_cast<TPngSource*>(png_get_io_ptr(png));
  std::strncpy(source->Message, message, sizeof source->Message - 1);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace

TResult DecodePng(std::string_view bytes, TDecodedImage& out) {
  TPngSource source{bytes};
  std::vector<std::uint8_t> whole;  // interlaced pictures only
  std::vector<std::uint8_t> row;
  std::optional<TLumaShrinker> shrinker;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError,
                                           OnPngWarning);
  if (png == nullptr) return TResult::Failure(ENOMEM, u"Out of memory reading a PNG picture.");
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &source, ReadPng);
  png_set_error_fn(png, &source, OnPngError, OnPngWarning);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return DamagedImage(TImageFormat::Png, source.Message);
  }
  // Sides up to a million pixels pass libpng's own check; the pixel count is ours.
  png_set_user_limits(png, 1'000'000, 1'000'000);
  png_set_chunk_cache_max(png, 1000);
  png_set_chunk_malloc_max(png, 16u << 20);
  png_read_info(png, info);
  const std::uint32_t width = png_get_image_width(png, info);
  const std::uint32_t height = png_get_image_height(png, info);
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  if (TResult size = CheckImageSize(TImageFormat::Png, width, height,
                                    interlaced ? kMaxBufferedPixels : kMaxPixels);
      !size) {
    png_destroy_read_struct(&png, &info, nullptr);
    return size;
  }
  // Whatever the colour type, the rows become 8-bit gray (alpha stripped).
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  const int colour = png_get_color_type(png, info);
  const bool rgb = colour == PNG_COLOR_TYPE_RGB || colour == PNG_COLOR_TYPE_RGB_ALPHA ||
                   colour == PNG_COLOR_TYPE_PALETTE;
  // Colour rows are turned to luminance here (the same weights as every other format);
  // an interlaced picture, held whole, is turned to gray by libpng to keep one byte a pixel.
  if (rgb && interlaced) png_set_rgb_to_gray_fixed(png, 1, 29900, 58700);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t channels = rgb && !interlaced ? 3 : 1;
  if (png_get_rowbytes(png, info) != width * channels) png_error(png, "unexpected row layout");

  shrinker.emplace(width, height, WorkSide(width), WorkSide(height));
  if (passes <= 1) {
    row.resize(width * channels);
    for (std::uint32_t y = 0; y < height; ++y) {
      png_read_row(png, row.data(), nullptr);
      if (channels == 3) {
        for (std::uint32_t x = 0; x < width; ++x)
          row[x] = Luma(row[3 * x], row[3 * x + 1], row[3 * x + 2]);  // in place, left to right
      }
      shrinker->AddRow(row.data());
    }
  } else {
    whole.resize(std::size_t(width) * height);
    for (int pass = 0; pass < passes; ++pass) {
      for (std::uint32_t y = 0; y < height; ++y)
        png_read_row(png, whole.data() + std::size_t(y) * width, nullptr);
    }
    for (std::uint32_t y = 0; y < height; ++y) shrinker->AddRow(whole.data() + std::size_t(y) * width);
  }
  png_destroy_read_struct(&png, &info, nullptr);  // the end chunks are not needed
  out.Work = shrinker->Finish();
  out.Width = width;
  out.Height = height;
  return TResult::Success();
}
