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

namespace {

void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// A small tree: photos and documents with copies in other folders.
void MakeTree(const QString& root) {
  const QByteArray photo = QByteArray(180000, 'p') + "sunset";
  const QByteArray beach = QByteArray(240000, 'b') + "beach";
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
  QApplication::processEvents();
  form.AddFolderToList(tree + QStringLiteral("/Pictures"));
  form.AddFolderToList(tree + QStringLiteral("/Documents"));
  form.AddFolderToList(tree + QStringLiteral("/Downloads"));
  form.AddFolderToList(tree + QStringLiteral("/Music"));
  QApplication::processEvents();
  Save(&form, out + QStringLiteral("/main-before-scan.png"));

  ScopedModalAnswerer answerer([&](const ModalRequest& request) {
    ModalAnswer answer;
    answer.result = QDialog::Accepted;
    if (request.dialog) {
      request.dialog->show();
      QApplication::processEvents();
      Save(request.dialog, out + QStringLiteral("/%1.png").arg(request.kind));
      request.dialog->hide();
    }
    return answer;
  });
  QObject::connect(&form, &TMainForm::ScanEnded, &app, [&] {
    form.GridView()->selectRow(3);
    QApplication::processEvents();
    Save(&form, out + QStringLiteral("/main-after-scan.png"));
    // Files checked by hand, a sorted column, and the grid's context menu.
    Settings->ShowUserCheckedBold = true;
    form.GridView()->Model()->ShowUserCheckedBold = true;
    form.GridView()->selectRow(1);
    form.GridView()->CheckSelected();
    form.GridView()->selectRow(4);
    form.GridView()->CheckSelected();
    form.GridView()->SortByColumn(3);
    QApplication::processEvents();
    Save(&form, out + QStringLiteral("/main-grid-checked.png"));
    form.GridView()->UpdateCommands();
    form.GridView()->PopupMenu()->popup(form.GridView()->viewport()->mapToGlobal(QPoint(120, 60)));
    QApplication::processEvents();
    Save(form.GridView()->PopupMenu(), out + QStringLiteral("/grid-menu.png"));
    form.GridView()->PopupMenu()->hide();
    // The dialogs with the shared OK/Cancel row, and those with the criteria lines.
    const auto saveDialog = [&](QDialog& dialog, const QString& name) {
      dialog.show();
      QApplication::processEvents();
      Save(&dialog, out + QStringLiteral("/%1.png").arg(name));
      dialog.hide();
    };
    TOptionsForm options(*Settings, &form);
    saveDialog(options, QStringLiteral("OptionsForm"));
    TExcludeForm exclude(*Settings, &form);
    saveDialog(exclude, QStringLiteral("ExcludeForm"));
    TQuickCheckForm quick(*Settings, *form.GridView()->QuickCheckHost(), &form);
    saveDialog(quick, QStringLiteral("QuickCheckForm"));
    TFilterForm filter(*Settings, &form);
    saveDialog(filter, QStringLiteral("FilterForm"));
    TRenameFileForm rename(*form.GridView()->Model()->File(0), &form);
    saveDialog(rename, QStringLiteral("RenameFileForm"));
    RunAfterScanCountdown(&form, 2);
    QTimer::singleShot(0, &app, &QApplication::quit);
  });
  QTimer::singleShot(100, &form, &TMainForm::ActionStartScanExecute);
  return QApplication::exec();
}
