// The main window in dark colours and at a scale factor of 2: the grid's shades keep the
// palette's text readable, and the toolbar's pictures stand out from the toolbar.
#include "app/forms/DupGridModel.h"
#include "app/forms/MainIcons.h"
#include "app/forms/FolderPanel.h"
#include "app/forms/DupGridView.h"
#include "app/forms/MainUnit.h"
#include "MainFormKit.h"
#include "app/forms/ScanPanel.h"
#include "settings/SettingsUnit.h"
#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "testkit/TempHome.h"
#include "GuiTestKit.h"
#include "widgets/DarkPalette.h"
#include "widgets/ModalSeam.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

double Luminance(const QColor& c) {
  const auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// WCAG contrast ratio, 1 (none) to 21 (black on white).
double Contrast(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Part of the visible pixels of an icon that stand out from the background (contrast 1.6 and
// more): a picture drawn dark on a dark toolbar has almost none.
double VisiblePart(const QIcon& icon, const QColor& background) {
  const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  int opaque = 0, standing = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() < 128) continue;
      ++opaque;
      standing += Contrast(c, background) >= 1.6;
    }
  return opaque ? double(standing) / opaque : 0.0;
}

// Sets a look for the application for the test's duration.
class DarkLook {
public:
  DarkLook(const QString& style, const QPalette& palette)
      : style_(QApplication::style()->name()), palette_(QApplication::palette()) {
    if (!style.isEmpty()) QApplication::setStyle(QStyleFactory::create(style));
    QApplication::setPalette(palette);
  }
  ~DarkLook() {
    QApplication::setStyle(QStyleFactory::create(style_));
    QApplication::setPalette(palette_);
  }

private:
  QString style_;
  QPalette palette_;
};

class DarkLookTest : public ::testing::TestWithParam<int> {
protected:
  DarkLookTest() : answerer_([](const ModalRequest&) { return ModalAnswer{}; }) {
    guitest::App();
    guitest::FreshSettingsStore();
  }
  ScopedModalAnswerer answerer_;
  testkit::TempDir dir;
};

TEST_P(DarkLookTest, GridShadesKeepTheTextReadableAndTheToolbarPicturesShow) {
  const bool fusion = GetParam() == 0;
  DarkLook look(fusion ? QStringLiteral("Fusion") : QString(), fusion ? DarkFusionPalette() : DarkDesktopPalette());
  Settings = std::make_unique<TSettings>();
  TMainForm form(*Settings);
  Settings->ShowProtectSysFilesMsg = false;
  Settings->ShowUserCheckedBold = true;
  form.GridView()->Model()->ShowUserCheckedBold = true;
  form.ScanPanel()->CompareMethod()->setCurrentIndex(fmBinaryEqual);
  dir.write("a/one.txt", std::string(5000, 'x'));
  dir.write("b/one.txt", std::string(5000, 'x'));
  dir.write("a/two.bin", std::string(9000, 'y'));
  dir.write("b/two.bin", std::string(9000, 'y'));
  form.AddFolderToList(guitest::PathText(dir.path()));
  QSignalSpy ended(&form, &TMainForm::ScanEnded);
  form.ActionStartScanExecute();
  ASSERT_TRUE(ended.count() > 0 || ended.wait(30000));
  TDupGridModel* model = form.GridView()->Model();
  ASSERT_EQ(model->rowCount(), 4);
  model->File(1)->CheckState = csUserChecked;  // the user's own checks are tinted
  model->SortedColumn = FileSizeColumn;         // and the sorted column is shaded

  const QPalette palette = form.GridView()->palette();
  const QColor text = palette.color(QPalette::Text);
  for (int row = 0; row < model->rowCount(); ++row)
    for (int column = 0; column < DupGridColumnCount; ++column) {
      const QColor shade = model->CellColor(row, column);
      EXPECT_GE(Contrast(text, shade), 4.5) << "row " << row << " column " << column;
    }
  // Neighbouring groups stay apart.
  EXPECT_NE(model->CellColor(0, FolderColumn), model->CellColor(2, FolderColumn));

  // The toolbar's pictures stand out from the toolbar.
  const QColor toolbar = guitest::Child<QToolBar>(form, "ToolBar")->palette().color(QPalette::Window);
  for (QToolButton* button : guitest::Child<QToolBar>(form, "ToolBar")->findChildren<QToolButton*>()) {
    if (button->icon().isNull() || button->objectName().startsWith(QLatin1String("qt_"))) continue;  // the style's own
    EXPECT_GE(VisiblePart(button->icon(), toolbar), 0.5) << button->objectName().toStdString();
  }
  // So do those in the folder list's header.
  const QColor header = form.FolderPanel()->FoldersGrid()->horizontalHeader()->palette().color(QPalette::Button);
  for (int c = 0; c < form.FolderPanel()->FoldersGrid()->columnCount(); ++c) {
    const QTableWidgetItem* item = form.FolderPanel()->FoldersGrid()->horizontalHeaderItem(c);
    if (item && !item->icon().isNull()) {
      EXPECT_GE(VisiblePart(item->icon(), header), 0.5) << "header " << c;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FusionAndDesktop, DarkLookTest, ::testing::Values(0, 1));

// At a device pixel ratio of 2 the toolbar's pictures are drawn at twice the pixels, not
// enlarged from the small ones.
TEST(ScaledLookTest, ToolbarPicturesHaveTheirOwnPixelsAtRatioTwo) {
  guitest::App();
  for (TMainImage image : {TMainImage::New, TMainImage::Open, TMainImage::Save, TMainImage::Play, TMainImage::Settings}) {
    const QIcon icon = MainImage(image, 32);
    const QImage sharp = icon.pixmap(QSize(32, 32), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(sharp.size(), QSize(64, 64)) << int(image);
    const QImage enlarged = icon.pixmap(QSize(32, 32), 1.0)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32)
                                .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    EXPECT_NE(sharp, enlarged) << int(image);
  }
}

}  // namespace
