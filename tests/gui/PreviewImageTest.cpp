/*
 * Exercises the preview panel TPreviewImage on real files written into a temporary folder and
 * wrapped as grouped file records. Each test drives the panel as the results grid does: ShowFile
 * only records the selection, and the load starts once the event loop runs. WaitSettled then waits
 * until the viewer is no longer busy, so most tests pair processEvents with Settle before
 * checking. The fixture shares one application object, one folder, one record list and one shown
 * panel sized 420 by 320.
 */
#include "PreviewTestKit.h"

#include "preview/ImageView.h"
#include "preview/PreviewImage.h"
#include "settings/SettingsUnit.h"
#include "preview/TextHexViewer.h"

#include <QCheckBox>
#include <QListWidget>
#include <QSignalSpy>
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

  // A failed wait fails the test, but since the assertion sits in a helper it returns only from
  // Settle, not from the test body.
  void Settle() { ASSERT_TRUE(WaitSettled(*panel.Viewer())); }

  // Declared before the panel so the application object exists when the widget is built, because
  // members are constructed in declaration order.
  TAppFirst app;
  testkit::TempDir dir;
  TRecordRows records;
  // Declared last, so it is destroyed before the records it may still point at through Record().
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
  // The record follows the last selection at once, even though nothing has been loaded.
  EXPECT_EQ(panel.Record(), &b);
  // Runs the queued load, because Settle on its own only waits while the viewer reports itself
  // busy.
  QCoreApplication::processEvents();
  Settle();
  EXPECT_EQ(panel.Viewer()->Path(), b.GetFullName());
  // Only b's text is shown, so the earlier selection of a left no trace in the viewer.
  EXPECT_EQ(panel.Viewer()->TextViewer()->VisibleRows(), QStringList({"second"}));
}

TEST_F(PreviewImageTest, FollowsTheOfficeOptionOfItsSettingsAtEveryLoad) {
  TSettings settings;
  settings.PreviewOfficeFiles = false;
  // A panel of its own built over this settings object, which is declared first and so outlives
  // it.
  TPreviewImage own(&settings);
  own.resize(420, 320);
  own.show();
  TDImage& a = records.Add(WriteBytes(dir.path() / "a.txt", "first\n"), 1);
  own.ShowFile(&a);
  QCoreApplication::processEvents();
  ASSERT_TRUE(WaitSettled(*own.Viewer()));
  EXPECT_FALSE(own.Viewer()->OfficeEnabled());
  settings.PreviewOfficeFiles = true;  // changed in the Options dialog meanwhile
  // LoadPreview reloads the current record and must pick up the changed field, since nothing
  // signals the change to the panel.
  own.LoadPreview();
  ASSERT_TRUE(WaitSettled(*own.Viewer()));
  EXPECT_TRUE(own.Viewer()->OfficeEnabled());
}

TEST_F(PreviewImageTest, GivesTheFocusBackToTheGrid) {
  QListWidget grid;
  grid.show();
  grid.activateWindow();
  TDImage& a = records.Add(WriteBytes(dir.path() / "a.txt", "text\n"), 1);
  // Focus starts inside the panel's text viewer so the test can see it move.
  panel.Viewer()->TextViewer()->setFocus();
  // The grid passed here is the widget the focus is expected to go back to after the load.
  panel.ShowFile(&a, &grid);
  QCoreApplication::processEvents();
  Settle();
  EXPECT_TRUE(grid.hasFocus() || QApplication::focusWidget() == &grid);
}

TEST_F(PreviewImageTest, AMissingFileLeavesThePanelAsItWas) {
  const fs::path picture = WritePicture(dir.path() / "keep.png", 120, 90, "PNG");
  TDImage& shown = records.Add(picture, 1);
  // gone.jpg is never written, so the record gets size 0 because the path is not a regular file.
  TDImage& gone = records.Add(dir.path() / "gone.jpg", 1);
  panel.ShowFile(&shown);
  QCoreApplication::processEvents();
  Settle();
  // The decoded picture is kept to compare against after the failed selection.
  const QImage before = panel.Viewer()->ImageView()->Image();
  ASSERT_FALSE(before.isNull());

  panel.ShowFile(&gone);
  QCoreApplication::processEvents();
  Settle();
  EXPECT_EQ(panel.Viewer()->Path(), shown.GetFullName());
  EXPECT_EQ(panel.Viewer()->ImageView()->Image(), before);
  // No error message either: the panel keeps showing the earlier picture.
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
  // The text viewer must be the one shown, so that turning preview off can be seen hiding it.
  ASSERT_EQ(panel.Viewer()->Kind(), TViewerKind::Text);

  // Turning preview off is expected to clear the record, the file and the viewer path, and to show
  // the empty image view in place of the text viewer.
  panel.EnableCheck()->click();
  EXPECT_FALSE(panel.PreviewEnabled());
  EXPECT_EQ(panel.Record(), nullptr);
  EXPECT_TRUE(panel.PreviewFile().empty());
  EXPECT_TRUE(panel.Viewer()->Path().empty());
  EXPECT_FALSE(panel.Viewer()->TextViewer()->isVisible());
  EXPECT_TRUE(panel.Viewer()->ImageView()->isVisible());
  EXPECT_TRUE(panel.Viewer()->ImageView()->Image().isNull());
  // The text viewer keeps its file open while shown, so this checks that turning preview off
  // released it.
  EXPECT_EQ(OpenDescriptorsOn(text), 0);

  // While preview is off, a selection neither sets the record nor loads anything.
  panel.ShowFile(&b);
  QCoreApplication::processEvents();
  Settle();
  EXPECT_EQ(panel.Record(), nullptr);
  EXPECT_TRUE(panel.Viewer()->ImageView()->Image().isNull());

  // A second click turns preview on again, and ShowFile is then called anew for b.
  panel.EnableCheck()->click();
  panel.ShowFile(&b);
  QCoreApplication::processEvents();
  Settle();
  EXPECT_FALSE(panel.Viewer()->ImageView()->Image().isNull());
}

TEST_F(PreviewImageTest, MessageReplacesTheViewersUntilCleared) {
  // With true the text replaces the viewers; an empty string with false removes it and brings the
  // image view back.
  panel.ShowPreviewMessage("Invalid file.", true);
  EXPECT_TRUE(panel.Viewer()->MessageShown());
  EXPECT_FALSE(panel.Viewer()->ImageView()->isVisible());
  panel.ShowPreviewMessage(QString(), false);
  EXPECT_FALSE(panel.Viewer()->MessageShown());
  EXPECT_TRUE(panel.Viewer()->ImageView()->isVisible());
}

TEST_F(PreviewImageTest, AClickOnThePictureIsReportedButNotOnPageButtons) {
  // Three pages, so a Next page button is offered after the first page.
  TDImage& pdf = records.Add(WritePdf(dir.path() / "doc.pdf", 3), 1);
  panel.ShowFile(&pdf);
  QCoreApplication::processEvents();
  Settle();
  int clicks = 0;
  QObject::connect(&panel, &TPreviewImage::Clicked, [&] { ++clicks; });
  // A left click inside the picture area counts once.
  QTest::mouseClick(panel.Viewer()->ImageView()->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_EQ(clicks, 1);
  QToolButton* nextPage = nullptr;
  for (QToolButton* button : panel.Viewer()->findChildren<QToolButton*>())
    if (button->toolTip() == "Next page") nextPage = button;
  ASSERT_NE(nextPage, nullptr);
  ASSERT_TRUE(nextPage->isVisible());
  QTest::mouseClick(nextPage, Qt::LeftButton);
  // The page change renders in the background, so the test waits before reading the page index.
  Settle();
  EXPECT_EQ(panel.Viewer()->PdfPage(), 1);
  // The click on the page button turned the page without adding to the count.
  EXPECT_EQ(clicks, 1);
}

TEST_F(PreviewImageTest, GroupPicturesSideBySideAndBackToOneFile) {
  // Wider than the fixture's panel, so three tiles get room side by side.
  panel.resize(720, 320);
  TDImage& wide = records.Add(WritePicture(dir.path() / "wide.png", 400, 200, "PNG"), 1);
  TDImage& tall = records.Add(WritePicture(dir.path() / "tall.jpg", 150, 300, "JPG"), 1);
  // Bytes that do not decode as a picture, to get a failing tile.
  TDImage& broken = records.Add(WriteBytes(dir.path() / "broken.jpg", "\xFF\xD8 not a picture"), 1);
  TGroupPictures* group = panel.GroupView();
  QSignalSpy decoded(group, &TGroupPictures::AllDecoded);
  // Each entry pairs a path with its tile caption; 1 is the tile to frame, and &tall is the record
  // the panel follows.
  panel.ShowGroup({{wide.GetFullName(), "400 x 200"},
                   {tall.GetFullName(), "150 x 300"},
                   {broken.GetFullName(), "?"}},
                  1, &tall);
  ASSERT_TRUE(panel.ShowsGroup());
  EXPECT_FALSE(panel.Viewer()->isVisible());
  EXPECT_EQ(panel.Record(), &tall);
  // Decoding runs in the background, and AllDecoded is awaited for up to five seconds.
  ASSERT_TRUE(decoded.wait(5000));
  ASSERT_EQ(group->Count(), 3);
  EXPECT_EQ(group->Current(), 1);
  // Each picture is shrunk to its tile with its proportions; the broken one says so.
  const QImage first = group->TileImage(0), second = group->TileImage(1);
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(second.isNull());
  // The 400 by 200 picture keeps a wide tile, and the 150 by 300 one keeps a tall tile.
  EXPECT_GT(first.width(), first.height());
  EXPECT_LT(second.width(), second.height());
  EXPECT_TRUE(group->TileImage(2).isNull());
  EXPECT_TRUE(group->TileCaption(2).contains("cannot be shown"));
  EXPECT_EQ(group->TileCaption(0), "400 x 200");
  // With VELTROSA_SHOTS=DIR the panel is saved there as a picture for a person to look at.
  if (const QString shots = qEnvironmentVariable("VELTROSA_SHOTS"); !shots.isEmpty())
    QCoreApplication::processEvents(), panel.grab().save(shots + "/group-pictures.png");

  // Moving within the same group only moves the frame: nothing is decoded again.
  panel.ShowGroup({{wide.GetFullName(), "400 x 200"},
                   {tall.GetFullName(), "150 x 300"},
                   {broken.GetFullName(), "?"}},
                  0, &wide);
  EXPECT_EQ(group->Current(), 0);
  // Tile 1 still holds its image right after the call, with no wait, so it was not dropped for a
  // new decode.
  EXPECT_FALSE(group->TileImage(1).isNull());

  QSignalSpy clicked(&panel, &TPreviewImage::GroupPictureClicked);
  // The second TImageView child under the group is taken as tile 1, and the emitted index then
  // confirms it.
  auto* view = group->findChildren<TImageView*>().at(1);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked.at(0).at(0).toInt(), 1);

  // One file again: the side-by-side view goes away.
  TDImage& text = records.Add(WriteBytes(dir.path() / "note.txt", "text\n"), 2);
  // Showing a lone file from group 2 leaves group mode at once, before any event is processed, and
  // empties the tiles.
  panel.ShowFile(&text);
  EXPECT_FALSE(panel.ShowsGroup());
  EXPECT_EQ(group->Count(), 0);
  QCoreApplication::processEvents();
  Settle();
  EXPECT_EQ(panel.Viewer()->Path(), text.GetFullName());
}
