// Hostile and damaged files: refused with a message, never decoded at full size.
#include <gtest/gtest.h>

#include <cerrno>

#include "TestPictures.h"
#include "images/ImageDecoder.h"
#include "platform/PathCodec.h"

using namespace testpics;

namespace {

// Bitwise CRC-32 in the reflected form that PNG chunks carry. It starts from all ones and inverts
// the result at the end.
std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= std::uint8_t(c);
    // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only on a set bit, with no branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// PNG stores chunk lengths, sizes and CRCs most significant byte first.
std::string Be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A PNG whose header claims width x height, with a tiny compressed stream after it.
std::string PngClaiming(std::uint32_t width, std::uint32_t height) {
  std::string ihdr = "IHDR" + Be32(width) + Be32(height) + std::string("\x08\x00\x00\x00\x00", 5);
  // 13 is the IHDR data length (two 4-byte sizes plus 5 bytes), and the CRC covers the chunk type
  // and data but not the length.
  std::string png = "\x89PNG\r\n\x1A\n" + Be32(13) + ihdr + Be32(Crc32(ihdr));
  const std::string idat = "IDAT" + std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
  // A real, tiny compressed stream follows, so only the claimed size can make a decoder refuse the
  // file.
  png += Be32(8) + idat + Be32(Crc32(idat));
  png += Be32(0) + "IEND" + Be32(0xAE426082);
  return png;
}

// A JPEG whose frame header (SOF0) claims the size.
std::string JpegClaiming(std::uint16_t width, std::uint16_t height) {
  // Starts from a valid 16x16 JPEG, so everything but the frame size stays well formed.
  std::string jpeg = EncodeJpeg(MakePhoto(1, 16, 16), 80);
  const std::size_t sof = jpeg.find("\xFF\xC0");
  // In SOF0, after the marker (2 bytes), segment length (2) and precision (1), height sits at
  // offsets 5–6 and width at 7–8, both big-endian.
  jpeg[sof + 5] = char(height >> 8);
  jpeg[sof + 6] = char(height);
  jpeg[sof + 7] = char(width >> 8);
  jpeg[sof + 8] = char(width);
  return jpeg;
}

std::string BmpClaiming(std::uint32_t width, std::uint32_t height) {
  // Width and height are the little-endian 32-bit fields at offsets 18 and 22, after the 14-byte
  // file header and the 4-byte info-header size.
  std::string bmp = EncodeBmp(MakePhoto(1, 4, 4));
  for (int i = 0; i < 4; ++i) {
    bmp[18 + std::size_t(i)] = char(width >> (8 * i));
    // A height passed as std::uint32_t(-100000) is stored as a negative value, the top-down form
    // of a BMP.
    bmp[22 + std::size_t(i)] = char(height >> (8 * i));
  }
  return bmp;
}

std::string GifClaiming(std::uint16_t width, std::uint16_t height) {
  // The logical screen size is little-endian at offsets 6 and 8.
  std::string gif = EncodeGif(MakePhoto(1, 8, 8));
  // Logical screen and the image descriptor (after the 256-colour global table).
  gif[6] = char(width);
  gif[7] = char(width >> 8);
  gif[8] = char(height);
  gif[9] = char(height >> 8);
  // This relies on the encoder writing a full 256-entry global colour table with the image
  // descriptor right after it. Inside the descriptor, width sits at offset 5 and height at offset
  // 7.
  const std::size_t desc = 13 + 3 * 256;
  gif[desc + 5] = char(width);
  gif[desc + 6] = char(width >> 8);
  gif[desc + 7] = char(height);
  gif[desc + 8] = char(height >> 8);
  return gif;
}

// Every forged header must fail with a message and leave no working pixels, which shows the size
// is checked before any pixel buffer is filled.
TEST(LimitsTest, HugeHeadersAreRefusedBeforeDecoding) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"png 100000 x 100000", PngClaiming(100000, 100000)},
      {"png 2^31-1 wide", PngClaiming(0x7FFFFFFF, 1)},
      {"jpeg 65535 x 65535", JpegClaiming(65535, 65535)},
      {"bmp 100000 x 100000", BmpClaiming(100000, 100000)},
      {"bmp 100000 x -100000", BmpClaiming(100000, std::uint32_t(-100000))},
      {"gif 65535 x 65535", GifClaiming(65535, 65535)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDecodedImage image;
    const TResult r = DecodeImage(c.bytes, image);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.Message.empty());
    EXPECT_TRUE(image.Work.Pixels.empty());
  }
  // The size limit itself says so.
  TDecodedImage image;
  // Besides failing, the refusal must carry EFBIG and name the claimed dimension in its message.
  const TResult r = DecodeImage(PngClaiming(100000, 100000), image);
  EXPECT_EQ(r.Code, EFBIG) << Utf16ToUtf8(r.Message);
  EXPECT_NE(Utf16ToUtf8(r.Message).find("100000"), std::string::npos);
}

TEST(LimitsTest, TruncatedAndGarbageFilesFailCleanly) {
  const TRgb photo = MakePhoto(5, 200, 150);
  const std::string files[] = {EncodeJpeg(photo, 85),    EncodeJpeg(photo, 85, 6, true),
                               EncodePng(photo),         EncodePng(photo, true),
                               EncodeWebp(photo, false), EncodeWebp(photo, true),
                               EncodeGif(photo),         EncodeGif(photo, true),
                               EncodeBmp(photo),         EncodeTiff(photo)};
  for (const std::string& file : files) {
    // Each file is cut to 4 bytes, 30 bytes, a third, and all but its last 9 bytes.
    for (const std::size_t keep : {std::size_t(4), std::size_t(30), file.size() / 3, file.size() - 9}) {
      SCOPED_TRACE(testing::Message() << int(DetectImageFormat(file)) << " cut to " << keep);
      TDecodedImage image;
      const TResult r = DecodeImage(std::string_view(file).substr(0, keep), image);
      // A decoder may deliver what it has of a truncated picture; it never crashes, and a
      // failure always says why.
      if (!r.ok()) {
        EXPECT_FALSE(r.Message.empty());
        EXPECT_TRUE(image.Work.Pixels.empty());
      }
    }
    // Flipped bytes in the middle.
    std::string damaged = file;
    // From a quarter of the way in, every 37th byte is inverted. Only the message is checked on
    // failure, not the working image.
    for (std::size_t i = damaged.size() / 4; i < damaged.size(); i += 37) damaged[i] = char(~damaged[i]);
    TDecodedImage image;
    const TResult r = DecodeImage(damaged, image);
    if (!r.ok()) {
      EXPECT_FALSE(r.Message.empty());
    }
  }
  // A JPEG that ends in the middle of its picture data is refused, not shown half gray.
  const std::string jpeg = EncodeJpeg(photo, 85);
  TDecodedImage cut;
  // Half of a baseline JPEG must fail outright.
  EXPECT_FALSE(DecodeImage(std::string_view(jpeg).substr(0, jpeg.size() / 2), cut).ok());
  // An empty input and signature-only or header-only fragments of each format must all be refused
  // with a message.
  for (const std::string& garbage : {std::string(), std::string("\xFF\xD8\xFF"), std::string("GIF89a"),
                                    std::string("RIFF\0\0\0\0WEBP", 12), std::string("BM") + std::string(30, '\xFF'),
                                    std::string("II*\0", 4) + std::string(100, '\x7F'),
                                    std::string("\0\0\0\x18" "ftypheic", 12) + std::string(50, 'x')}) {
    TDecodedImage image;
    const TResult r = DecodeImage(garbage, image);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.Message.empty());
  }
}

}  // namespace
