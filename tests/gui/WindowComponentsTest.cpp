// The small window components: splitter decoration, status bar, progress position, window
// bounds and the taskbar mirror.
#include "GuiTestKit.h"
#include "platform/Registry.h"
#include "widgets/FormBounds.h"
#include "widgets/OvStatusBar.h"
#include "widgets/ProgressBarFix.h"
#include "widgets/TaskbarProgress.h"
#include "widgets/UWhisperSplitter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A window like the main one: results left, a 280-pixel panel right of a decorated handle.
struct SplitterWindow {
  // Declared first so the application object exists before the window and its children are built,
  // since members are initialised in declaration order.
  QApplication* app = guitest::App();
  QWidget window;
  QSplitter* splitter = new QSplitter(Qt::Horizontal, &window);
  QWidget* left = new QWidget;
  QWidget* right = new QWidget;
  // Declared last, so it is destroyed before the splitter and window it decorates; the constructor
  // creates it only after the sizes are set.
  std::unique_ptr<TWhisperSplitter> whisper;

  SplitterWindow() {
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setHandleWidth(8);
    // With this and the 30-pixel minimum below, a collapse stops at 30 rather than at zero, which
    // is the width the tests expect.
    splitter->setChildrenCollapsible(false);
    right->setMinimumWidth(30);
    splitter->setGeometry(0, 0, 1000, 600);
    window.resize(1000, 600);
    window.show();
    // 1000 - 8 - 280 = 712 for the left panel, so the two panels and the 8-pixel handle fill the
    // 1000-pixel splitter exactly.
    splitter->setSizes({1000 - 8 - 280, 280});
    // Lets the show and the sizes take effect before the decorator is built, because the tests
    // expect it to record 280 as its saved size.
    QCoreApplication::processEvents();
    whisper = std::make_unique<TWhisperSplitter>(splitter, right);
    // With these settings the grip zone test expects a zone 80 pixels high.
    whisper->GripCount = 20;
    whisper->GripBitmap = DefaultGripBitmap();
  }
  QSplitterHandle* Handle() { return whisper->Handle(); }
  int RightWidth() { return splitter->sizes().at(1); }
  // The centre of the handle in its own coordinates, which the tests use as a point inside the
  // grip zone.
  QPoint Middle() { return Handle()->rect().center(); }
  void Click(QPoint at) { QTest::mouseClick(Handle(), Qt::LeftButton, {}, at); }
};

TEST(WhisperSplitterTest, ClickOnTheGripCollapsesAndRestores) {
  SplitterWindow w;
  EXPECT_EQ(w.Handle(), w.splitter->handle(1));
  EXPECT_EQ(w.whisper->SavedSize, 280);
  // Recorded before the collapse: shrinking the right panel should move only the handle, not the
  // panel's far edge.
  const int rightEdge = w.right->geometry().right();

  w.Click(w.Middle());
  EXPECT_TRUE(w.whisper->Collapsed);
  // 30 is the minimum width the fixture set on the right panel.
  EXPECT_EQ(w.RightWidth(), 30);
  EXPECT_EQ(w.right->geometry().right(), rightEdge) << "the panel's far edge stays put";

  w.Click(w.Middle());
  EXPECT_FALSE(w.whisper->Collapsed);
  EXPECT_EQ(w.RightWidth(), 280);
}

TEST(WhisperSplitterTest, ClicksOutsideTheGripDoNothingButADoubleClickToggles) {
  SplitterWindow w;
  const QRect grip = w.whisper->GripZone();
  EXPECT_EQ(grip.height(), 80);
  // The three points lie near the top, near the bottom and two pixels above the grip zone, all
  // outside it, so a single click at any of them leaves the width at 280.
  for (const QPoint at : {QPoint(2, 5), QPoint(2, w.Handle()->height() - 5), QPoint(2, grip.top() - 2)}) {
    w.Click(at);
    EXPECT_EQ(w.RightWidth(), 280) << at.y();
  }
  // y = 5 is outside the grip, yet a double click there still collapses the panel, and a second
  // double click restores it.
  QTest::mouseDClick(w.Handle(), Qt::LeftButton, {}, QPoint(2, 5));
  EXPECT_TRUE(w.whisper->Collapsed);
  EXPECT_EQ(w.RightWidth(), 30);
  QTest::mouseDClick(w.Handle(), Qt::LeftButton, {}, QPoint(2, 5));
  EXPECT_EQ(w.RightWidth(), 280);
}

TEST(WhisperSplitterTest, ADraggedWidthIsWhatTheGripRestores) {
  SplitterWindow w;
  // Drag the handle 120 pixels to the left: the right panel grows to 400.
  const QPoint start = w.Handle()->mapTo(&w.window, QPoint(4, 10));
  // The press, move and release all go to the handle. The move carries the handle-local point 120
  // pixels left of the press and the matching global point, derived from the press point mapped
  // into the window.
  QTest::mousePress(w.Handle(), Qt::LeftButton, {}, QPoint(4, 10));
  QMouseEvent move(QEvent::MouseMove, QPointF(4 - 120, 10), QPointF(w.window.mapToGlobal(start - QPoint(120, 0))),
                   Qt::LeftButton, Qt::LeftButton, {});
  QCoreApplication::sendEvent(w.Handle(), &move);
  QTest::mouseRelease(w.Handle(), Qt::LeftButton, {}, QPoint(4 - 120, 10));
  // 280 + 120 = 400: the handle moved left by 120 pixels and the right panel gained the same.
  ASSERT_EQ(w.RightWidth(), 400);
  EXPECT_EQ(w.whisper->TargetSize, 400);

  // The grip restores the dragged width of 400, not the 280 the fixture started with.
  w.Click(w.Middle());
  EXPECT_EQ(w.RightWidth(), 30);
  w.Click(w.Middle());
  EXPECT_EQ(w.RightWidth(), 400);
}

TEST(WhisperSplitterTest, ACollapsibleOrContentBoundPanelStillToggles) {
  {
    SplitterWindow w;  // rebuilt with the splitter's defaults: children may collapse
    w.splitter->setChildrenCollapsible(true);
    w.right->setMinimumWidth(0);
    // A second decorator, built after the settings change so that it reads a minimum of 0 from
    // them.
    TWhisperSplitter whisper(w.splitter, w.right);
    EXPECT_EQ(whisper.MinSize, 0);
    whisper.Toggle();
    // With collapsible children and no minimum width, the collapse goes all the way to zero.
    EXPECT_EQ(w.RightWidth(), 0);
    EXPECT_TRUE(whisper.Collapsed);
    whisper.Toggle();
    EXPECT_EQ(w.RightWidth(), 280);
  }
  {
    SplitterWindow w;
    w.right->setMinimumWidth(0);
    // The label's 120-pixel minimum inside a layout makes the splitter keep the panel wider than
    // the decorator's MinSize of 10.
    auto* wide = new QLabel(QStringLiteral("Contents that need room"), w.right);
    wide->setMinimumWidth(120);
    w.right->setMinimumSize(QSize());
    auto* layout = new QHBoxLayout(w.right);
    layout->addWidget(wide);
    TWhisperSplitter whisper(w.splitter, w.right);
    whisper.MinSize = 10;  // less than the splitter will give
    whisper.Toggle();
    EXPECT_TRUE(whisper.Collapsed);
    // The splitter gives more than 10, yet the state still counts as collapsed, so the next toggle
    // restores the panel instead of collapsing it again.
    EXPECT_GT(w.RightWidth(), 10);
    whisper.Toggle();
    EXPECT_FALSE(whisper.Collapsed);
    EXPECT_EQ(w.RightWidth(), 280) << "the second click restores";
  }
}

TEST(WhisperSplitterTest, RestoreOnHoverBringsACollapsedPanelBack) {
  SplitterWindow w;
  // Enabled only here. The Enter event below is sent straight to the handle, with no real pointer
  // involved.
  w.whisper->RestoreOnHover = true;
  w.Click(w.Middle());
  ASSERT_EQ(w.RightWidth(), 30);
  QEvent enter(QEvent::Enter);
  QCoreApplication::sendEvent(w.Handle(), &enter);
  EXPECT_EQ(w.RightWidth(), 280);
  EXPECT_FALSE(w.whisper->Collapsed);
}

TEST(WhisperSplitterTest, PaintsAGradientFromTheColourToHalfOfIt) {
  SplitterWindow w;
  w.whisper->NormalColor = QColor(200, 100, 50);
  // The grip pixmap is cleared so that only the gradient is painted in the sampled row.
  w.whisper->GripBitmap = QPixmap();
  const QImage image = w.Handle()->grab().toImage();
  const QColor first = image.pixelColor(0, 5), last = image.pixelColor(image.width() - 1, 5);
  // The first column is near the colour itself and the last near half of it: red goes from 200 to
  // about 100 and green to about 50, with a tolerance for the gradient's steps.
  EXPECT_NEAR(first.red(), 200, 8);
  EXPECT_NEAR(last.red(), 100, 20);
  EXPECT_NEAR(last.green(), 50, 12);
}

TEST(OvStatusBarTest, PanelOneKeepsItsWidthAndCarriesTheProgressBar) {
  guitest::App();
  QMainWindow window;
  auto* bar = new TOvStatusBar;
  window.setStatusBar(bar);
  bar->SetPanelText(1, QStringLiteral("Progress:"));
  window.resize(1200, 400);
  window.show();
  QCoreApplication::processEvents();
  // Panel 1 keeps a fixed 380 pixels and panel 0 takes the rest of the bar's width, for example
  // 820 when the bar is 1200 wide.
  EXPECT_EQ(bar->PanelWidth(1), 380);
  EXPECT_EQ(bar->PanelWidth(0), bar->width() - 380);
  const QRect progress = bar->ProgressBar()->geometry();
  const QLabel* caption = bar->Panel(1);
  // The progress bar starts at least 55 pixels into panel 1 and past the caption's text width, so
  // it never covers the caption.
  EXPECT_GE(progress.left(), bar->PanelWidth(0) + 55);
  EXPECT_GE(progress.left(), bar->PanelWidth(0) + caption->fontMetrics().horizontalAdvance(caption->text()))
      << "the bar leaves the caption readable";
  // The bar's right edge stops 15 pixels short of the end of panel 1: with 820 + 380 = 1200, its
  // last pixel column is 1184.
  EXPECT_EQ(progress.right() + 1, bar->PanelWidth(0) + 380 - 15);
  EXPECT_EQ(progress.top(), 3);
  EXPECT_EQ(bar->PanelText(1), QStringLiteral("Progress:"));
}

TEST(ProgressBarFixTest, SetsThePositionAtOnceUpAndDown) {
  guitest::App();
  QProgressBar bar;
  bar.setRange(0, 100);
  // Each call must set the value at once in both directions, first up from 10 to 100 and then down
  // to 5, and leave the range untouched.
  SetPositionNow(&bar, 10);
  SetPositionNow(&bar, 100);
  EXPECT_EQ(bar.value(), 100);
  EXPECT_EQ(bar.maximum(), 100);
  SetPositionNow(&bar, 5);
  EXPECT_EQ(bar.value(), 5);
}

TEST(TaskbarProgressTest, ShowsTheBarsFractionAndNothingAtItsMinimum) {
  guitest::App();
  QProgressBar bar;
  bar.setRange(0, 200);
  TTaskbarListProgress taskbar(&bar);
  // The bar starts at its minimum of 0, so nothing is shown.
  EXPECT_FALSE(taskbar.ProgressVisible());
  bar.setValue(50);
  EXPECT_TRUE(taskbar.ProgressVisible());
  // A value of 50 in the range 0 to 200 gives 50 / 200 = 0.25.
  EXPECT_DOUBLE_EQ(taskbar.ProgressFraction(), 0.25);
  bar.setValue(0);
  // Marquee mode makes the mirror visible even though the value is back at the minimum.
  taskbar.SetMarquee(true);
  EXPECT_TRUE(taskbar.ProgressVisible());
  taskbar.Refresh();  // no session bus in tests: silently nothing
  QCoreApplication::processEvents();
}

class FormBoundsTest : public ::testing::Test {
protected:
  // Both sections are cleared before each test, so bounds saved by an earlier test cannot make
  // RestoreFormBounds find stored values.
  FormBoundsTest() {
    guitest::App();
    ClearSettingsSection(u"MainForm");
    ClearSettingsSection(u"BrowseForm");
  }
};

TEST_F(FormBoundsTest, FirstStartMaximisesOnlyTheMainWindow) {
  QMainWindow main;
  main.setObjectName(QStringLiteral("MainForm"));
  // With nothing stored it returns false, and the main window is maximised.
  EXPECT_FALSE(RestoreFormBounds(&main, QStringLiteral("MainForm")));
  EXPECT_TRUE(main.windowState() & Qt::WindowMaximized);

  QWidget dialog;
  dialog.setObjectName(QStringLiteral("BrowseForFoldersForm"));
  dialog.resize(300, 200);
  // A window other than the main one keeps its own size and is not maximised when nothing is
  // stored.
  EXPECT_FALSE(RestoreFormBounds(&dialog, QStringLiteral("BrowseForm")));
  EXPECT_FALSE(dialog.windowState() & Qt::WindowMaximized);
  EXPECT_EQ(dialog.size(), QSize(300, 200));
}

TEST_F(FormBoundsTest, BoundsSurviveARoundTripAndMaximisedIsKept) {
  QWidget dialog;
  dialog.setObjectName(QStringLiteral("BrowseForFoldersForm"));
  dialog.setGeometry(40, 50, 420, 310);
  SaveFormBounds(&dialog, QStringLiteral("BrowseForm"));
  std::vector<std::uint8_t> data;
  ASSERT_TRUE(ReadBinarySetting(u"BrowseForm", u"BrowseForFoldersForm", data));
  // The sixteen bytes hold four 32-bit values. Bytes 8 and 9 are the low two bytes, little-endian,
  // of the third value, the right edge: 40 + 420 = 460.
  ASSERT_EQ(data.size(), 16u);
  EXPECT_EQ(data[8] | (data[9] << 8), 40 + 420);

  QWidget again;
  again.setObjectName(QStringLiteral("BrowseForFoldersForm"));
  EXPECT_TRUE(RestoreFormBounds(&again, QStringLiteral("BrowseForm")));
  EXPECT_EQ(again.size(), QSize(420, 310));
  EXPECT_EQ(again.pos(), QPoint(40, 50));

  QMainWindow main;
  main.setObjectName(QStringLiteral("MainForm"));
  main.resize(800, 600);
  // Saved while maximised, so the restore below maximises a fresh window.
  main.showMaximized();
  SaveFormBounds(&main, QStringLiteral("MainForm"));
  QMainWindow next;
  next.setObjectName(QStringLiteral("MainForm"));
  EXPECT_TRUE(RestoreFormBounds(&next, QStringLiteral("MainForm")));
  EXPECT_TRUE(next.windowState() & Qt::WindowMaximized);
}

TEST_F(FormBoundsTest, BoundsOnAMonitorThatIsGoneArePulledOntoThePrimary) {
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  QWidget window;
  window.setObjectName(QStringLiteral("Far"));
  // Stored while a second monitor stood right of this one: the position lies off the desktop.
  const std::int32_t stored[4] = {desktop.right() + 100, 100, desktop.right() + 700, 500};
  // The four values are left, top, right and bottom: a 600 by 400 rectangle that starts 100 pixels
  // past the right edge of the virtual desktop.
  WriteBinarySetting(u"MainForm", u"Far", stored, sizeof stored);
  window.move(0, 0);
  // The stored left edge lies off the desktop, so the window stays at x = 0.
  RestoreFormBounds(&window, QStringLiteral("MainForm"));
  EXPECT_EQ(window.pos().x(), 0) << "a left edge off the desktop is not applied";

  window.setGeometry(desktop.right() + 100, 100, 600, 400);
  window.show();
  QCoreApplication::processEvents();
  // Placed wholly off the desktop and shown, the window is on no monitor until
  // FitFormToPrimaryMonitor moves its frame into the primary screen's available area.
  EXPECT_FALSE(IsFormOnAnyMonitor(&window));
  FitFormToPrimaryMonitor(&window);
  EXPECT_TRUE(IsFormOnAnyMonitor(&window));
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(window.frameGeometry()));
}

}  // namespace

#include "widgets/ImgTools.h"

namespace {

TEST(ImgToolsTest, GreyCopiesFollowTheFormulaAndKeepAlpha) {
  guitest::App();
  QImage image(3, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgba(200, 100, 50, 255));
  image.setPixel(1, 0, qRgba(250, 240, 235, 128));
  // A fully transparent pixel stays fully transparent.
  image.setPixel(2, 0, qRgba(0, 0, 0, 0));
  const QImage grey = GrayscaleImage(image);
  // (77 * 220 + 150 * 120 + 29 * 70) / 256 = 144; 250, 240 and 235 all become 255.
  EXPECT_EQ(grey.pixel(0, 0), qRgba(144, 144, 144, 255));
  EXPECT_EQ(grey.pixel(1, 0), qRgba(255, 255, 255, 128));
  EXPECT_EQ(qAlpha(grey.pixel(2, 0)), 0);

  QPixmap red(16, 16);
  red.fill(QColor(200, 100, 50));
  // At 16 pixels, the icon's disabled state must be the grey copy of the same colour, 144 as
  // computed above.
  const QIcon icon = WithGreyDisabled(QIcon(red), {16});
  const QImage disabled = icon.pixmap(16, 16, QIcon::Disabled).toImage();
  EXPECT_EQ(QColor(disabled.pixel(5, 5)), QColor(144, 144, 144));
}

}  // namespace
