// Preview speed: stepping through 12-megapixel JPEGs in the preview window, and the decode
// behind each step (shrunk to the view on the worker, against a full-size decode).
//
// The pictures are made by the benchmark (4000 x 3000, quality 90, about 3 MB each) in a
// temporary folder. Runs offscreen unless QT_QPA_PLATFORM says otherwise.
#include "engine/DImage.h"
#include "platform/PathCodec.h"
#include "preview/FileViewer.h"
#include "preview/ImageLoader.h"
#include "preview/ImageView.h"
#include "preview/PreviewFormUnit.h"
#include "preview/PreviewNavigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Six pictures are cycled by the decode benchmarks through i++ % PictureCount, so 12 iterations
// read each file twice.
constexpr int PictureCount = 6;
const QSize PictureSize(4000, 3000);
const QSize ViewSize(1920, 1040);  // a maximised window on a 1080p screen, less the buttons

// One QApplication is made on first use and shared by every benchmark; the platform is set to
// offscreen before it is built. argc and argv are static because QApplication keeps referring to
// them while it lives.
QApplication& App() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_preview_step";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// A photo-like picture: smooth colour fields, shapes, and some grain.
QImage MakePhoto(int seed) {
  // The picture is built from gradients plus grain of 0 to 23, with each channel wrapped by &
  // 0xff. For example, at x = 3999 with seed 1, red is 3999*255/4000 = 254, plus 40, giving 294 +
  // grain, which wraps to 38 + grain. So seeds differ mainly in red.
  QImage image(PictureSize, QImage::Format_RGB32);
  QRandomGenerator random(static_cast<quint32>(seed));
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int grain = static_cast<int>(random.bounded(24));
      line[x] = qRgb((x * 255 / image.width() + seed * 40 + grain) & 0xff, (y * 255 / image.height() + grain) & 0xff,
                     ((x + y) * 128 / image.width() + grain) & 0xff);
    }
  }
  QPainter p(&image);
  // Forty random ellipses with radii under 400 give each picture its own shapes.
  for (int i = 0; i < 40; ++i) {
    p.setBrush(QColor::fromRgb(random.generate()));
    p.drawEllipse(QPoint(random.bounded(4000), random.bounded(3000)), random.bounded(400), random.bounded(400));
  }
  return image;
}

// The folder writes the JPEGs once. records owns each TDImage, and rows holds plain pointers into
// it, which the navigators read.
struct TPhotoFolder {
  QTemporaryDir dir;
  std::vector<std::unique_ptr<TDImage>> records;
  std::vector<TDImage*> rows;
  TDGroup group;
  TPhotoFolder() {
    for (int i = 0; i < PictureCount; ++i) {
      const QString name = QStringLiteral("photo%1.jpg").arg(i);
      MakePhoto(i).save(dir.filePath(name), "JPEG", 90);
      records.push_back(std::make_unique<TDImage>(TSharedFolder(dir.path().toStdU16String() + u"/"), false,
                                                  name.toStdU16String(), QFileInfo(dir.filePath(name)).size(), 0, 0, 0));
      rows.push_back(records.back().get());
    }
  }
};

TPhotoFolder& Photos() {
  // Built on first call and shared, so the six files are encoded only once per run.
  static TPhotoFolder* photos = new TPhotoFolder;
  return *photos;
}

// A navigator over a fixed list of rows: selection is a bare index and check-state changes are
// ignored.
class TRowsNavigator : public TPreviewNavigator {
public:
  explicit TRowsNavigator(std::vector<TDImage*> rows) : rows_(std::move(rows)) {}
  int RowCount() const override { return static_cast<int>(rows_.size()); }
  int SelectedRow() const override { return selected_; }
  void SelectRow(int row) override { selected_ = row; }
  TDImage* RowRecord(int row) const override { return rows_[static_cast<std::size_t>(row)]; }
  void RowCheckStateChanged(int) override {}

private:
  std::vector<TDImage*> rows_;
  int selected_ = 0;
};

// Decodes straight to the view size, the path the preview's worker takes. A failed decode marks
// the benchmark as skipped.
void BM_DecodeFitted(benchmark::State& state) {
  App();
  auto& photos = Photos();
  int i = 0;
  for (auto _ : state) {
    const TPreviewPicture result =
        TImageLoader::DecodeImage(photos.rows[static_cast<std::size_t>(i++ % PictureCount)]->GetFullName(), ViewSize);
    if (result.Failed) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(result.Image.bits());
  }
  state.SetLabel("12 MP JPEG shrunk to 1920x1040 on decode");
}
BENCHMARK(BM_DecodeFitted)->Unit(benchmark::kMillisecond)->Iterations(12);

void BM_DecodeFull(benchmark::State& state) {
  App();
  auto& photos = Photos();
  int i = 0;
  for (auto _ : state) {
    // With an empty QSize the whole 4000 x 3000 picture is decoded, which is the baseline for the
    // fitted decode.
    const TPreviewPicture result =
        TImageLoader::DecodeImage(photos.rows[static_cast<std::size_t>(i++ % PictureCount)]->GetFullName(), QSize());
    benchmark::DoNotOptimize(result.Image.bits());
  }
  state.SetLabel("12 MP JPEG decoded whole (baseline)");
}
BENCHMARK(BM_DecodeFull)->Unit(benchmark::kMillisecond)->Iterations(12);

// One step: "Next" pressed (back to the first row after the last) until the picture is shown.
void BM_WindowStep(benchmark::State& state) {
  App();
  auto& photos = Photos();
  TRowsNavigator navigator(photos.rows);
  TPreviewForm form(&navigator);
  // The 46 extra pixels leave the image view about ViewSize once the buttons are laid out.
  form.resize(ViewSize.width(), ViewSize.height() + 46);
  form.CurrentRecord = photos.rows[0];
  form.show();
  QCoreApplication::processEvents();
  (void)QTest::qWaitFor([&] { return !form.Viewer()->Busy() && !form.Viewer()->Path().empty(); }, 10000);
  double worst = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    // On the last row the step goes back to row 0 directly rather than pressing Next.
    if (form.CurrentRow >= navigator.RowCount() - 1) {
      navigator.SelectRow(0);
      form.CurrentRecord = navigator.RowRecord(0);
      form.ShowCurrentFile();
    } else {
      form.NextBtn->click();
    }
    if (form.Viewer()->Busy()) {
      QEventLoop loop;
      QObject::connect(form.Viewer(), &TFileViewer::Settled, &loop, &QEventLoop::quit);
      // Busy is checked again after connecting, because Settled may have fired before the
      // connection; without the check the loop could wait forever.
      if (form.Viewer()->Busy()) loop.exec();
    }
    // A synchronous repaint puts painting inside the measured time.
    form.Viewer()->ImageView()->viewport()->repaint();
    // The slowest step is reported as the worst_ms counter next to the mean.
    worst = std::max(worst, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    if (form.Viewer()->ImageView()->Image().isNull()) state.SkipWithError("nothing shown");
  }
  state.counters["worst_ms"] = worst;
  state.SetLabel("Next in the preview window until the 12 MP JPEG is painted");
}
// Process CPU time: the step's work is split between the main thread and the decode worker.
BENCHMARK(BM_WindowStep)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(30);

}  // namespace
