// "Similar Images" in a build without the picture decoders (the 32-bit one): the scan fails at
// once with a message that says why, before walking any folder; with the decoders it runs.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/DFinder.h"
#include "engine/FindFile.h"
#include "engine/ScanPipeline.h"
#include "engine/SimilarImagePass.h"
#include "platform/PathCodec.h"
#include "testkit/TempHome.h"

TEST(SimilarImagesBuild, WithoutDecodersTheMethodFailsWithAMessage) {
  testkit::TempDir dir;
  dir.write("a.txt", "not a picture");
  TDFinder finder;
  TFindFile walker;
  finder.FolderList.push_back({DecodePath(dir.path().string()) + u"/", 0});
  TScanOptions o;
  o.FindMode = fmSimilarImages;
  o.Similarity = 90;
  std::vector<std::string> steps;
  SetScanStepHook([&](std::string_view step) { steps.emplace_back(step); });
  const TScanOutcome outcome = finder.RunScan(walker, o);
  SetScanStepHook({});
  if (SimilarImagesAvailable()) {
    EXPECT_EQ(outcome.End, TScanEnd::Completed);
    EXPECT_TRUE(finder.GroupList.empty());
  } else {
    EXPECT_EQ(outcome.End, TScanEnd::Failed);
    EXPECT_NE(outcome.Error.Message.find(u"cannot read pictures"), std::u16string::npos);
    EXPECT_TRUE(steps.empty());  // not even the walk ran
  }
}
