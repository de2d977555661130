// The window's scan against veltrosa-cli's on the same tree: "100% Equal - Binary
// Comparison", runs taken alternately, median wall time of each and their ratio. The window
// runs offscreen; its time is from "Start Scan" until it is idle again with the groups in the
// grid (summary answered at once), with the scan at normal priority like the CLI's. The CLI's
// time is the whole process.
//   bench_window_scan [--runs N] [--cli PATH] TREE
#include "app/forms/DupGridModel.h"
#include "app/forms/DupGridView.h"
#include "app/forms/MainUnit.h"
#include "app/forms/ScanPanel.h"
#include "settings/SettingsUnit.h"
#include "engine/DFinder.h"
#include "widgets/ModalSeam.h"

#include "BenchHome.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double WindowRun(const QString& tree, int& rows) {
  Settings = std::make_unique<TSettings>();
  TMainForm form(*Settings);
  Settings->ShowProtectSysFilesMsg = false;
  Settings->AfterScan = 0;
  Settings->Priority = 3;  // normal, as the CLI runs (the window's default is "Lower")
  form.ScanPanel()->CompareMethod()->setCurrentIndex(fmBinaryEqual);
  form.AddFolderToList(tree);
  QSignalSpy ended(&form, &TMainForm::ScanEnded);
  QElapsedTimer timer;
  timer.start();
  form.ActionStartScanExecute();
  while (ended.isEmpty()) ended.wait(1000);
  const double seconds = timer.nsecsElapsed() / 1e9;
  rows = form.GridView()->Model()->rowCount();
  return seconds;
}

double CliRun(const QString& cli, const QString& tree, QString& summary) {
  QProcess process;
  QElapsedTimer timer;
  timer.start();
  process.start(cli, {"scan", "--method", "binary", tree});
  process.waitForFinished(-1);
  const double seconds = timer.nsecsElapsed() / 1e9;
  summary = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;  // the window's settings and autosave stay out of the real home
  PointHomeAt(home);
  QApplication app(argc, argv);
  int runs = 5;
  QString cli = QCoreApplication::applicationDirPath() + "/../src/cli/veltrosa-cli";
  QString tree;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
      runs = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--cli") && i + 1 < argc)
      cli = QString::fromLocal8Bit(argv[++i]);
    else
      tree = QString::fromLocal8Bit(argv[i]);
  }
  if (tree.isEmpty()) {
    std::fprintf(stderr, "usage: bench_window_scan [--runs N] [--cli PATH] TREE\n");
    return 2;
  }
  ScopedModalAnswerer answerer([](const ModalRequest& r) {
    ModalAnswer a;
    a.result = r.kind == "confirm" ? int(QMessageBox::Yes) : int(QDialog::Accepted);
    return a;
  });
  std::vector<double> window, command;
  int rows = 0;
  QString summary;
  // One warm-up of each, so both read from the page cache.
  CliRun(cli, tree, summary);
  WindowRun(tree, rows);
  for (int r = 0; r < runs; ++r) {
    command.push_back(CliRun(cli, tree, summary));
    window.push_back(WindowRun(tree, rows));
    std::printf("run %d: cli %.3f s, window %.3f s\n", r + 1, command.back(), window.back());
    std::fflush(stdout);
  }
  const double c = Median(command), w = Median(window);
  std::printf("veltrosa-cli: %s\n", qPrintable(summary));
  std::printf("window: %d rows in the grid\n", rows);
  std::printf("median of %d: cli %.3f s, window %.3f s, window/cli %.3f\n", runs, c, w, w / c);
  return 0;
}
