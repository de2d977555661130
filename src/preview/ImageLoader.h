#pragma once
// Decodes pictures and PDF pages on a worker thread. Each request gets a ticket; a new
// request or Cancel() makes every older ticket stale, and a stale job is dropped before it
// starts and its result after it ends, so moving quickly through files never queues up
// decodes. The file is opened by the job and closed before its result is delivered.
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct TPreviewPicture {
  QImage Image;        // empty on failure
  QSize OriginalSize;  // of the picture, or of the page in points
  int PageCount = 0;   // PDF only
  int Page = 0;
  bool Failed = false;
};

class TImageLoader : public QObject {
  Q_OBJECT

public:
  explicit TImageLoader(QObject* parent = nullptr);
  ~TImageLoader() override;

  // Decodes a picture shrunk to fit `fit` (full size when fit is empty). Returns the ticket.
  std::uint64_t RequestImage(const std::u16string& path, QSize fit);
  // Renders one page of a PDF document to fit `fit`.
  std::uint64_t RequestPdfPage(const std::u16string& path, int page, QSize fit);
  // Drops every pending and running request.
  void Cancel();
  bool Busy() const { return running_.load() > 0; }
  // Waits until no job runs (tests, benchmarks, shutdown).
  void WaitIdle();

  // The decoding itself, on the calling thread.
  static TPreviewPicture DecodeImage(const std::u16string& path, QSize fit);
  static TPreviewPicture RenderPdfPage(const std::u16string& path, int page, QSize fit);

signals:
  void Decoded(quint64 ticket, const TPreviewPicture& result);

private:
  template <typename Job>
  std::uint64_t Start(Job job);

  std::shared_ptr<std::atomic<std::uint64_t>> current_;
  std::atomic<int> running_{0};
  QThreadPool pool_;
};

Q_DECLARE_METATYPE(TPreviewPicture)
