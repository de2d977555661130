// Every decoder on pictures made with the format's own library: the size is right and the
// working image looks like the picture (its fingerprint matches the original's).
#include <gtest/gtest.h>

#include <functional>

#include "TestPictures.h"
#include "images/ImageDecoder.h"
#include "images/ImageDecoders.h"
#include "images/ImageFingerprint.h"
#include "platform/PathCodec.h"
#include "testkit/TempHome.h"

using namespace testpics;

namespace {

struct TCase {
  const char* Name;
  TImageFormat Format;
  std::function<std::string(const TRgb&)> Encode;
  int MaxDistance;  // lossless formats match to a bit or two
};

std::vector<TCase> Cases() {
  return {
      {"jpeg q90", TImageFormat::Jpeg, [](const TRgb& p) { return EncodeJpeg(p, 90); }, 4},
      {"jpeg progressive", TImageFormat::Jpeg, [](const TRgb& p) { return EncodeJpeg(p, 75, 0, true); }, 4},
      {"png", TImageFormat::Png, [](const TRgb& p) { return EncodePng(p); }, 2},
      {"png interlaced alpha", TImageFormat::Png, [](const TRgb& p) { return EncodePng(p, true, true); }, 3},  // libpng's gray
      {"webp lossy", TImageFormat::Webp, [](const TRgb& p) { return EncodeWebp(p, false); }, 4},
      {"webp lossless", TImageFormat::Webp, [](const TRgb& p) { return EncodeWebp(p, true); }, 4},
      {"gif", TImageFormat::Gif, [](const TRgb& p) { return EncodeGif(p); }, 2},
      {"gif interlaced", TImageFormat::Gif, [](const TRgb& p) { return EncodeGif(p, true); }, 2},
      {"bmp bottom-up", TImageFormat::Bmp, [](const TRgb& p) { return EncodeBmp(p); }, 2},
      {"bmp top-down", TImageFormat::Bmp, [](const TRgb& p) { return EncodeBmp(p, true); }, 2},
      {"tiff", TImageFormat::Tiff, [](const TRgb& p) { return EncodeTiff(p); }, 2},
  };
}

// Sizes: smaller than the working side, a 1/2-scale JPEG, and an odd large one (1/8).
TEST(DecodeTest, EveryFormatGivesItsSizeAndAFaithfulWorkingImage) {
  for (const auto& [w, h] : {std::pair{40u, 30u}, {150u, 97u}, {1203u, 707u}}) {
    const TRgb photo = MakePhoto(7, w, h);
    // The picture reduced the way the decoders reduce it.
    const TImageHash reference =
        ImageFingerprint(ShrinkLuma(ToLuma(photo), std::min(w, kWorkSide), std::min(h, kWorkSide)));
    for (const TCase& c : Cases()) {
      SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(w) + "x" + std::to_string(h));
      const std::string bytes = c.Encode(photo);
      EXPECT_EQ(DetectImageFormat(bytes), c.Format);
      TDecodedImage image;
      const TResult r = DecodeImage(bytes, image);
      ASSERT_TRUE(r.ok()) << Utf16ToUtf8(r.Message);
      EXPECT_EQ(image.Format, c.Format);
      EXPECT_EQ(image.Width, w);
      EXPECT_EQ(image.Height, h);
      EXPECT_EQ(image.Work.Width, std::min(w, kWorkSide));
      EXPECT_EQ(image.Work.Height, std::min(h, kWorkSide));
      EXPECT_LE(HammingDistance(ImageFingerprint(image.Work), reference), c.MaxDistance);
    }
  }
}

TEST(DecodeTest, HeifWhenAnEncoderIsInstalled) {
  const TRgb photo = MakePhoto(11, 320, 240);
  const std::string bytes = EncodeHeif(photo);
  if (bytes.empty()) GTEST_SKIP() << "libheif has no HEVC or AV1 encoder here";
  EXPECT_EQ(DetectImageFormat(bytes), TImageFormat::Heif);
  TDecodedImage image;
  const TResult r = DecodeImage(bytes, image);
  ASSERT_TRUE(r.ok()) << Utf16ToUtf8(r.Message);
  EXPECT_EQ(image.Width, 320u);
  EXPECT_EQ(image.Height, 240u);
  EXPECT_LE(HammingDistance(ImageFingerprint(image.Work), ImageFingerprint(ToLuma(photo))), 4);

  // In colour, for the preview: the same size, and the mean of each channel as stored.
  TRgbPicture picture;
  ASSERT_TRUE(DecodeHeifPicture(bytes, picture).ok());
  ASSERT_EQ(picture.Width, 320u);
  ASSERT_EQ(picture.Height, 240u);
  ASSERT_EQ(picture.Pixels.size(), std::size_t(320) * 240 * 3);
  for (int c = 0; c < 3; ++c) {
    double shown = 0, stored = 0;
    for (std::size_t i = std::size_t(c); i < picture.Pixels.size(); i += 3) {
      shown += picture.Pixels[i];
      stored += photo.Pixels[i];
    }
    EXPECT_NEAR(shown / (320 * 240), stored / (320 * 240), 4.0) << "channel " << c;
  }
  EXPECT_FALSE(DecodeHeifPicture(bytes.substr(0, bytes.size() / 3), picture).ok());
  EXPECT_TRUE(picture.Pixels.empty());
}

TEST(DecodeTest, FormatComesFromTheContentNotTheName) {
  testkit::TempDir dir;
  const TRgb photo = MakePhoto(3, 90, 60);
  const auto file = dir.write("holiday.jpg", EncodePng(photo));
  TDecodedImage image;
  ASSERT_TRUE(DecodeImageFile(file, image).ok());
  EXPECT_EQ(image.Format, TImageFormat::Png);
  EXPECT_EQ(image.Width, 90u);

  const auto text = dir.write("notes.png", "just some text, not a picture at all");
  const TResult r = DecodeImageFile(text, image);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.Message.empty());
  EXPECT_TRUE(image.Work.Pixels.empty());
}

// The reader keeps its buffer from one file to the next: a later, shorter file must be
// decoded from its own bytes only, never with the rest of the file read before it.
TEST(DecodeTest, FileReadAfterALargerOneSeesOnlyItsOwnBytes) {
  testkit::TempDir dir;
  const std::string whole = EncodeJpeg(MakePhoto(5, 640, 480), 90);
  const auto large = dir.write("large.jpg", whole);
  const auto cut = dir.write("cut.jpg", whole.substr(0, whole.size() / 2));
  const auto tiny = dir.write("tiny.jpg", whole.substr(0, 10));
  TDecodedImage image;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(DecodeImageFile(large, image).ok());
    EXPECT_EQ(image.Width, 640u);
    EXPECT_FALSE(DecodeImageFile(cut, image).ok()) << "the cut copy ends early";
    EXPECT_FALSE(DecodeImageFile(tiny, image).ok());
    EXPECT_TRUE(image.Work.Pixels.empty());
  }
}

}  // namespace

// A large progressive JPEG is read only up to its DC scan: the working image matches the
// whole file's to a bit or two, and a copy whose end is missing is still refused.
TEST(DecodeTest, ProgressiveJpegFromItsDcScan) {
  const TRgb photo = MakePhoto(21, 1600, 1200);
  const std::string progressive = EncodeJpeg(photo, 85, 0, true);
  const std::string baseline = EncodeJpeg(photo, 85);
  TDecodedImage dc, whole;
  ASSERT_TRUE(DecodeImage(progressive, dc).ok());
  ASSERT_TRUE(DecodeImage(baseline, whole).ok());
  EXPECT_EQ(dc.Width, 1600u);
  EXPECT_EQ(dc.Height, 1200u);
  EXPECT_LE(HammingDistance(ImageFingerprint(dc.Work), ImageFingerprint(whole.Work)), 2);
  // Data after the EOI marker: the whole file is decoded, and gives the same fingerprint.
  TDecodedImage trailing;
  ASSERT_TRUE(DecodeImage(progressive + "trailing bytes", trailing).ok());
  EXPECT_LE(HammingDistance(ImageFingerprint(dc.Work), ImageFingerprint(trailing.Work)), 2);
  TDecodedImage cut;
  EXPECT_FALSE(DecodeImage(progressive.substr(0, progressive.size() / 2), cut).ok());
}
