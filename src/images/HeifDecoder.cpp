// HEIF, HEIC and AVIF through libheif: the primary image, decoded to its luma plane with
// libheif's own transformations (rotation, mirror, crop) applied. libheif decodes the whole
// picture, so the size is checked against kMaxBufferedPixels first and libheif's own size
// limit is set to the same bound.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <libheif/heif.h>

#include "images/ImageDecoders.h"

namespace {

struct THeifParts {
  heif_context* Context = nullptr;
  heif_image_handle* Handle = nullptr;
  heif_image* Image = nullptr;
  ~THeifParts() {
    if (Image != nullptr) heif_image_release(Image);
    if (Handle != nullptr) heif_image_handle_release(Handle);
    if (Context != nullptr) heif_context_free(Context);
  }
};

// Reads the container and takes its primary image, refusing a picture above the limits before
// any pixel is decoded.
TResult OpenPrimaryImage(std::string_view bytes, THeifParts& parts) {
  constexpr TImageFormat kHeif = TImageFormat::Heif;
  parts.Context = heif_context_alloc();
  if (parts.Context == nullptr) return TResult::Failure(ENOMEM, u"Out of memory reading a HEIF picture.");
  heif_context_set_maximum_image_size_limit(
      parts.Context, int(std::sqrt(double(kMaxBufferedPixels)) * 4));
  heif_error e = heif_context_read_from_memory_without_copy(parts.Context, bytes.data(),
                                                            bytes.size(), nullptr);
  if (e.code != heif_error_Ok) return DamagedImage(kHeif, e.message);
  e = heif_context_get_primary_image_handle(parts.Context, &parts.Handle);
  if (e.code != heif_error_Ok) return DamagedImage(kHeif, e.message);
  const int w = heif_image_handle_get_width(parts.Handle);
  const int h = heif_image_handle_get_height(parts.Handle);
  if (w <= 0 || h <= 0) return DamagedImage(kHeif, "no pixels");
  return CheckImageSize(kHeif, std::uint64_t(w), std::uint64_t(h), kMaxBufferedPixels);
}

// Decodes the primary image in the given layout, deep samples reduced to 8 bits.
TResult DecodePrimaryImage(THeifParts& parts, heif_colorspace space, heif_chroma chroma) {
  heif_decoding_options* options = heif_decoding_options_alloc();
  options->convert_hdr_to_8bit = 1;
  const heif_error e = heif_decode_image(parts.Handle, &parts.Image, space, chroma, options);
  heif_decoding_options_free(options);
  if (e.code != heif_error_Ok) return DamagedImage(TImageFormat::Heif, e.message);
  return TResult::Success();
}

}  // namespace

TResult DecodeHeif(std::string_view bytes, TDecodedImage& out) {
  constexpr TImageFormat kHeif = TImageFormat::Heif;
  THeifParts parts;
  if (TResult r = OpenPrimaryImage(bytes, parts); !r) return r;
  // Decoded as YCbCr 4:2:0, the usual coded layout (mostly no conversion): Y is the luminance.
  if (TResult r = DecodePrimaryImage(parts, heif_colorspace_YCbCr, heif_chroma_420); !r) return r;
  const std::uint32_t width = std::uint32_t(heif_image_get_width(parts.Image, heif_channel_Y));
  const std::uint32_t height = std::uint32_t(heif_image_get_height(parts.Image, heif_channel_Y));
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(parts.Image, heif_channel_Y, &stride);
  const int bits = heif_image_get_bits_per_pixel_range(parts.Image, heif_channel_Y);
  if (plane == nullptr || width == 0 || height == 0 || bits < 8 || bits > 16)
    return DamagedImage(kHeif, "luma plane");
  TLumaShrinker shrinker(width, height, WorkSide(width), WorkSide(height));
  std::vector<std::uint8_t> row(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* p = plane + std::size_t(y) * std::size_t(stride);
    if (bits == 8) {
      shrinker.AddRow(p);
      continue;
    }
    // Deeper samples are 16-bit words in the machine's order.
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint16_t v;
      std::memcpy(&v, p + 2 * std::size_t(x), 2);
      row[x] = std::uint8_t(std::min<unsigned>(255, unsigned(v) >> (bits - 8)));
    }
    shrinker.AddRow(row.data());
  }
  out.Work = shrinker.Finish();
  out.Width = width;
  out.Height = height;
  return TResult::Success();
}

TResult DecodeHeifPicture(std::string_view bytes, TRgbPicture& out) {
  out = {};
  THeifParts parts;
  if (TResult r = OpenPrimaryImage(bytes, parts); !r) return r;
  if (TResult r = DecodePrimaryImage(parts, heif_colorspace_RGB, heif_chroma_interleaved_RGB); !r)
    return r;
  const int width = heif_image_get_width(parts.Image, heif_channel_interleaved);
  const int height = heif_image_get_height(parts.Image, heif_channel_interleaved);
  int stride = 0;
  const std::uint8_t* plane =
      heif_image_get_plane_readonly(parts.Image, heif_channel_interleaved, &stride);
  if (plane == nullptr || width <= 0 || height <= 0 || stride < width * 3)
    return DamagedImage(TImageFormat::Heif, "colour planes");
  const std::size_t row = std::size_t(width) * 3;
  out.Pixels.resize(row * std::size_t(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(out.Pixels.data() + row * std::size_t(y), plane + std::size_t(y) * std::size_t(stride), row);
  out.Width = std::uint32_t(width);
  out.Height = std::uint32_t(height);
  return TResult::Success();
}
