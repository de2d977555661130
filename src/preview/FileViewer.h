#pragma once
// The viewers of the preview panel and the preview window behind one front: picks the viewer
// a file calls for (see PreviewKind.h), loads the file into it, and shows a message in place
// of the viewers when the file cannot be shown.
//
// Pictures and the panel's PDF pages are decoded on a worker at the size shown; a newer load
// drops an older decode. Office documents are converted to PDF by LibreOffice as a separate
// process. A file is held open only while it is shown in the text viewer, the media player or
// the window's PDF view; loading another file, Clear() and ReleaseFile() close it.
#include "preview/ImageLoader.h"
#include "preview/PreviewKind.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QLabel;
class QPdfDocument;
class QPdfView;
class QStackedWidget;
class QToolButton;
class TImageView;
class TMediaViewer;
class TOfficeConverter;
class TTextHexViewer;
class TWebViewer;

class TFileViewer : public QWidget {
  Q_OBJECT

public:
  // The panel shows one PDF page at a time with page buttons; the window shows all pages in
  // one scrollable view and zooms with the mouse.
  enum class TRole { Panel, Window };

  explicit TFileViewer(TRole role, QWidget* parent = nullptr);
  ~TFileViewer() override;

  // Shows the file. False, changing nothing, when it does not exist (or is not a regular file).
  bool Load(const std::u16string& path);
  // Closes every file, empties the viewers and shows the empty image view.
  void Clear();
  // Closes files held open (text, media, the window's PDF) and stops any decode or conversion.
  void ReleaseFile();
  // With show set, the text replaces the viewers; cleared, the viewers come back.
  void ShowMessage(const QString& text, bool show);

  void SetOfficeEnabled(bool on) { officeEnabled_ = on; }
  bool OfficeEnabled() const { return officeEnabled_; }
  void SetOfficeTimeLimit(int milliseconds);

  // What is shown (after any fallback: an Office file that could not be converted reads
  // Text or Hex).
  TViewerKind Kind() const { return kind_; }
  const std::u16string& Path() const { return path_; }
  // A decode or conversion is still running.
  bool Busy() const;
  bool MessageShown() const;
  QString MessageText() const;
  // Zoom of the picture or PDF in percent.
  double Zoom() const;
  // PDF in the panel: the page shown (from 0) and the page count.
  int PdfPage() const { return pdfPage_; }
  int PdfPageCount() const { return pdfPages_; }
  void ShowPdfPage(int page);

  TImageView* ImageView() const { return imageView_; }
  TTextHexViewer* TextViewer() const { return textViewer_; }
  TWebViewer* WebViewer() const { return webViewer_; }
  // Null until the first media file.
  TMediaViewer* MediaViewer() const { return mediaViewer_; }
  QPdfView* PdfView() const { return pdfView_; }
  QLabel* MessageLabel() const { return messageLabel_; }

signals:
  // A click on the picture (panel).
  void ImageClicked();
  void ZoomChanged(double percent);
  // The current load has settled: shown, or replaced by a message.
  void Settled();

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void CloseFiles();
  void ShowPage(QWidget* page);
  QWidget* KindPage() const;
  QSize FitSize() const;
  void LoadKind(TViewerKind kind, const std::u16string& source);
  void LoadText();
  void LoadPdfInWindow(const std::u16string& source);
  void ClosePdfDocument();
  void OnDecoded(quint64 ticket, const TPreviewPicture& result);
  void OnConverted(const QString& pdfPath, const QString& error);
  void PlacePageButtons();
  void UpdatePageButtons();

  TRole role_;
  bool officeEnabled_ = true;
  std::u16string path_;
  std::u16string pdfSource_;  // the PDF the panel pages through (the file, or a conversion)
  TViewerKind kind_ = TViewerKind::Image;
  std::uint64_t ticket_ = 0;      // the decode the view waits for
  std::uint64_t fullTicket_ = 0;  // the window's full-size decode after zooming in
  bool waiting_ = false;
  bool fullRequested_ = false;
  int pdfPage_ = 0;
  int pdfPages_ = 0;

  QStackedWidget* stack_ = nullptr;
  TImageView* imageView_ = nullptr;
  TTextHexViewer* textViewer_ = nullptr;
  TWebViewer* webViewer_ = nullptr;
  TMediaViewer* mediaViewer_ = nullptr;
  QPdfView* pdfView_ = nullptr;       // window only
  QPdfDocument* pdfDocument_ = nullptr;
  QLabel* messageLabel_ = nullptr;
  QWidget* pageButtons_ = nullptr;    // panel only
  QToolButton* previousPage_ = nullptr;
  QToolButton* nextPage_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  TImageLoader loader_;
  TOfficeConverter* converter_ = nullptr;
};
