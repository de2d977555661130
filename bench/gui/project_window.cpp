// Opening and saving a large project from the main window: how long the window goes without
// painting. A result of N files (500,000 by default) is written as a real project file by the
// project layer in a temporary folder; the window (offscreen, its own event loop running)
// opens it through "Open Project..." and saves it through "Save Project As...", the file
// chooser answered through the modal seam, and then ends a scan on that result with "Save
// project and display results" (the automatic save into the Documents folder). A timer asks the window for a repaint every 16 ms
// and an event filter records when the window paints; the longest gap between two paints and
// the total time of each command are printed, with the processor time the window's thread
// spent inside that gap (a gap much longer than that time is the thread waiting for a
// processor on a loaded machine, not the window's work) and the longest grid model reset.
//   bench_project_window [--files N] [--runs R]
#include "app/forms/DupGridModel.h"
#include "app/forms/DupGridView.h"
#include "app/forms/MainUnit.h"
#include "gui/MainFormProbe.h"
#include "gui/MainFormKit.h"
#include "settings/SettingsUnit.h"
#include "engine/DFinder.h"
#include "platform/PathCodec.h"
#include "project/Project.h"
#include "widgets/ModalSeam.h"

#include "../BenchResult.h"

#include "BenchHome.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Processor time of the calling thread, in nanoseconds.
qint64 ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Records the times the watched window paints; the longest gap is measured from Start().
class TPaintMeter : public QObject {
public:
  explicit TPaintMeter(QWidget* window) : window_(window) {
    window->installEventFilter(this);
    repaint_.setInterval(16);
    QObject::connect(&repaint_, &QTimer::timeout, window, [this, window] {
      const qint64 now = clock_.nsecsElapsed();
      longestTick_ = std::max(longestTick_, now - lastTick_);
      lastTick_ = now;
      window->update();
    });
  }
  void Start() {
    clock_.start();
    lastCpu_ = ThreadCpuNs();
    lastTick_ = longestTick_ = 0;
    longestCpu_ = 0;
    last_ = 0;
    longest_ = 0;
    longestAt_ = 0;
    paints_ = 0;
    repaint_.start();
  }
  void Stop() {
    repaint_.stop();
    Note(clock_.nsecsElapsed());  // a gap still open at the end counts too
  }
  double LongestMs() const { return longest_ / 1e6; }
  double LongestAtMs() const { return longestAt_ / 1e6; }
  double LongestCpuMs() const { return longestCpu_ / 1e6; }
  // The longest gap between two ticks of the repaint timer: the event loop's own pace.
  double LongestTickMs() const { return longestTick_ / 1e6; }
  double TotalMs() const { return clock_.nsecsElapsed() / 1e6; }
  int Paints() const { return paints_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Paint) {
      ++paints_;
      Note(clock_.nsecsElapsed());
    }
    return false;
  }

private:
  void Note(qint64 now) {
    const qint64 cpu = ThreadCpuNs();
    if (now - last_ > longest_) {
      longest_ = now - last_;
      longestAt_ = last_;
      longestCpu_ = cpu - lastCpu_;
    }
    last_ = now;
    lastCpu_ = cpu;
  }
  QWidget* window_;
  QTimer repaint_;
  QElapsedTimer clock_;
  qint64 last_ = 0, longest_ = 0, longestAt_ = 0;
  qint64 lastCpu_ = 0, longestCpu_ = 0;
  qint64 lastTick_ = 0, longestTick_ = 0;
  int paints_ = 0;
};

// Runs `command` from the window's event loop, as a menu click would, and spins the loop
// until the window takes commands again.
void RunFromLoop(TMainForm& form, TPaintMeter& meter, const std::function<void()>& command) {
  bool done = false;
  meter.Start();
  QTimer::singleShot(0, &form, [&] {
    command();
    done = true;
  });
  while (!done || !form.isEnabled() || QApplication::overrideCursor())
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  meter.Stop();
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;  // settings, recent list and project files stay out of the real home
  PointHomeAt(home);
  QApplication app(argc, argv);
  std::size_t files = 500000;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--files") && i + 1 < argc)
      files = std::strtoul(argv[++i], nullptr, 10);
    else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
      runs = std::atoi(argv[++i]);
  }

  const QString source = home.path() + "/big.vltr";
  const QString copy = home.path() + "/copy.vltr";
  {
    TDFinder finder;
    FillResult(finder, files);
    TProject project(finder);
    if (const TResult saved = project.SaveAs(source.toStdU16String()); !saved) {
      std::fprintf(stderr, "cannot write the project: %s\n", qPrintable(QString::fromStdU16String(saved.Message)));
      return 1;
    }
  }

  QString chosen;
  QStringList errors;
  ScopedModalAnswerer answerer([&](const ModalRequest& r) {
    ModalAnswer a;
    if (r.kind == "open-file" || r.kind == "save-file") a.text = chosen;
    else if (r.kind == "error") errors << r.text;
    a.result = r.kind == "confirm" ? int(QMessageBox::Yes) : int(QDialog::Accepted);
    return a;
  });

  Settings = std::make_unique<TSettings>();
  TMainForm form(*Settings);
  form.resize(1000, 700);
  form.show();
  QApplication::processEvents();
  TPaintMeter meter(&form);
  QElapsedTimer resetClock;
  qint64 longestReset = 0;
  QObject::connect(form.GridView()->Model(), &QAbstractItemModel::modelAboutToBeReset, [&] { resetClock.start(); });
  QObject::connect(form.GridView()->Model(), &QAbstractItemModel::modelReset,
                   [&] { longestReset = std::max(longestReset, resetClock.elapsed()); });
  std::printf("%zu files, %d runs\n", files, runs);
  for (int r = 0; r < runs; ++r) {
    chosen = source;
    longestReset = 0;
    RunFromLoop(form, meter, [&] { guitest::Action(form, "ActionOpenProject")->trigger(); });
    std::printf("open:    total %8.1f ms, longest gap between paints %7.1f ms (at %.0f ms, window thread busy "
                "%.1f ms of it), %d paints, longest timer gap %.1f ms; %d rows, longest model reset %lld ms\n",
                meter.TotalMs(), meter.LongestMs(), meter.LongestAtMs(), meter.LongestCpuMs(), meter.Paints(),
                meter.LongestTickMs(),
                form.GridView()->Model()->rowCount(), longestReset);
    chosen = copy;
    RunFromLoop(form, meter, [&] { guitest::Action(form, "ActionSaveAsProject")->trigger(); });
    std::printf("save as: total %8.1f ms, longest gap between paints %7.1f ms (at %.0f ms, window thread busy "
                "%.1f ms of it), %d paints, longest timer gap %.1f ms\n",
                meter.TotalMs(), meter.LongestMs(), meter.LongestAtMs(), meter.LongestCpuMs(), meter.Paints(),
                meter.LongestTickMs());
    // The end of a scan with the automatic save: auto-check, the save and the summary.
    Settings->AfterScan = 1;
    RunFromLoop(form, meter, [&] { TMainFormProbe(form).ScanFinished(true); });
    Settings->AfterScan = 0;
    std::printf("autosave: total %8.1f ms, longest gap between paints %7.1f ms (at %.0f ms, window thread busy "
                "%.1f ms of it), %d paints, longest timer gap %.1f ms\n",
                meter.TotalMs(), meter.LongestMs(), meter.LongestAtMs(), meter.LongestCpuMs(), meter.Paints(),
                meter.LongestTickMs());
    std::fflush(stdout);
  }
  for (const QString& e : errors) std::printf("error box: %s\n", qPrintable(e));
  return errors.isEmpty() ? 0 : 1;
}
