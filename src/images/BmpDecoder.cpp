// BMP, a small reader of our own: the Windows and OS/2 headers, uncompressed 1, 4, 8, 24 and
// 32 bits a pixel (32-bit with the usual BGRA bit fields), bottom-up or top-down. Compressed
// variants (RLE, embedded JPEG/PNG) are refused. The whole file is in memory, so rows are
// read in place, bottom-up ones from the end.
#include "images/ImageDecoders.h"

namespace {

std::uint32_t Le16(std::string_view b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8);
}
std::uint32_t Le32(std::string_view b, std::size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }

}  // namespace

TResult DecodeBmp(std::string_view b, TDecodedImage& out) {
  constexpr TImageFormat kBmp = TImageFormat::Bmp;
  // Twenty-six bytes cover every field the OS/2 branch reads, the last being the 16-bit pixel
  // depth at offset 24.
  if (b.size() < 26) return DamagedImage(kBmp, "header");
  const std::uint64_t dataAt = Le32(b, 10);
  const std::uint32_t headerSize = Le32(b, 14);
  std::int64_t width = 0, height = 0;
  std::uint32_t bits = 0, compression = 0, colours = 0;
  std::size_t paletteEntry = 4;
  if (headerSize == 12) {  // OS/2 1.x
    width = Le16(b, 18);
    height = Le16(b, 20);
    bits = Le16(b, 24);
    paletteEntry = 3;
  } else if (headerSize >= 40 && b.size() >= 14 + 40) {
    width = std::int32_t(Le32(b, 18));
    height = std::int32_t(Le32(b, 22));
    bits = Le16(b, 28);
    compression = Le32(b, 30);
    colours = Le32(b, 46);
  } else {
    return DamagedImage(kBmp, "header");
  }
  // A negative height marks rows stored top to bottom. Only its magnitude is the picture height; a
  // zero height is left for CheckImageSize to reject.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0) return DamagedImage(kBmp, "width");
  if (TResult r = CheckImageSize(kBmp, std::uint64_t(width), std::uint64_t(height)); !r) return r;
  // Bit-field compression is accepted only for 32 bits a pixel. The masks are not read: pixels are
  // taken in B, G, R, A byte order as for compression 0.
  const bool bitFields = compression == 3 && bits == 32;
  if (compression != 0 && !bitFields) return DamagedImage(kBmp, "compressed BMP");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    return DamagedImage(kBmp, "bits per pixel");

  std::uint8_t palette[256];
  if (bits <= 8) {
    // A colour count of 0, or one above what the depth can index, falls back to the full 2^bits
    // entries; for example, 4 bits gives 16.
    const std::uint32_t count = colours != 0 && colours <= (1u << bits) ? colours : (1u << bits);
    const std::size_t at = 14 + std::size_t(headerSize);
    // Entries past the stored count stay 0, so an index beyond them reads as black.
    for (std::uint32_t i = 0; i < 256; ++i) palette[i] = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t e = at + i * paletteEntry;
      if (e + 3 > b.size()) return DamagedImage(kBmp, "palette");
      // Palette entries are stored blue, green, red, which is why the bytes are passed in reverse.
      palette[i] = Luma(std::uint8_t(b[e + 2]), std::uint8_t(b[e + 1]), std::uint8_t(b[e]));
    }
  }
  const std::uint32_t w = std::uint32_t(width), h = std::uint32_t(height);
  // Rows are padded to whole 32-bit words. For example, 5 pixels at 24 bits is 120 bits, which
  // rounds up to 128 bits, a stride of 16 bytes.
  const std::uint64_t stride = ((std::uint64_t(w) * bits + 31) / 32) * 4;
  // The product is compared against the bytes remaining after dataAt, so every row read below lies
  // inside the buffer.
  if (dataAt > b.size() || stride * h > b.size() - dataAt) return DamagedImage(kBmp, "truncated");

  std::vector<std::uint8_t> luma(w);
  TLumaShrinker shrinker(w, h, WorkSide(w), WorkSide(h));
  for (std::uint32_t y = 0; y < h; ++y) {
    // Bottom-up files store the last picture row first, so output row y comes from stored row
    // h-1-y.
    const std::uint64_t stored = topDown ? y : h - 1 - y;
    const auto* row = reinterpret_cast<const std::uint8_t*>(b.data() + dataAt + stored * stride);
    for (std::uint32_t x = 0; x < w; ++x) {
      switch (bits) {
        // The leftmost pixel is the most significant bit of each byte.
        case 1: luma[x] = palette[(row[x / 8] >> (7 - x % 8)) & 1]; break;
        // The high nibble holds the even (left) pixel.
        case 4: luma[x] = palette[(row[x / 2] >> (x % 2 ? 0 : 4)) & 15]; break;
        case 8: luma[x] = palette[row[x]]; break;
        case 24: luma[x] = Luma(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
        // For 32 bits, the fourth byte (alpha) is ignored.
        default: luma[x] = Luma(row[4 * x + 2], row[4 * x + 1], row[4 * x]); break;
      }
    }
    shrinker.AddRow(luma.data());
  }
  out.Work = shrinker.Finish();
  out.Width = w;
  out.Height = h;
  return TResult::Success();
}
