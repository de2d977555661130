// The EXIF orientation (JPEG) and the orientation tag (TIFF) are applied before the
// fingerprint, and the fingerprint's turns match the turned pictures.
#include <gtest/gtest.h>

#include "TestPictures.h"
#include "images/ImageDecoder.h"
#include "images/ImageDecoders.h"
#include "images/ImageFingerprint.h"
#include "platform/PathCodec.h"

using namespace testpics;

namespace {

TEST(OrientationTest, ExifTurnedJpegMatchesThePreTurnedOne) {
  const TRgb shown = MakePhoto(21, 400, 260);
  TDecodedImage straight;
  ASSERT_TRUE(DecodeImage(EncodeJpeg(shown, 90), straight).ok());
  const TImageHash expected = ImageFingerprint(straight.Work);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    TDecodedImage turned;
    const TResult r = DecodeImage(EncodeJpeg(Unorient(shown, orientation), 90, orientation), turned);
    ASSERT_TRUE(r.ok()) << Utf16ToUtf8(r.Message);
    EXPECT_EQ(turned.Width, 400u);
    EXPECT_EQ(turned.Height, 260u);
    // JPEG blocks fall differently on a turned picture: a few bits apart, not ~32.
    EXPECT_LE(HammingDistance(ImageFingerprint(turned.Work), expected), SimilarityToDistance(95));
  }
}

TEST(OrientationTest, TiffOrientationTagIsApplied) {
  const TRgb shown = MakePhoto(22, 300, 180);
  const TImageHash expected = ImageFingerprint(ToLuma(shown));
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    TDecodedImage turned;
    const TResult r = DecodeImage(EncodeTiff(Unorient(shown, orientation), orientation), turned);
    ASSERT_TRUE(r.ok()) << Utf16ToUtf8(r.Message);
    EXPECT_EQ(turned.Width, 300u);
    EXPECT_EQ(turned.Height, 180u);
    EXPECT_LE(HammingDistance(ImageFingerprint(turned.Work), expected), 2);
  }
}

TEST(OrientationTest, FingerprintTurnsEqualTheFingerprintsOfTurnedPictures) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    const TLumaImage work = ToLuma(MakePhoto(seed, 64, 64));
    const auto turns = FingerprintTurns(ImageFingerprint(work));
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " orientation " << orientation);
      EXPECT_EQ(turns[std::size_t(orientation - 1)],
                ImageFingerprint(ApplyOrientation(work, orientation)));
    }
  }
}

TEST(OrientationTest, DamagedExifMeansUpright) {
  EXPECT_EQ(ExifOrientation(""), 1);
  EXPECT_EQ(ExifOrientation("II*\0\xFF\xFF\xFF\x7F"), 1);               // IFD beyond the end
  EXPECT_EQ(ExifOrientation(std::string("II*\0\x08\0\0\0\xFF\xFF", 10)), 1);  // entries cut
  // A valid big-endian block with orientation 9 (out of range).
  const std::string big("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x09\0\0", 22);
  EXPECT_EQ(ExifOrientation(big), 1);
  std::string six = big;
  six[19] = 6;
  EXPECT_EQ(ExifOrientation(six), 6);
}

}  // namespace
