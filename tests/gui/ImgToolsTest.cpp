#include "widgets/ImgTools.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>

#include "GuiTestKit.h"

using namespace guitest;

namespace {

TEST(FileIconCache, OneLookUpPerLowerCasedExtension) {
  App();
  TFileIconCache cache;
  const int jpg = cache.IconIndex(".jpg");
  EXPECT_EQ(cache.IconIndex(".JPG"), jpg);
  EXPECT_EQ(cache.IconIndex(".jpg"), jpg);
  const int none = cache.IconIndex("");
  EXPECT_EQ(cache.IconIndex(""), none);  // files without an extension share one icon
  const int txt = cache.IconIndex(".txt");
  EXPECT_EQ(cache.Count(), 3);
  EXPECT_NE(jpg, none);
  EXPECT_NE(txt, jpg);
  for (int i = 0; i < cache.Count(); ++i) {
    EXPECT_FALSE(cache.Icon(i).isNull());
    EXPECT_EQ(cache.Icon(i).deviceIndependentSize().toSize(), QSize(16, 16));
  }
}

// With the icon theme of the install script present, an image and a text file get the
// theme's different icons rather than one generic picture.
TEST(FileIconCache, ImagesAndTextGetTheirTypeIcons) {
  App();
  TFileIconCache cache;
  if (!QIcon::hasThemeIcon("image-x-generic")) GTEST_SKIP() << "no icon theme installed";
  const QImage image = cache.IconFor(".png").toImage();
  const QImage text = cache.IconFor(".txt").toImage();
  const QImage unknown = cache.IconFor(".no-such-type-here").toImage();
  EXPECT_NE(image, text);
  EXPECT_NE(image, unknown);
  EXPECT_EQ(image, cache.IconFor(".jpeg").toImage());  // both fall to the image icon
}

}  // namespace
