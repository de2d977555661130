// Takes pictures of the main window for the README and for reviews: before a scan, after a
// scan of a small made-up tree with duplicates, and of the summary and countdown windows.
// Runs in a temporary home, so the user's settings are never touched.
//   veltrosa-screenshot OUT_DIR [LOOK]
// LOOK "dark-fusion" uses the Fusion style with a dark palette, "dark-desktop" the platform's
// style with the dark colours of a desktop theme; QT_SCALE_FACTOR=2 gives the scaled pictures.
#include "app/forms/MainIcons.h"
#include "app/forms/DupGridView.h"
#include "app/forms/MainUnit.h"
#include "app/forms/ScanPanel.h"
#include "app/forms/MainDialogs.h"
#include "app/forms/OptionsFormUnit.h"
#include "checking/forms/ExcludeForm.h"
#include "checking/forms/FilterUnit.h"
#include "checking/forms/QuickCheckForm.h"
#include "checking/forms/RenameFileForm.h"
#include "settings/SettingsUnit.h"
#include "widgets/DarkPalette.h"
#include "widgets/ModalSeam.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QComboBox>
#include <QFileInfo>
#include <QMenu>
#include <QStyleFactory>
#include "app/forms/DupGridModel.h"
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// A picture the preview can show: a sky over a sea, in the given colours.
QByteArray Picture(const char* format, QColor sky, QColor sea) {
  QImage image(640, 480, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 0, 480);
  gradient.setColorAt(0, sky);
  gradient.setColorAt(0.6, sky.lighter(160));
  gradient.setColorAt(0.61, sea);
  gradient.setColorAt(1, sea.darker(180));
  painter.fillRect(image.rect(), gradient);
  painter.setBrush(QColor(255, 214, 120));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPoint(420, 270), 60, 60);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format, 90);
  return bytes;
}

// A small tree: photos and documents with copies in other folders.
void MakeTree(const QString& root) {
  const QByteArray photo = Picture("JPG", QColor(214, 96, 60), QColor(40, 60, 110));
  const QByteArray beach = Picture("PNG", QColor(90, 160, 230), QColor(20, 110, 140));
  const QByteArray report = QByteArray(52000, 'r') + "report";
  const QByteArray song = QByteArray(3400000, 's') + "song";
  Write(root + "/Pictures/Holiday 2025/sunset.jpg", photo);
  Write(root + "/Pictures/Backup/sunset (1).jpg", photo);
  Write(root + "/Downloads/IMG_2041.jpg", photo);
  Write(root + "/Pictures/Holiday 2025/beach.png", beach);
  Write(root + "/Pictures/Backup/beach.png", beach);
  Write(root + "/Documents/Work/annual report.pdf", report);
  Write(root + "/Downloads/annual report.pdf", report);
  Write(root + "/Documents/Old/annual report - Copy.pdf", report);
  Write(root + "/Music/Album/01 Intro.mp3", song);
  Write(root + "/Downloads/01 Intro.mp3", song);
  Write(root + "/Documents/notes.txt", "unique notes");
  Write(root + "/Pictures/cat.jpg", QByteArray(90000, 'c'));
}

void Save(QWidget* widget, const QString& path) {
  widget->grab().save(path);
  std::printf("%s\n", qPrintable(path));
}

// Steps run one after another from the event loop, each once the window has handled what the
// step before it posted (layouts, delayed updates of the grid) and has painted.
class TSteps {
public:
  TSteps& Then(std::function<void()> step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  void Run() { Next(0); }

private:
  static constexpr int kStepDelayMs = 100;
  void Next(std::size_t index) {
    if (index == steps_.size()) return;
    QTimer::singleShot(kStepDelayMs, qApp, [this, index] {
      steps_[index]();
      Next(index + 1);
    });
  }
  std::vector<std::function<void()>> steps_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: veltrosa-screenshot OUT_DIR [dark-fusion|dark-desktop]\n");
    return 2;
  }
  QTemporaryDir home;
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    qputenv(name, home.path().toLocal8Bit() + (std::strcmp(name, "HOME") ? QByteArray("/") + name : QByteArray()));
  qputenv("XDG_DOCUMENTS_DIR", home.path().toLocal8Bit() + "/Documents");
  QApplication app(argc, argv);
  const QString look = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  if (look == QLatin1String("dark-fusion")) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(DarkFusionPalette());
  } else if (look == QLatin1String("dark-desktop")) {
    QApplication::setPalette(DarkDesktopPalette());
  } else if (!look.isEmpty()) {
    std::fprintf(stderr, "veltrosa-screenshot: unknown look '%s'\n", argv[2]);
    return 2;
  }
  UseFileTypeIconFallback();
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  const QString tree = home.path() + QStringLiteral("/Data");
  MakeTree(tree);

  Settings = std::make_unique<TSettings>();
  TMainForm form(*Settings);
  Settings->ShowProtectSysFilesMsg = false;
  form.ScanPanel()->CompareMethod()->setCurrentIndex(1);
  form.resize(1280, 800);
  form.show();
  form.AddFolderToList(tree + QStringLiteral("/Pictures"));
  form.AddFolderToList(tree + QStringLiteral("/Documents"));
  form.AddFolderToList(tree + QStringLiteral("/Downloads"));
  form.AddFolderToList(tree + QStringLiteral("/Music"));

  // A modal box is taken as it is shown: its layout is complete once show() returns.
  ScopedModalAnswerer answerer([&](const ModalRequest& request) {
    ModalAnswer answer;
    answer.result = QDialog::Accepted;
    if (request.dialog) {
      request.dialog->show();
      Save(request.dialog, out + QStringLiteral("/%1.png").arg(request.kind));
      request.dialog->hide();
    }
    return answer;
  });

  TSteps after;
  after.Then([&] { form.GridView()->selectRow(3); })
      .Then([&] {
        Save(&form, out + QStringLiteral("/main-after-scan.png"));
        // Files checked by hand, a sorted column, and the grid's context menu.
        Settings->ShowUserCheckedBold = true;
        form.GridView()->Model()->ShowUserCheckedBold = true;
        form.GridView()->selectRow(1);
        form.GridView()->CheckSelected();
        form.GridView()->selectRow(4);
        form.GridView()->CheckSelected();
        form.GridView()->SortByColumn(3);
      })
      .Then([&] {
        Save(&form, out + QStringLiteral("/main-grid-checked.png"));
        form.GridView()->UpdateCommands();
        form.GridView()->PopupMenu()->popup(form.GridView()->viewport()->mapToGlobal(QPoint(120, 60)));
      })
      .Then([&] {
        Save(form.GridView()->PopupMenu(), out + QStringLiteral("/grid-menu.png"));
        form.GridView()->PopupMenu()->hide();
      });
  // The dialogs with the shared OK/Cancel row, and those with the criteria lines.
  std::unique_ptr<QDialog> dialog;
  const auto takeDialog = [&](const QString& name, std::function<QDialog*()> make) {
    after.Then([&dialog, make] {
           dialog.reset(make());
           dialog->show();
         })
        .Then([&dialog, &out, name] {
          Save(dialog.get(), out + QStringLiteral("/%1.png").arg(name));
          dialog.reset();
        });
  };
  takeDialog(QStringLiteral("OptionsForm"), [&] { return new TOptionsForm(*Settings, &form); });
  takeDialog(QStringLiteral("ExcludeForm"), [&] { return new TExcludeForm(*Settings, &form); });
  takeDialog(QStringLiteral("QuickCheckForm"),
             [&] { return new TQuickCheckForm(*Settings, *form.GridView()->QuickCheckHost(), &form); });
  takeDialog(QStringLiteral("FilterForm"), [&] { return new TFilterForm(*Settings, &form); });
  takeDialog(QStringLiteral("RenameFileForm"),
             [&] { return new TRenameFileForm(*form.GridView()->Model()->File(0), &form); });
  after.Then([&] {
    RunAfterScanCountdown(&form, 2);
    QApplication::quit();
  });

  QObject::connect(&form, &TMainForm::ScanEnded, &app, [&] { after.Run(); });
  TSteps before;
  before.Then([&] { Save(&form, out + QStringLiteral("/main-before-scan.png")); })
      .Then([&] { form.ActionStartScanExecute(); });
  before.Run();
  return QApplication::exec();
}
