// The similar-images method end to end on a folder of generated pictures: copies at other
// sizes and formats are grouped, a different picture and a turned copy are not (the turned one
// is with "Match rotated and mirrored copies"), a damaged picture is counted as unreadable, the
// sizes shown are those after the orientation, and a second scan with the fingerprint cache
// decodes nothing that did not change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestPictures.h"
#include "cache/FingerprintCache.h"
#include "engine/DFinder.h"
#include "engine/FindFile.h"
#include "engine/SimilarImagePass.h"
#include "platform/PathCodec.h"
#include "testkit/TempHome.h"

using namespace testpics;
namespace fs = std::filesystem;

namespace {

// The fixture folder:
//   a.jpg         the original, 640 x 480
//   b.png         a at 320 x 240, lossless
//   c.jpg         a at 480 x 360, quality 60
//   exif.jpg      a stored turned, with an EXIF orientation that turns it back
//   turned.jpg    a turned by 90 degrees (no EXIF)
//   other.jpg     a different picture
//   broken.jpg    the first part of a JPEG only
//   notes.txt     not a picture
void MakeFixture(const testkit::TempDir& dir) {
  const TRgb a = MakePhoto(7, 640, 480);
  dir.write("a.jpg", EncodeJpeg(a, 90));
  dir.write("b.png", EncodePng(Resize(a, 320, 240)));
  dir.write("c.jpg", EncodeJpeg(Resize(a, 480, 360), 60));
  dir.write("exif.jpg", EncodeJpeg(Unorient(a, 6), 85, 6));
  dir.write("turned.jpg", EncodeJpeg(Orient(a, 6), 85));
  dir.write("other.jpg", EncodeJpeg(MakePhoto(8, 640, 480), 90));
  dir.write("broken.jpg", EncodeJpeg(MakePhoto(9, 300, 200), 90).substr(0, 400));
  dir.write("notes.txt", std::string(5000, 'x'));
}

struct TResultOf {
  std::vector<std::vector<std::string>> Groups;  // names, in group order
  std::vector<std::string> Unreadable;           // names
  TScanOutcome Outcome;
  TImagePassFigures Figures;
  std::vector<std::string> Sizes;                // "name WxH" of every grouped record
};

struct TScanSetup {
  bool Rotated = false;
  bool SameExtension = false;
  bool Cache = false;
  std::string CachePath;
  double Similarity = 90;
};

TResultOf Scan(const fs::path& root, const TScanSetup& setup) {
  TDFinder finder;
  TFindFile walker;
  finder.FolderList.push_back({DecodePath(root.string()) + u"/", 0});
  TScanOptions o;
  o.FindMode = fmSimilarImages;
  o.Similarity = setup.Similarity;
  o.ProtectSysFiles = false;
  o.MatchRotatedImages = setup.Rotated;
  o.ScanEqualExtOnly = setup.SameExtension;
  o.UseCache = setup.Cache;
  o.Cache.Path = setup.CachePath;
  o.Cache.MinAgeNs = 0;  // the files of a test are seconds old
  TResultOf r;
  r.Outcome = finder.RunScan(walker, o);
  r.Figures = LastImagePassFigures();
  for (const auto& g : finder.GroupList) {
    std::vector<std::string> names;
    for (const TDImage* f : *g) {
      names.push_back(EncodePath(f->FileName));
      r.Sizes.push_back(EncodePath(f->FileName) + " " + std::to_string(f->ImageWidth()) + "x" +
                        std::to_string(f->ImageHeight()));
    }
    r.Groups.push_back(names);
  }
  for (const auto& u : finder.UnreadableFiles)
    r.Unreadable.push_back(fs::path(EncodePath(u.Path)).filename().string());
  std::sort(r.Sizes.begin(), r.Sizes.end());
  return r;
}

std::vector<std::vector<std::string>> Sorted(std::vector<std::vector<std::string>> groups) {
  for (auto& g : groups) std::sort(g.begin(), g.end());
  std::sort(groups.begin(), groups.end());
  return groups;
}

using TGroups = std::vector<std::vector<std::string>>;

class SimilarImagePass : public ::testing::Test {
protected:
  void SetUp() override { MakeFixture(dir); }
  testkit::TempDir dir;
  testkit::TempDir cacheDir;
  std::string CachePath() const { return (cacheDir.path() / "fingerprints.sqlite").string(); }
};

TEST_F(SimilarImagePass, GroupsCopiesAndCountsTheDamagedPicture) {
  const TResultOf r = Scan(dir.path(), {});
  ASSERT_EQ(r.Outcome.End, TScanEnd::Completed) << EncodePath(r.Outcome.Error.Message);
  EXPECT_EQ(Sorted(r.Groups), (TGroups{{"a.jpg", "b.png", "c.jpg", "exif.jpg"}}));
  EXPECT_EQ(r.Unreadable, (std::vector<std::string>{"broken.jpg"}));
  EXPECT_EQ(r.Figures.Pictures, 6u);
  EXPECT_EQ(r.Figures.Unreadable, 1u);
  // Sizes as shown: the EXIF-turned file is 640 x 480 although stored 480 x 640.
  EXPECT_EQ(r.Sizes, (std::vector<std::string>{"a.jpg 640x480", "b.png 320x240",
                                               "c.jpg 480x360", "exif.jpg 640x480"}));
}

TEST_F(SimilarImagePass, TurnedCopyOnlyWithTheOption) {
  const TResultOf r = Scan(dir.path(), {.Rotated = true});
  EXPECT_EQ(Sorted(r.Groups), (TGroups{{"a.jpg", "b.png", "c.jpg", "exif.jpg", "turned.jpg"}}));
}

TEST_F(SimilarImagePass, SameExtensionOnlyAndSimilarityBounds) {
  EXPECT_EQ(Sorted(Scan(dir.path(), {.SameExtension = true}).Groups),
            (TGroups{{"a.jpg", "c.jpg", "exif.jpg"}}));
  // At 100 only identical fingerprints pair; the different picture is never among them.
  const TResultOf strict = Scan(dir.path(), {.Similarity = 100});
  for (const auto& g : strict.Groups)
    EXPECT_EQ(std::count(g.begin(), g.end(), "other.jpg"), 0);
}

TEST_F(SimilarImagePass, SameFilesGiveTheSameGroupsInTheSameOrder) {
  const TResultOf first = Scan(dir.path(), {.Rotated = true});
  const TResultOf second = Scan(dir.path(), {.Rotated = true});
  EXPECT_EQ(first.Groups, second.Groups);
  ASSERT_EQ(first.Groups.size(), 1u);
}

TEST_F(SimilarImagePass, SecondScanDecodesNothingUnchanged) {
  if (!TFingerprintCache::Available()) GTEST_SKIP() << "this build has no SQLite";
  const TScanSetup setup{.Cache = true, .CachePath = CachePath()};
  const TResultOf bare = Scan(dir.path(), {});
  const TResultOf first = Scan(dir.path(), setup);
  EXPECT_EQ(first.Figures.Decoded, 7u);  // six pictures and the damaged one
  EXPECT_EQ(first.Figures.FromCache, 0u);
  const TResultOf second = Scan(dir.path(), setup);
  EXPECT_EQ(second.Outcome.CacheWarning, u"");
  EXPECT_EQ(second.Figures.Decoded, 0u);
  EXPECT_EQ(second.Figures.FromCache, 7u);
  EXPECT_EQ(second.Groups, bare.Groups);
  EXPECT_EQ(second.Sizes, bare.Sizes);
  EXPECT_EQ(second.Unreadable, bare.Unreadable);
  // A changed file is decoded again: c.jpg becomes the different picture.
  fs::remove(dir.path() / "c.jpg");
  dir.write("c.jpg", EncodeJpeg(MakePhoto(8, 480, 360), 70));
  const TResultOf third = Scan(dir.path(), setup);
  EXPECT_EQ(third.Figures.Decoded, 1u);
  EXPECT_EQ(Sorted(third.Groups), (TGroups{{"a.jpg", "b.png", "exif.jpg"}, {"c.jpg", "other.jpg"}}));
}

}  // namespace
