#include "preview/ImageLoader.h"

#include "preview/PreviewFile.h"

#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>

TImageLoader::TImageLoader(QObject* parent)
    : QObject(parent), current_(std::make_shared<std::atomic<std::uint64_t>>(0)) {
  qRegisterMetaType<TPreviewPicture>();
  // One decode at a time: a newer request makes an older one stale anyway.
  pool_.setMaxThreadCount(1);
  pool_.setExpiryTimeout(30000);
}

TImageLoader::~TImageLoader() {
  Cancel();
  pool_.waitForDone();
}

void TImageLoader::Cancel() { current_->fetch_add(1); }

void TImageLoader::WaitIdle() { pool_.waitForDone(); }

template <typename Job>
std::uint64_t TImageLoader::Start(Job job) {
  const std::uint64_t ticket = current_->fetch_add(1) + 1;
  running_.fetch_add(1);
  auto current = current_;
  pool_.start([this, ticket, current, job] {
    if (current->load() == ticket) {
      TPreviewPicture result = job();
      if (current->load() == ticket) {
        // Runs on the main thread; this object outlives the pool's jobs (see the destructor).
        QMetaObject::invokeMethod(
            this, [this, ticket, result] { emit Decoded(ticket, result); }, Qt::QueuedConnection);
      }
    }
    running_.fetch_sub(1);
  });
  return ticket;
}

std::uint64_t TImageLoader::RequestImage(const std::u16string& path, QSize fit) {
  return Start([path, fit] { return DecodeImage(path, fit); });
}

std::uint64_t TImageLoader::RequestPdfPage(const std::u16string& path, int page, QSize fit) {
  return Start([path, page, fit] { return RenderPdfPage(path, page, fit); });
}

TPreviewPicture TImageLoader::DecodeImage(const std::u16string& path, QSize fit) {
  TPreviewPicture result;
  result.Failed = true;
  std::unique_ptr<QIODevice> device = OpenPreviewDevice(path);
  if (!device) return result;
  QImageReader reader(device.get());  // format from the content, whatever the extension says
  reader.setAutoTransform(true);
  QSize size = reader.size();
  if (size.isValid() && fit.isValid() && !fit.isEmpty()) {
    // EXIF rotation is applied after scaling: fit the stored orientation.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize box = turned ? fit.transposed() : fit;
    if (size.width() > box.width() || size.height() > box.height())
      reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  }
  result.Image = reader.read();
  if (result.Image.isNull()) return result;
  if (reader.transformation() & QImageIOHandler::TransformationRotate90) size.transpose();
  result.OriginalSize = size.isValid() ? size : result.Image.size();
  result.Failed = false;
  return result;
}

TPreviewPicture TImageLoader::RenderPdfPage(const std::u16string& path, int page, QSize fit) {
  TPreviewPicture result;
  result.Failed = true;
  TFileDescriptor fd = OpenPreviewFile(path);
  if (!fd.Valid()) return result;
  QPdfDocument document;
  // The document reads the file through our descriptor, so any file name works.
  if (document.load(QStringLiteral("/proc/self/fd/%1").arg(fd.Get())) != QPdfDocument::Error::None)
    return result;
  result.PageCount = document.pageCount();
  if (result.PageCount <= 0) return result;
  result.Page = std::clamp(page, 0, result.PageCount - 1);
  const QSizeF points = document.pagePointSize(result.Page);
  result.OriginalSize = points.toSize();
  QSize target = fit.isValid() && !fit.isEmpty() ? points.scaled(QSizeF(fit), Qt::KeepAspectRatio).toSize()
                                                  : points.toSize();
  const QImage rendered = document.render(result.Page, target.expandedTo(QSize(1, 1)));
  document.close();
  if (rendered.isNull()) return result;
  // Pages come with a transparent background: put them on paper.
  result.Image = QImage(rendered.size(), QImage::Format_RGB32);
  result.Image.fill(Qt::white);
  QPainter(&result.Image).drawImage(0, 0, rendered);
  result.Failed = false;
  return result;
}
