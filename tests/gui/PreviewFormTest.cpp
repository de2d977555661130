/*
 * Tests the preview window stepping through duplicate rows across groups. The fixture holds five
 * records in three groups; the last record's file is never written. A fake navigator stands in for
 * the grid, and its onSelect hook moves a separate preview panel, so the window, grid selection
 * and panel can be checked together. Open mirrors how the main window opens the preview. Key sends
 * a key to whatever has focus. Both helpers wait until the viewer settles, so each check sees a
 * finished load.
 */
#include "PreviewTestKit.h"

#include "preview/ImageView.h"
#include "preview/PreviewFormUnit.h"
#include "preview/PreviewImage.h"
#include "widgets/ModalSeam.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

using namespace previewtest;

namespace {

// Two groups of two files and a group of one: a picture, a text file, a PDF, a binary file,
// and a file that is gone.
class PreviewFormTest : public ::testing::Test {
protected:
  PreviewFormTest() {
    App();
    const auto root = dir.path();
    records.Add(WritePicture(root / "g1/photo.jpg", 640, 480, "JPEG"), 1);
    records.Add(WriteBytes(root / "g1/notes.txt", "notes\n"), 1);
    records.Add(WritePdf(root / "g2/doc.pdf", 2), 2);
    records.Add(WriteBytes(root / "g2/data.bin", BinaryBytes(64)), 2);
    // Added without writing a file, so stepping onto row 4 meets a missing file.
    records.Add(root / "g3/gone.txt", 3);
    rows = records.Rows();
    navigator = std::make_unique<TFakeNavigator>(rows);
    form = std::make_unique<TPreviewForm>(navigator.get());
    form->resize(800, 600);
    // The grid's selection moves the panel along, as in the main window.
    navigator->onSelect = [this](int row) { panel.ShowFile(navigator->RowRecord(row)); };
  }

  // Opens the window on a row the way the main window does (without the modal loop).
  void Open(int row) {
    navigator->SelectRow(row);
    // Lets the selection's posted work run before the panel lets go of its file.
    QCoreApplication::processEvents();
    // Releasing here means only the window holds the file, which the descriptor count of one in
    // the Esc test relies on.
    panel.ReleaseFile();
    form->CurrentRecord = rows[static_cast<std::size_t>(row)];
    form->show();
    QCoreApplication::processEvents();  // the posted first load
    ASSERT_TRUE(WaitSettled(*form->Viewer()));
  }
  void Key(int key) {
    // Falls back to the window itself when nothing has focus yet, such as right after show.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(),
                    static_cast<Qt::Key>(key));
    ASSERT_TRUE(WaitSettled(*form->Viewer()));
  }
  TDImage* Shown() const { return form->CurrentRecord; }

  // Declared first, so it is built before and destroyed after every other member.
  TAppFirst app;
  testkit::TempDir dir;
  TRecordRows records;
  std::vector<TDImage*> rows;
  TPreviewImage panel;
  std::unique_ptr<TFakeNavigator> navigator;
  // Declared after the navigator it points to, so it is destroyed first.
  std::unique_ptr<TPreviewForm> form;
};

}  // namespace

TEST_F(PreviewFormTest, ShowsTheFileWithPathAndSizeInTheCaption) {
  Open(0);
  EXPECT_EQ(form->CurrentRow, 0);
  EXPECT_EQ(form->windowTitle(), QString::fromStdU16String(rows[0]->GetFullName()) +
                                     QStringLiteral(" - %1 bytes").arg(rows[0]->Size));
  EXPECT_EQ(form->Viewer()->Kind(), TViewerKind::Image);
  EXPECT_TRUE(form->ZoomFactor->isVisible());
  EXPECT_TRUE(form->ZoomFactor->text().startsWith("Zoom Factor: "));
  EXPECT_TRUE(form->ZoomFactor->text().endsWith("%"));
  EXPECT_FALSE(form->PreviousBtn->isEnabled());
  EXPECT_TRUE(form->NextBtn->isEnabled());
  EXPECT_EQ(form->minimumSize(), QSize(500, 200));
  EXPECT_EQ(form->LabelPanel->height(), 46);
}

TEST_F(PreviewFormTest, ZoomFollowsTheMouseAndTheLabelShowsIt) {
  Open(0);
  TImageView* view = form->Viewer()->ImageView();
  // Truncated to int, matching the whole-number percentage the label shows.
  const int fit = static_cast<int>(view->Zoom());
  EXPECT_EQ(form->ZoomFactor->text(), QStringLiteral("Zoom Factor: %1%").arg(fit));
  // A left click zooms in and a right click zooms out. Two right clicks take the zoom below the
  // fit value.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->viewport()->rect().center());
  EXPECT_GT(view->Zoom(), fit);
  EXPECT_EQ(form->ZoomFactor->text(), QStringLiteral("Zoom Factor: %1%").arg(static_cast<int>(view->Zoom())));
  QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->viewport()->rect().center());
  QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->viewport()->rect().center());
  EXPECT_LT(view->Zoom(), fit);
  // Zoomed in past the decoded size, the picture is decoded again at full size.
  view->SetZoom(400);
  // 640x480 is the size the picture was written at, so reaching it means a full-size decode.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->Image().size() == QSize(640, 480); }, 5000));
}

TEST_F(PreviewFormTest, StepsThroughAllRowsAcrossGroups) {
  Open(1);
  EXPECT_EQ(Shown(), rows[1]);
  // Row 1 is the last of group 1 and row 2 the first of group 2, so the step crosses groups.
  form->NextBtn->click();  // into the next group
  ASSERT_TRUE(WaitSettled(*form->Viewer()));
  EXPECT_EQ(form->CurrentRow, 2);
  EXPECT_EQ(Shown(), rows[2]);
  EXPECT_EQ(navigator->SelectedRow(), 2);
  EXPECT_EQ(form->Viewer()->Kind(), TViewerKind::Pdf);
  EXPECT_FALSE(form->Viewer()->MessageShown());
  // The panel follows the window through the grid's selection.
  QCoreApplication::processEvents();
  EXPECT_EQ(panel.Record(), rows[2]);

  // PageDown and Right step forward; PageUp and Left step back.
  Key(Qt::Key_PageDown);
  EXPECT_EQ(Shown(), rows[3]);
  EXPECT_EQ(form->Viewer()->Kind(), TViewerKind::Hex);
  EXPECT_FALSE(form->ZoomFactor->isVisible());
  Key(Qt::Key_Left);
  EXPECT_EQ(Shown(), rows[2]);
  Key(Qt::Key_PageUp);
  Key(Qt::Key_PageUp);
  EXPECT_EQ(Shown(), rows[0]);
  EXPECT_FALSE(form->PreviousBtn->isEnabled());
  // At row 0 both back keys leave the row where it is.
  Key(Qt::Key_PageUp);  // nothing above the first row
  Key(Qt::Key_Left);
  EXPECT_EQ(form->CurrentRow, 0);
  Key(Qt::Key_Right);
  EXPECT_EQ(Shown(), rows[1]);
  EXPECT_EQ(form->Viewer()->Kind(), TViewerKind::Text);
  EXPECT_TRUE(form->isVisible());
}

TEST_F(PreviewFormTest, TheLastRowDisablesNextAndAMissingFileClosesTheWindow) {
  Open(3);
  EXPECT_TRUE(form->NextBtn->isEnabled());
  std::vector<ModalRequest> boxes;
  ScopedModalAnswerer answerer([&](const ModalRequest& request) {
    boxes.push_back(request);
    return ModalAnswer{};
  });
  // CurrentRow still moves to 4. That is the last row, so Next turns off as the error box hides
  // the window.
  Key(Qt::Key_Right);  // onto the file that is gone
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, "error");
  EXPECT_EQ(boxes[0].text, "File not found!");
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->CurrentRow, 4);
  EXPECT_FALSE(form->NextBtn->isEnabled());
}

TEST_F(PreviewFormTest, MarkAsDuplicateSetsStateTwoOrZeroInRecordAndGrid) {
  rows[2]->CheckState = csAutoChecked;
  Open(2);
  EXPECT_TRUE(form->DuplicateChk->isChecked());  // any state but 0 shows as marked
  // Starting from csAutoChecked, which shows as marked, the first toggle clears it. C, Return and
  // a click on the box each flip between csUnchecked and csUserChecked.
  Key(Qt::Key_C);
  EXPECT_EQ(rows[2]->CheckState, csUnchecked);
  EXPECT_FALSE(form->DuplicateChk->isChecked());
  EXPECT_EQ(navigator->checkCells[2], false);
  Key(Qt::Key_C);
  EXPECT_EQ(rows[2]->CheckState, csUserChecked);
  EXPECT_TRUE(form->DuplicateChk->isChecked());
  EXPECT_EQ(navigator->checkCells[2], true);
  Key(Qt::Key_Return);
  EXPECT_EQ(rows[2]->CheckState, csUnchecked);
  form->DuplicateChk->click();
  EXPECT_EQ(rows[2]->CheckState, csUserChecked);
  EXPECT_EQ(navigator->checkCells[2], true);
  // One grid repaint per toggle: two presses of C, Return and the click.
  EXPECT_EQ(navigator->repaints, 4);
  // Stepping on shows the next record's own state.
  Key(Qt::Key_Right);
  EXPECT_FALSE(form->DuplicateChk->isChecked());
  EXPECT_EQ(rows[3]->CheckState, csUnchecked);
}

TEST_F(PreviewFormTest, EscClosesAndReleasesTheFile) {
  Open(1);
  const fs::path notes = dir.path() / "g1/notes.txt";
  EXPECT_EQ(OpenDescriptorsOn(notes), 1);
  Key(Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(OpenDescriptorsOn(notes), 0);
}

TEST_F(PreviewFormTest, ExecuteRunsThroughTheModalSeam) {
  navigator->SelectRow(0);
  form->CurrentRecord = rows[0];
  QString kind;
  ScopedModalAnswerer answerer([&](const ModalRequest& request) {
    kind = request.kind;
    return ModalAnswer{QDialog::Rejected};
  });
  // The answerer returns Rejected instead of a real modal loop, and Execute passes that result
  // back.
  EXPECT_EQ(form->Execute(), QDialog::Rejected);
  EXPECT_EQ(kind, "PreviewForm");
  // The window is maximized before the request reaches the modal seam.
  EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
}
