#include "PreviewTestKit.h"

#include "preview/ImageView.h"
#include "preview/PreviewImage.h"
#include "preview/TextHexViewer.h"

#include <QCheckBox>
#include <QListWidget>
#include <QToolButton>

using namespace previewtest;

namespace {

class PreviewImageTest : public ::testing::Test {
protected:
  PreviewImageTest() {
    App();
    panel.resize(420, 320);
    panel.show();
  }

  void Settle() { ASSERT_TRUE(WaitSettled(*panel.Viewer())); }

  TAppFirst app;
  testkit::TempDir dir;
  TRecordRows records;
  TPreviewImage panel;
};

}  // namespace

TEST_F(PreviewImageTest, LoadsAfterTheSelectionHasSettled) {
  TDImage& a = records.Add(WriteBytes(dir.path() / "a.txt", "first\n"), 1);
  TDImage& b = records.Add(WriteBytes(dir.path() / "b.txt", "second\n"), 1);
  panel.ShowFile(&a);
  panel.ShowFile(&b);
  // Nothing loads inside the selection change itself.
  EXPECT_TRUE(panel.Viewer()->Path().empty());
  EXPECT_EQ(panel.Record(), &b);
  QCoreApplication::processEvents();
  Settle();
  EXPECT_EQ(panel.Viewer()->Path(), b.GetFullName());
  EXPECT_EQ(panel.Viewer()->TextViewer()->VisibleRows(), QStringList({"second"}));
}

TEST_F(PreviewImageTest, GivesTheFocusBackToTheGrid) {
  QListWidget grid;
  grid.show();
  grid.activateWindow();
  TDImage& a = records.Add(WriteBytes(dir.path() / "a.txt", "text\n"), 1);
  panel.Viewer()->TextViewer()->setFocus();
  panel.ShowFile(&a, &grid);
  QCoreApplication::processEvents();
  Settle();
  EXPECT_TRUE(grid.hasFocus() || QApplication::focusWidget() == &grid);
}

TEST_F(PreviewImageTest, AMissingFileLeavesThePanelAsItWas) {
  const fs::path picture = WritePicture(dir.path() / "keep.png", 120, 90, "PNG");
  TDImage& shown = records.Add(picture, 1);
  TDImage& gone = records.Add(dir.path() / "gone.jpg", 1);
  panel.ShowFile(&shown);
  QCoreApplication::processEvents();
  Settle();
  const QImage before = panel.Viewer()->ImageView()->Image();
  ASSERT_FALSE(before.isNull());

  panel.ShowFile(&gone);
  QCoreApplication::processEvents();
  Settle();
  EXPECT_EQ(panel.Viewer()->Path(), shown.GetFullName());
  EXPECT_EQ(panel.Viewer()->ImageView()->Image(), before);
  EXPECT_FALSE(panel.Viewer()->MessageShown());
  // The record follows the selection (a click then reports the missing file).
  EXPECT_EQ(panel.Record(), &gone);
}

TEST_F(PreviewImageTest, EnablePreviewOffClearsThePanelAndStopsFollowing) {
  const fs::path text = WriteBytes(dir.path() / "a.txt", "text\n");
  TDImage& a = records.Add(text, 1);
  TDImage& b = records.Add(WritePicture(dir.path() / "b.png", 20, 20, "PNG"), 1);
  EXPECT_TRUE(panel.PreviewEnabled());
  panel.ShowFile(&a);
  QCoreApplication::processEvents();
  Settle();
  ASSERT_EQ(panel.Viewer()->Kind(), TViewerKind::Text);

  panel.EnableCheck()->click();
  EXPECT_FALSE(panel.PreviewEnabled());
  EXPECT_EQ(panel.Record(), nullptr);
  EXPECT_TRUE(panel.PreviewFile().empty());
  EXPECT_TRUE(panel.Viewer()->Path().empty());
  EXPECT_FALSE(panel.Viewer()->TextViewer()->isVisible());
  EXPECT_TRUE(panel.Viewer()->ImageView()->isVisible());
  EXPECT_TRUE(panel.Viewer()->ImageView()->Image().isNull());
  EXPECT_EQ(OpenDescriptorsOn(text), 0);

  panel.ShowFile(&b);
  QCoreApplication::processEvents();
  Settle();
  EXPECT_EQ(panel.Record(), nullptr);
  EXPECT_TRUE(panel.Viewer()->ImageView()->Image().isNull());

  panel.EnableCheck()->click();
  panel.ShowFile(&b);
  QCoreApplication::processEvents();
  Settle();
  EXPECT_FALSE(panel.Viewer()->ImageView()->Image().isNull());
}

TEST_F(PreviewImageTest, MessageReplacesTheViewersUntilCleared) {
  panel.ShowPreviewMessage("Invalid file.", true);
  EXPECT_TRUE(panel.Viewer()->MessageShown());
  EXPECT_FALSE(panel.Viewer()->ImageView()->isVisible());
  panel.ShowPreviewMessage(QString(), false);
  EXPECT_FALSE(panel.Viewer()->MessageShown());
  EXPECT_TRUE(panel.Viewer()->ImageView()->isVisible());
}

TEST_F(PreviewImageTest, AClickOnThePictureIsReportedButNotOnPageButtons) {
  TDImage& pdf = records.Add(WritePdf(dir.path() / "doc.pdf", 3), 1);
  panel.ShowFile(&pdf);
  QCoreApplication::processEvents();
  Settle();
  int clicks = 0;
  QObject::connect(&panel, &TPreviewImage::Clicked, [&] { ++clicks; });
  QTest::mouseClick(panel.Viewer()->ImageView()->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_EQ(clicks, 1);
  QToolButton* nextPage = nullptr;
  for (QToolButton* button : panel.Viewer()->findChildren<QToolButton*>())
    if (button->toolTip() == "Next page") nextPage = button;
  ASSERT_NE(nextPage, nullptr);
  ASSERT_TRUE(nextPage->isVisible());
  QTest::mouseClick(nextPage, Qt::LeftButton);
  Settle();
  EXPECT_EQ(panel.Viewer()->PdfPage(), 1);
  EXPECT_EQ(clicks, 1);
}
