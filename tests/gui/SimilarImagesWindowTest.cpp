// The similar-images method from the window: the method and its options in the scan panel,
// the Resolution column, the group's pictures side by side, and the "Lower resolution" rule.
#include "app/forms/DupGridModel.h"
#include "app/forms/DupGridView.h"
#include "app/forms/MainUnit.h"
#include "app/forms/ActionPanel.h"
#include "app/forms/ScanPanel.h"
#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "engine/SimilarImagePass.h"
#include "checking/AutoCheck.h"
#include "preview/PreviewImage.h"
#include "settings/SettingsUnit.h"
#include "testkit/TempHome.h"
#include "widgets/ModalSeam.h"
#include "GuiTestKit.h"
#include "MainFormKit.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QSignalSpy>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A picture with the structure of a photo: a lit gradient and soft shapes whose places
// depend on `scene` (another scene is another picture).
QImage Scene(int scene, int width, int height) {
  QImage image(640, 480, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient light(0, 0, scene == 0 ? 640 : 0, 480);
  light.setColorAt(0, QColor(30, 60, 120));
  light.setColorAt(1, QColor(230, 200, 150));
  p.fillRect(image.rect(), light);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 6; ++i) {
    const int x = (i * 97 + scene * 211) % 560, y = (i * 53 + scene * 137) % 400;
    p.setBrush(QColor((i * 40 + scene * 90) % 256, 255 - i * 30, (i * 70) % 256));
    p.drawEllipse(QRect(x, y, 80 + i * 10, 60 + i * 8));
  }
  p.end();
  return width == 640 ? image : image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

class SimilarImagesWindowTest : public ::testing::Test {
protected:
  SimilarImagesWindowTest()
      : answerer_([](const ModalRequest& r) {
          ModalAnswer a;
          a.result = r.kind == "confirm" ? int(QMessageBox::Yes) : int(QDialog::Accepted);
          return a;
        }) {
    guitest::App();
    fs::remove_all(testkit::TestHome() / ".config/veltrosa");  // from the defaults
    guitest::OpenMainForm(form);
    Settings->ShowProtectSysFilesMsg = false;
  }
  ~SimilarImagesWindowTest() override { form.reset(); }

  void Save(const QImage& image, const std::string& name, const char* format) {
    fs::create_directories((dir.path() / name).parent_path());
    ASSERT_TRUE(image.save(QString::fromStdString((dir.path() / name).string()), format, 90));
  }

  ScopedModalAnswerer answerer_;
  testkit::TempDir dir;
  std::unique_ptr<TMainForm> form;
};

TEST_F(SimilarImagesWindowTest, MethodOptionsColumnPreviewAndRule) {
  if (!SimilarImagesAvailable()) GTEST_SKIP() << "this build has no picture decoders";
  TScanPanel* panel = form->ScanPanel();
  panel->CompareMethod()->setCurrentIndex(fmBinaryEqual);
  EXPECT_FALSE(panel->MatchRotatedImages()->isEnabled());

  // The sixth method: similarity enabled at 90, the turns option enabled.
  ASSERT_EQ(panel->CompareMethod()->count(), 6);
  EXPECT_EQ(panel->CompareMethod()->itemText(fmSimilarImages), "Similar Images");
  panel->CompareMethod()->setCurrentIndex(fmSimilarImages);
  EXPECT_EQ(Settings->FindMode, fmSimilarImages);
  EXPECT_TRUE(panel->SimilaritySpinEdit()->isEnabled());
  EXPECT_EQ(panel->SimilaritySpinEdit()->value(), 90.0);
  EXPECT_TRUE(panel->MatchRotatedImages()->isEnabled());
  panel->MatchRotatedImages()->setChecked(true);
  EXPECT_TRUE(Settings->MatchRotatedImages);
  panel->MatchRotatedImages()->setChecked(false);

  // One scene at two sizes and formats, and another scene.
  Save(Scene(0, 640, 480), "a/photo.png", "PNG");
  Save(Scene(0, 320, 240), "b/photo small.jpg", "JPG");
  Save(Scene(1, 640, 480), "c/other.png", "PNG");
  ASSERT_EQ(form->ActionPanel()->AutoCheckCombo()->itemText(acLowerResolution), "Lower resolution");
  form->ActionPanel()->AutoCheckCombo()->setCurrentIndex(acLowerResolution);
  Settings->AutoCheckType = acLowerResolution;
  form->AddFolderToList(guitest::PathText(dir.path()));
  QSignalSpy ended(form.get(), &TMainForm::ScanEnded);
  form->ActionStartScanExecute();
  ASSERT_TRUE(ended.wait(30000));

  TDupGridView* grid = form->GridView();
  TDupGridModel* model = grid->Model();
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_FALSE(grid->isColumnHidden(ResolutionColumn));
  // Beside the file size, where a person compares the copies, not past the right edge.
  EXPECT_EQ(grid->horizontalHeader()->visualIndex(ResolutionColumn),
            grid->horizontalHeader()->visualIndex(FileSizeColumn) + 1);
  QStringList sizes;
  for (int row = 0; row < 2; ++row) {
    sizes << model->index(row, ResolutionColumn).data().toString();
    // The rule kept the picture with the most pixels.
    const TDImage* file = model->File(row);
    EXPECT_EQ(file->CheckState != csUnchecked, file->ImageWidth() == 320) << sizes.back().toStdString();
  }
  sizes.sort();
  EXPECT_EQ(sizes, QStringList({"320 × 240", "640 × 480"}));

  // The preview shows the group side by side; a click on a picture selects its row.
  grid->setCurrentIndex(model->index(0, FileNameColumn));
  ASSERT_TRUE(form->PreviewPanel()->ShowsGroup());
  TGroupPictures* pictures = form->PreviewPanel()->GroupView();
  EXPECT_EQ(pictures->Count(), 2);
  EXPECT_EQ(pictures->Current(), 0);
  // With VELTROSA_SHOTS=DIR the window is saved there as a picture for a person to look at.
  if (const QString shots = qEnvironmentVariable("VELTROSA_SHOTS"); !shots.isEmpty()) {
    form->resize(1300, 820);
    form->show();
    QSignalSpy decoded(pictures, &TGroupPictures::AllDecoded);
    grid->setCurrentIndex(model->index(1, FileNameColumn));
    grid->setCurrentIndex(model->index(0, FileNameColumn));
    decoded.wait(5000);
    QCoreApplication::processEvents();
    form->grab().save(shots + "/similar-images.png");
  }
  emit form->PreviewPanel()->GroupPictureClicked(1);
  EXPECT_EQ(grid->CurrentRow(), 1);
  EXPECT_EQ(pictures->Current(), 1);

  // Another method's result hides the column again.
  panel->CompareMethod()->setCurrentIndex(fmBinaryEqual);
  EXPECT_EQ(panel->SimilaritySpinEdit()->value(), 95.0);
  form->ActionStartScanExecute();
  ASSERT_TRUE(ended.wait(30000));
  EXPECT_TRUE(grid->isColumnHidden(ResolutionColumn));
}

}  // namespace
