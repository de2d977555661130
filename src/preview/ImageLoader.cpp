#include "preview/ImageLoader.h"

#include "preview/PreviewFile.h"
#if VELTROSA_HAVE_IMAGES
#include "images/ImageDecoder.h"
#endif

#include <QImageReader>
#include <QPainter>
#include <QPdfDocument>

namespace {

QImage FitImage(const QImage& image, QSize fit) {
  if (!fit.isValid() || fit.isEmpty() || (image.width() <= fit.width() && image.height() <= fit.height()))
    return image.copy();
  return image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Qt has no reader for HEIF, HEIC and AVIF: those come through the similar-images decoder,
// within its limits. False when the file is none of them or cannot be decoded.
bool DecodeHeifPreview(const std::u16string& path, QSize fit, TPreviewPicture& result) {
#if VELTROSA_HAVE_IMAGES
  if (DetectImageFormat(ReadPreviewHead(path, 64)) != TImageFormat::Heif) return false;
  const std::int64_t size = PreviewFileSize(path);
  if (size <= 0 || static_cast<std::uint64_t>(size) > kMaxFileBytes) return false;
  const std::string bytes = ReadPreviewHead(path, static_cast<std::size_t>(size));
  TRgbPicture picture;
  if (!DecodeHeifPicture(bytes, picture)) return false;
  const QImage image(picture.Pixels.data(), int(picture.Width), int(picture.Height),
                     qsizetype(picture.Width) * 3, QImage::Format_RGB888);
  result.Image = FitImage(image, fit);
  result.OriginalSize = image.size();
  result.Failed = result.Image.isNull();
  return !result.Failed;
#else
  (void)path, (void)fit, (void)result;
  return false;
#endif
}

}  // namespace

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
  if (result.Image.isNull()) {
    DecodeHeifPreview(path, fit, result);
    return result;
  }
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
