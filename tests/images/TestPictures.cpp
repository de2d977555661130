/*
 * Builds repeatable test pictures and turns them into file bytes for each format the decoders
 * read. MakePhoto draws a seeded scene into a TRgb. Resize, Crop, Adjust, Overlay, Orient and
 * Unorient each take a const picture and return a new one, so transforms chain freely. The Encode
 * functions hand the pixels to libjpeg, libpng, libwebp, giflib, libtiff or libheif, or write a
 * BMP by hand, and return the encoded bytes as a std::string. Library output is gathered through
 * write callbacks that append to a string passed as user data; TIFF goes through a temporary file
 * instead.
 */
#include "TestPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#include <gif_lib.h>
#include <jpeglib.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include "images/ImageDecoders.h"
#include "testkit/TempHome.h"

namespace testpics {

TRgb MakePhoto(std::uint32_t seed, std::uint32_t width, std::uint32_t height, std::uint32_t variant) {
  // Every random value comes from this one generator in a fixed order, so a seed always yields the
  // same scene. Drawing any value in a different order would shift every value after it.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  TRgb p{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  // The gradient slopes lie in [-1, 1), so with the factor 60 below the background moves at most
  // 120 levels either way across the picture, around a base of 40 to 190 per channel.
  const double gx = u(rng) * 2 - 1, gy = u(rng) * 2 - 1;
  const double base[3] = {40 + 150 * u(rng), 40 + 150 * u(rng), 40 + 150 * u(rng)};
  struct Blob { double x, y, r, c[3]; bool square; };
  // rng() % 5 gives 0 to 4, so there are 4 to 8 shapes. This call also consumes one value from the
  // sequence.
  std::vector<Blob> blobs(4 + rng() % 5);
  for (Blob& b : blobs) {
    // Each shape has a centre in the unit square, a radius of 0.08 to 0.33 of the picture, a
    // random colour, and a 40 percent chance of being a square rather than a disc.
    b = {u(rng), u(rng), 0.08 + 0.25 * u(rng), {255 * u(rng), 255 * u(rng), 255 * u(rng)},
         u(rng) < 0.4};
  }
  const double fx = 20 + 60 * u(rng), fy = 20 + 60 * u(rng);
  // Variants use a second generator seeded from both seed and variant. The main sequence, and so
  // the background, colours and texture, stays that of the seed. Only the shapes move, by up to
  // 0.2 in each coordinate, and their radii change by up to 20 percent.
  if (variant != 0) {
    std::mt19937 moved(seed * 7919u + variant);
    std::uniform_real_distribution<double> shift(-0.2, 0.2);
    for (Blob& b : blobs) {
      b.x += shift(moved);
      b.y += shift(moved);
      b.r *= 1 + shift(moved);
    }
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Coordinates are normalised to [0, 1), so no parameter depends on the pixel size. The same
      // seed at 320 x 240 is the 640 x 480 scene at half scale.
      const double nx = double(x) / width, ny = double(y) / height;
      double c[3];
      for (int k = 0; k < 3; ++k) c[k] = base[k] + 60 * (gx * nx + gy * ny);
      for (const Blob& b : blobs) {
        // d is the distance from the centre measured in radii: under 1 inside, the max norm for
        // squares and the Euclidean norm for discs.
        const double dx = (nx - b.x) / b.r, dy = (ny - b.y) / b.r;
        const double d = b.square ? std::max(std::abs(dx), std::abs(dy)) : std::sqrt(dx * dx + dy * dy);
        // The alpha reaches full opacity at d = 5/6 and falls to 0 at the edge. For example, d =
        // 0.9 gives a = 0.6.
        const double a = std::clamp((1.0 - d) * 6, 0.0, 1.0);  // soft edge
        // Shapes are blended in list order, so later shapes cover earlier ones.
        for (int k = 0; k < 3; ++k) c[k] = c[k] * (1 - a) + b.c[k] * a;
      }
      // The texture adds up to plus or minus 10 levels of wavy pattern before the final clamp to
      // 0..255.
      const double texture = 10 * std::sin(nx * fx + 3 * std::sin(ny * fy)) * std::cos(ny * fy * 0.7);
      for (int k = 0; k < 3; ++k)
        p.at(x, y)[k] = std::uint8_t(std::clamp(c[k] + texture, 0.0, 255.0));
    }
  }
  return p;
}

TRgb Resize(const TRgb& in, std::uint32_t width, std::uint32_t height) {
  TRgb out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t y0 = std::uint32_t(std::uint64_t(y) * in.Height / height);
    // Output row y covers source rows [y0, y1), and the max keeps at least one row. Shrinking
    // therefore averages a block and enlarging picks the nearest row. For 480 to 240, y = 5
    // averages rows 10 and 11; for 240 to 480, y = 5 reads row 2 only. The 64-bit products keep
    // large sizes from overflowing.
    const std::uint32_t y1 = std::max(y0 + 1, std::uint32_t(std::uint64_t(y + 1) * in.Height / height));
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t x0 = std::uint32_t(std::uint64_t(x) * in.Width / width);
      const std::uint32_t x1 = std::max(x0 + 1, std::uint32_t(std::uint64_t(x + 1) * in.Width / width));
      for (int k = 0; k < 3; ++k) {
        unsigned sum = 0;
        for (std::uint32_t yy = y0; yy < y1; ++yy)
          for (std::uint32_t xx = x0; xx < x1; ++xx) sum += in.at(xx, yy)[k];
        // This is the integer mean of the block, truncated.
        out.at(x, y)[k] = std::uint8_t(sum / ((y1 - y0) * (x1 - x0)));
      }
    }
  }
  return out;
}

// The caller keeps left + width and top + height within in. Each row is copied as one span of
// width * 3 bytes.
TRgb Crop(const TRgb& in, std::uint32_t left, std::uint32_t top, std::uint32_t width,
          std::uint32_t height) {
  TRgb out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
  for (std::uint32_t y = 0; y < height; ++y)
    std::memcpy(out.at(0, y), in.at(left, top + y), std::size_t(width) * 3);
  return out;
}

// Each channel byte is mapped around mid-grey 128 and clamped. With contrast 1.2 and brightness
// 10, the value 200 becomes 72 * 1.2 + 138 = 224.4, stored as 224.
TRgb Adjust(const TRgb& in, double contrast, int brightness) {
  TRgb out = in;
  for (std::uint8_t& v : out.Pixels)
    v = std::uint8_t(std::clamp((v - 128.0) * contrast + 128.0 + brightness, 0.0, 255.0));
  return out;
}

// Paints a diagonal striped patch, clipped to the picture so a rectangle running past the edge is
// cut short. The stripes swap every 4 steps of x + y between near-white and dark.
TRgb Overlay(const TRgb& in, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h) {
  TRgb out = in;
  for (std::uint32_t y = y0; y < y0 + h && y < in.Height; ++y)
    for (std::uint32_t x = x0; x < x0 + w && x < in.Width; ++x) {
      const bool stripe = ((x + y) / 4) % 2 == 0;
      out.at(x, y)[0] = stripe ? 255 : 20;
      out.at(x, y)[1] = stripe ? 255 : 20;
      out.at(x, y)[2] = stripe ? 240 : 30;
    }
  return out;
}

namespace {

// Applies the EXIF orientation mapping (as the decoders do) to a 3-channel picture.
TRgb Map(const TRgb& s, int orientation) {
  // Orientations 5 to 8 transpose the picture, so width and height swap. The byte count stays the
  // same.
  const bool swap = orientation >= 5;
  TRgb d{swap ? s.Height : s.Width, swap ? s.Width : s.Height, std::vector<std::uint8_t>(s.Pixels.size())};
  const std::uint32_t w = s.Width, h = s.Height;
  for (std::uint32_t y = 0; y < d.Height; ++y)
    for (std::uint32_t x = 0; x < d.Width; ++x) {
      // For each shown pixel this finds the stored pixel it comes from. Orientation 1 and any
      // unlisted value keep sx = x and sy = y, which is a plain copy.
      std::uint32_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        // With 6, a stored w x h picture is shown as h x w, and shown (x, y) reads stored (y,
        // h-1-x). Shown (0, 0) takes the stored bottom-left pixel, which is a quarter turn
        // clockwise.
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
      }
      std::memcpy(d.at(x, y), s.at(sx, sy), 3);
    }
  return d;
}

}  // namespace

TRgb Orient(const TRgb& in, int orientation) { return Map(in, orientation); }

TRgb Unorient(const TRgb& shown, int orientation) {
  // 6 and 8 undo each other; every other orientation is its own inverse.
  const int inverse = orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
  // Orient(Unorient(a, 6), 6) gives back a. The similar-image fixture relies on this to store
  // exif.jpg turned.
  return Map(shown, inverse);
}

// Pixel i of the luma plane reads RGB bytes 3i to 3i+2.
TLumaImage ToLuma(const TRgb& in) {
  TLumaImage l{in.Width, in.Height, std::vector<std::uint8_t>(std::size_t(in.Width) * in.Height)};
  for (std::size_t i = 0; i < l.Pixels.size(); ++i)
    l.Pixels[i] = Luma(in.Pixels[3 * i], in.Pixels[3 * i + 1], in.Pixels[3 * i + 2]);
  return l;
}

std::string EncodeJpeg(const TRgb& in, int quality, int exifOrientation, bool progressive) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows buffer itself and stores the final length in size when compression
  // finishes. The bytes are copied out before std::free releases the buffer.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = in.Width;
  c.image_height = in.Height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // jpeg_set_defaults must come after in_color_space is set, because the defaults depend on it.
  // Quality and progression then override those defaults.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // A marker can only be written between jpeg_start_compress and the first scanline. An
  // orientation of 0 writes no EXIF block at all.
  if (exifOrientation != 0) {
    // "Exif\0\0", a little-endian TIFF header and IFD0 with the one orientation entry.
    const unsigned char exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                                  1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                                  std::uint8_t(exifOrientation), 0, 0, 0, 0, 0, 0, 0};
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif, sizeof exif);
  }
  while (c.next_scanline < c.image_height) {
    // Pixels are packed with no row padding, so in.at(0, row) is the start of a full row. The
    // const_cast is needed because libjpeg takes non-const rows.
    JSAMPROW row = const_cast<std::uint8_t*>(in.at(0, c.next_scanline));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

namespace {
void WritePng(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}
void FlushPng(png_structp) {}
}  // namespace

std::string EncodePng(const TRgb& in, bool interlaced, bool alpha) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Output goes through WritePng, which appends to out via the io pointer. FlushPng has nothing to
  // do, since a string needs no flushing.
  png_set_write_fn(png, &out, WritePng, FlushPng);
  png_set_IHDR(png, info, in.Width, in.Height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Each row vector must stay alive until png_write_image returns, because pointers holds their
  // data addresses. With alpha, every pixel gets an opaque 255. png_write_image runs the Adam7
  // passes itself, so full rows are given either way.
  std::vector<std::vector<std::uint8_t>> rows(in.Height);
  std::vector<png_bytep> pointers(in.Height);
  for (std::uint32_t y = 0; y < in.Height; ++y) {
    for (std::uint32_t x = 0; x < in.Width; ++x) {
      rows[y].insert(rows[y].end(), in.at(x, y), in.at(x, y) + 3);
      if (alpha) rows[y].push_back(255);
    }
    pointers[y] = rows[y].data();
  }
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string EncodeWebp(const TRgb& in, bool lossless) {
  std::uint8_t* data = nullptr;
  // The row stride is Width * 3 because rows are packed. The lossy encoder uses quality 80.
  const std::size_t size =
      lossless ? WebPEncodeLosslessRGB(in.Pixels.data(), int(in.Width), int(in.Height), int(in.Width * 3), &data)
               : WebPEncodeRGB(in.Pixels.data(), int(in.Width), int(in.Height), int(in.Width * 3), 80, &data);
  std::string out(reinterpret_cast<char*>(data), size);
  WebPFree(data);
  return out;
}

namespace {
int WriteGif(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), std::size_t(n));
  // Returning n tells giflib that every byte was taken.
  return n;
}
}  // namespace

std::string EncodeGif(const TRgb& in, bool interlaced) {
  // A gray palette: the luminance is what the fingerprint reads.
  std::string out;
  int error = 0;
  // out becomes the GifFileType's UserData, and WriteGif appends each chunk to it.
  GifFileType* gif = EGifOpen(&out, WriteGif, &error);
  GifColorType colours[256];
  // Palette entry i is the grey (i, i, i), so each pixel's luma byte serves directly as its
  // palette index.
  for (int i = 0; i < 256; ++i) colours[i] = {GifByteType(i), GifByteType(i), GifByteType(i)};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(gif, int(in.Width), int(in.Height), 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, int(in.Width), int(in.Height), interlaced, nullptr);
  const TLumaImage luma = ToLuma(in);
  std::vector<GifPixelType> line(in.Width);
  // Interlaced GIF rows are stored in four passes, and EGifPutLine takes rows in file order, so
  // the loop must emit exactly this sequence. For a 10-row picture the order is 0, 8, 4, 2, 6, 1,
  // 3, 5, 7, 9.
  static constexpr std::uint32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
    for (std::uint32_t y = interlaced ? kStart[pass] : 0; y < in.Height; y += interlaced ? kStep[pass] : 1) {
      std::memcpy(line.data(), &luma.Pixels[std::size_t(y) * in.Width], in.Width);
      EGifPutLine(gif, line.data(), int(in.Width));
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

std::string EncodeBmp(const TRgb& in, bool topDown) {
  // Rows are padded to a multiple of 4 bytes. Width 10 needs 30 bytes, which rounds up to 32.
  const std::uint32_t stride = (in.Width * 3 + 3) & ~3u;
  const std::uint32_t dataSize = stride * in.Height;
  // The 54 zero bytes hold the 14-byte file header and the 40-byte info header. put32 fills the
  // fields little-endian, and fields left zero mean no compression and no palette.
  std::string b(54, '\0');
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, 54 + dataSize);
  put32(10, 54);
  put32(14, 40);
  put32(18, in.Width);
  // A negative height marks a top-down file. Its two's complement is stored in the unsigned field,
  // so 240 becomes 0xFFFFFF10.
  put32(22, topDown ? std::uint32_t(-std::int32_t(in.Height)) : in.Height);
  b[26] = 1;
  b[28] = 24;
  put32(34, dataSize);
  for (std::uint32_t i = 0; i < in.Height; ++i) {
    // Bottom-up files store the last picture row first.
    const std::uint32_t y = topDown ? i : in.Height - 1 - i;
    std::string row(stride, '\0');
    for (std::uint32_t x = 0; x < in.Width; ++x) {
      // BMP stores pixels as B, G, R, so the channels are written in reverse. Padding bytes stay
      // zero.
      row[3 * x] = char(in.at(x, y)[2]);
      row[3 * x + 1] = char(in.at(x, y)[1]);
      row[3 * x + 2] = char(in.at(x, y)[0]);
    }
    b += row;
  }
  return b;
}

std::string EncodeTiff(const TRgb& in, int orientation) {
  testkit::TempDir dir;
  // libtiff is given a file path here, so the picture is written to a file in a temporary folder
  // and read back as bytes.
  const std::string file = (dir.path() / "p.tif").string();
  TIFF* t = TIFFOpen(file.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, in.Width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, in.Height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // Seven rows per strip splits most pictures into several LZW strips plus a shorter last one. For
  // example, 240 rows make 34 full strips and one of 2 rows.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 7);
  // Pixels are written as given; only the tag tells readers how to turn them.
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  for (std::uint32_t y = 0; y < in.Height; ++y)
    TIFFWriteScanline(t, const_cast<std::uint8_t*>(in.at(0, y)), y, 0);
  // TIFFClose finishes writing the file, so it must come before the file is read.
  TIFFClose(t);
  return testkit::ReadFileBytes(file);
}

namespace {
heif_error WriteHeif(heif_context*, const void* data, size_t size, void* user) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
  return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}
}  // namespace

std::string EncodeHeif(const TRgb& in) {
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  // HEVC is tried first, then AV1. If neither encoder exists, the empty result tells callers the
  // format cannot be produced on this build.
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok &&
      heif_context_get_encoder_for_format(ctx, heif_compression_AV1, &encoder).code != heif_error_Ok) {
    heif_context_free(ctx);
    return {};
  }
  heif_encoder_set_lossy_quality(encoder, 85);
  heif_image* image = nullptr;
  heif_image_create(int(in.Width), int(in.Height), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, int(in.Width), int(in.Height), 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (std::uint32_t y = 0; y < in.Height; ++y)
    std::memcpy(plane + std::size_t(y) * std::size_t(stride), in.at(0, y), std::size_t(in.Width) * 3);
  std::string out;
  // If encoding fails, nothing is written and out stays empty, the same result as having no
  // encoder.
  if (heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok) {
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = WriteHeif;
    heif_context_write(ctx, &writer, &out);
  }
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(ctx);
  return out;
}

}  // namespace testpics
