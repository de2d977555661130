// The fingerprint survives the changes a photo goes through and tells different photos
// apart, at the default similarity.
#include <gtest/gtest.h>

#include <functional>

#include "TestPictures.h"
#include "images/ImageDecoder.h"
#include "images/ImageFingerprint.h"
#include "platform/PathCodec.h"

using namespace testpics;

namespace {

// Takes encoded file contents rather than a path, decodes them and fingerprints the working image;
// a failed decode is recorded as a test failure but still returns the fingerprint of whatever the
// working image holds.
TImageHash HashOf(const std::string& file) {
  TDecodedImage image;
  const TResult r = DecodeImage(file, image);
  EXPECT_TRUE(r.ok()) << Utf16ToUtf8(r.Message);
  return ImageFingerprint(image.Work);
}

TEST(FingerprintTest, CopiesStayWithinTheDefaultDistance) {
  // By the table in SimilarityScale, similarity 90 maps to a Hamming distance of 10.
  const int threshold = SimilarityToDistance(90);
  const struct {
    const char* name;
    std::function<std::string(const TRgb&)> copy;
  } changes[] = {
      {"half size", [](const TRgb& p) { return EncodeJpeg(Resize(p, p.Width / 2, p.Height / 2), 90); }},
      {"quarter size png", [](const TRgb& p) { return EncodePng(Resize(p, p.Width / 4, p.Height / 4)); }},
      {"jpeg quality 50", [](const TRgb& p) { return EncodeJpeg(p, 50); }},
      {"webp", [](const TRgb& p) { return EncodeWebp(p, false); }},
      {"crop 3 %", [](const TRgb& p) {
         // Three per cent comes off each side: an 800x600 photo gives dx 24 and dy 18, leaving
         // 752x564.
         const std::uint32_t dx = p.Width * 3 / 100, dy = p.Height * 3 / 100;
         return EncodeJpeg(Crop(p, dx, dy, p.Width - 2 * dx, p.Height - 2 * dy), 90);
       }},
      {"brighter 10 %", [](const TRgb& p) { return EncodeJpeg(Adjust(p, 1.0, 25), 90); }},
      {"contrast +10 %", [](const TRgb& p) { return EncodeJpeg(Adjust(p, 1.1, 0), 90); }},
      {"darker, less contrast", [](const TRgb& p) { return EncodeJpeg(Adjust(p, 0.9, -20), 90); }},
      {"small overlay", [](const TRgb& p) {
         // For an 800x600 photo the four values work out to 600, 525, 160 and 50, in the lower
         // right part of the picture.
         return EncodeJpeg(Overlay(p, p.Width * 3 / 4, p.Height * 7 / 8, p.Width / 5, p.Height / 12), 90);
       }},
  };
  // The target: at least 97 % of the copies within the default distance, and none far off.
  int copies = 0, found = 0;
  for (std::uint32_t seed = 100; seed < 112; ++seed) {
    const TRgb photo = MakePhoto(seed, 800, 600);
    // The original is itself a quality-95 JPEG, so both sides of each comparison pass through the
    // JPEG decoder.
    const TImageHash original = HashOf(EncodeJpeg(photo, 95));
    for (const auto& change : changes) {
      SCOPED_TRACE(testing::Message() << change.name << ", seed " << seed);
      const int distance = HammingDistance(HashOf(change.copy(photo)), original);
      ++copies;
      found += distance <= threshold;
      // A copy missing the default threshold must still fall within similarity 80, which the
      // monotonic scale places between distance 11 and 16.
      EXPECT_LE(distance, SimilarityToDistance(80));
    }
  }
  // 12 seeds times 9 changes gives 108 copies; 97 % of 108 is 104.76, so at least 105 must be
  // found, allowing at most 3 misses.
  EXPECT_GE(found * 100, copies * 97) << found << " of " << copies;
}

// 40 unrelated photos give 780 pairs, and none of them may come within distance 10.
TEST(FingerprintTest, DifferentPhotosAreApart) {
  const int threshold = SimilarityToDistance(90);
  std::vector<TImageHash> hashes;
  for (std::uint32_t seed = 200; seed < 240; ++seed)
    hashes.push_back(ImageFingerprint(ToLuma(MakePhoto(seed, 128, 96))));
  int close = 0;
  for (std::size_t i = 0; i < hashes.size(); ++i)
    for (std::size_t j = i + 1; j < hashes.size(); ++j)
      close += HammingDistance(hashes[i], hashes[j]) <= threshold;
  EXPECT_EQ(close, 0);
}

TEST(FingerprintTest, SimilarityScale) {
  const struct { int similarity, distance; } cases[] = {
      {100, 0}, {99, 1}, {95, 5}, {90, 10}, {85, 11}, {60, 16}, {30, 22}, {0, 22}, {200, 0}};
  for (const auto& c : cases) EXPECT_EQ(SimilarityToDistance(c.similarity), c.distance) << c.similarity;
  // From 30 up to 100, a higher similarity never allows a larger distance; 0 and 200 show that
  // values outside the range are clamped.
  for (int s = 31; s <= 100; ++s) EXPECT_LE(SimilarityToDistance(s), SimilarityToDistance(s - 1));
}

TEST(FingerprintTest, TinyAndFlatPictures) {
  TLumaImage one{1, 1, {128}};
  TLumaImage flat{64, 64, std::vector<std::uint8_t>(64 * 64, 200)};
  // A single 128 pixel and a flat 64x64 field of 200 must fingerprint alike, so a uniform
  // picture's fingerprint depends on neither its size nor its level.
  EXPECT_EQ(ImageFingerprint(one), ImageFingerprint(flat));
  EXPECT_EQ(ImageFingerprint(TLumaImage{}), 0u);
}

}  // namespace
