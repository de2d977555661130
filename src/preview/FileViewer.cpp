/*
 * Puts several viewers behind one QStackedWidget: the image view, text/hex viewer, web viewer and
 * message label, a media viewer made on first use, and in the window role a PDF view. Load picks a
 * viewer kind from the extension, or from the file's first bytes when the extension is not enough,
 * and LoadKind sends the file to the matching page. Pictures and panel PDF pages are requested
 * from loader_ under a ticket, and OnDecoded keeps only the result whose ticket matches the latest
 * request. Office files go to converter_, whose Finished signal reaches OnConverted; it either
 * pages the PDF or falls back to LoadText. CloseFiles cancels the pending decode and conversion
 * and drops held files before each new load.
 */
#include "preview/FileViewer.h"

#include "preview/ImageView.h"
#include "preview/MediaViewer.h"
#include "preview/OfficeConverter.h"
#include "preview/PreviewFile.h"
#include "preview/TextHexViewer.h"
#include "preview/WebViewer.h"
#include "widgets/QtText.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfPageRenderer>
#include <QPdfView>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

namespace {
// Shown when a decode fails and when the window's PDF cannot be loaded; it goes through tr where
// used.
const char* const InvalidFileText = "Invalid file.";
// Each left click multiplies the PDF zoom by this and each right click divides by it: from 100% a
// left click gives 125%, a second one 156.25%.
constexpr double PdfZoomStep = 1.25;
}  // namespace

TFileViewer::TFileViewer(TRole role, QWidget* parent) : QWidget(parent), role_(role) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);

  imageView_ = new TImageView(stack_);
  // Mouse zoom on the picture is switched on only in the window role.
  imageView_->SetZoomInteraction(role_ == TRole::Window);
  textViewer_ = new TTextHexViewer(stack_);
  webViewer_ = new TWebViewer(stack_);
  messageLabel_ = new QLabel(stack_);
  messageLabel_->setAlignment(Qt::AlignCenter);
  messageLabel_->setWordWrap(true);
  messageLabel_->setMargin(8);
  // The fixed pages go in first, and the PDF view and media viewer are added later, so pages are
  // always picked by pointer, never by index.
  for (QWidget* page : {static_cast<QWidget*>(imageView_), static_cast<QWidget*>(textViewer_),
                        static_cast<QWidget*>(webViewer_), static_cast<QWidget*>(messageLabel_)})
    stack_->addWidget(page);

  // pdfView_ and pdfDocument_ exist only in the window role, pageButtons_ and its children only in
  // the panel role; later methods test these pointers for null to tell the roles apart.
  if (role_ == TRole::Window) {
    pdfDocument_ = new QPdfDocument(this);
    pdfView_ = new QPdfView(stack_);
    pdfView_->setDocument(pdfDocument_);
    // The view renders on its own thread by default, and Qt 6.4 never frees that thread's
    // worker; pages of the window are rendered on demand just as well on the main thread.
    if (auto* renderer = pdfView_->findChild<QPdfPageRenderer*>())
      renderer->setRenderMode(QPdfPageRenderer::RenderMode::SingleThreaded);
    pdfView_->setPageMode(QPdfView::PageMode::MultiPage);
    pdfView_->setZoomMode(QPdfView::ZoomMode::FitInView);
    // The filter turns clicks on the page area into zoom steps (see eventFilter).
    pdfView_->viewport()->installEventFilter(this);
    pdfView_->viewport()->setCursor(ZoomCursor(true));
    stack_->addWidget(pdfView_);
    connect(pdfView_, &QPdfView::zoomFactorChanged, this, [this] { emit ZoomChanged(Zoom()); });
  } else {
    // Page buttons over the picture for a PDF of more than one page.
    pageButtons_ = new QWidget(this);
    // The button row is a child of the viewer, not of the stack, so it floats over the picture;
    // PlacePageButtons sets its position.
    pageButtons_->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(pageButtons_);
    row->setContentsMargins(2, 2, 2, 2);
    previousPage_ = new QToolButton(pageButtons_);
    previousPage_->setArrowType(Qt::LeftArrow);
    previousPage_->setToolTip(tr("Previous page"));
    nextPage_ = new QToolButton(pageButtons_);
    nextPage_->setArrowType(Qt::RightArrow);
    nextPage_->setToolTip(tr("Next page"));
    pageLabel_ = new QLabel(pageButtons_);
    for (QWidget* w : {static_cast<QWidget*>(previousPage_), static_cast<QWidget*>(pageLabel_),
                       static_cast<QWidget*>(nextPage_)}) {
      w->setFocusPolicy(Qt::NoFocus);
      row->addWidget(w);
    }
    // ShowPdfPage clamps the page, so at the first or last page these clicks return without a new
    // request.
    connect(previousPage_, &QToolButton::clicked, this, [this] { ShowPdfPage(pdfPage_ - 1); });
    connect(nextPage_, &QToolButton::clicked, this, [this] { ShowPdfPage(pdfPage_ + 1); });
    pageButtons_->hide();
  }

  converter_ = new TOfficeConverter(this);
  connect(converter_, &TOfficeConverter::Finished, this, &TFileViewer::OnConverted);
  connect(&loader_, &TImageLoader::Decoded, this, &TFileViewer::OnDecoded);
  connect(imageView_, &TImageView::Clicked, this, &TFileViewer::ImageClicked);
  // The panel reports every picture zoom; the window reports it only for images, because the PDF
  // view reports its own factor.
  connect(imageView_, &TImageView::ZoomChanged, this, [this](double zoom) {
    if (kind_ == TViewerKind::Image || role_ == TRole::Panel) emit ZoomChanged(zoom);
  });
  // One full-size decode per loaded image: fullRequested_ is reset only by CloseFiles. The empty
  // size is what separates this request from the fitted one.
  connect(imageView_, &TImageView::WantsFullImage, this, [this] {
    if (fullRequested_ || kind_ != TViewerKind::Image || path_.empty()) return;
    fullRequested_ = true;
    fullTicket_ = loader_.RequestImage(path_, QSize());
  });
  stack_->setCurrentWidget(imageView_);
}

// Stops the conversion and any decode before the widgets their results would reach are destroyed.
TFileViewer::~TFileViewer() {
  converter_->Abandon();
  loader_.Cancel();
}

void TFileViewer::SetOfficeTimeLimit(int milliseconds) { converter_->SetTimeLimit(milliseconds); }

// True while a conversion runs even if waiting_ was already cleared.
bool TFileViewer::Busy() const { return waiting_ || converter_->Running(); }

bool TFileViewer::MessageShown() const { return stack_->currentWidget() == messageLabel_; }

QString TFileViewer::MessageText() const { return MessageShown() ? messageLabel_->text() : QString(); }

// In fit mode the factor is worked out from the first page. Example: an A4 page of 595x842 points
// at 96 dpi is about 793x1123 px; in an 800x600 viewport with zero margins the result is
// min(1.008, 0.534), so 53.4%.
double TFileViewer::Zoom() const {
  if (pdfView_ && stack_->currentWidget() == pdfView_) {
    if (pdfView_->zoomMode() == QPdfView::ZoomMode::Custom || pdfDocument_->pageCount() <= 0)
      return 100.0 * pdfView_->zoomFactor();
    // Fit in view: the factor that makes the first page fit the view.
    const QSizeF page = pdfDocument_->pagePointSize(0) * (logicalDpiX() / 72.0);
    const QMargins margins = pdfView_->documentMargins();
    const double width = pdfView_->viewport()->width() - margins.left() - margins.right();
    const double height = pdfView_->viewport()->height() - margins.top() - margins.bottom();
    if (page.width() <= 0 || page.height() <= 0) return 100.0;
    return 100.0 * std::min(width / page.width(), height / page.height());
  }
  return imageView_->Zoom();
}

// In device pixels, at least 16x16 logical: a 400x300 viewport at pixel ratio 2 gives 800x600.
QSize TFileViewer::FitSize() const {
  const QSize size = imageView_->maximumViewportSize().expandedTo(QSize(16, 16));
  return size * devicePixelRatioF();
}

// Resetting pdfPages_ to 0 makes UpdatePageButtons hide the page row.
void TFileViewer::CloseFiles() {
  loader_.Cancel();
  waiting_ = false;
  converter_->Abandon();
  textViewer_->Close();
  if (mediaViewer_) mediaViewer_->Close();
  webViewer_->Close();
  ClosePdfDocument();
  pdfPages_ = 0;
  pdfPage_ = 0;
  pdfSource_.clear();
  fullRequested_ = false;
  UpdatePageButtons();
}

void TFileViewer::Clear() {
  CloseFiles();
  path_.clear();
  kind_ = TViewerKind::Image;
  imageView_->Clear();
  messageLabel_->clear();
  ShowPage(imageView_);
}

// After CloseFiles the window's converted PDF is gone, so an Office file without a message goes
// back to the empty image view.
void TFileViewer::ReleaseFile() {
  CloseFiles();
  if (kind_ == TViewerKind::Office && !MessageShown()) ShowPage(imageView_);
}

// The page a kind belongs to: in the panel, Pdf and Office use the image view, and Media uses it
// until the media viewer exists.
QWidget* TFileViewer::KindPage() const {
  switch (kind_) {
    case TViewerKind::Image: return imageView_;
    case TViewerKind::Pdf:
    case TViewerKind::Office: return pdfView_ ? static_cast<QWidget*>(pdfView_) : imageView_;
    case TViewerKind::Text:
    case TViewerKind::Hex: return textViewer_;
    case TViewerKind::Media: return mediaViewer_ ? static_cast<QWidget*>(mediaViewer_) : imageView_;
    case TViewerKind::Web: return webViewer_;
  }
  return imageView_;
}

void TFileViewer::ShowPage(QWidget* page) {
  stack_->setCurrentWidget(page);
  UpdatePageButtons();
}

void TFileViewer::ShowMessage(const QString& text, bool show) {
  if (show) {
    messageLabel_->setText(text);
    ShowPage(messageLabel_);
  } else {
    messageLabel_->clear();
    ShowPage(KindPage());
  }
}

// The size is read before CloseFiles, so on failure the previous file stays shown and open.
bool TFileViewer::Load(const std::u16string& path) {
  const std::int64_t size = PreviewFileSize(path);
  if (size < 0) return false;
  CloseFiles();
  path_ = path;
  messageLabel_->clear();
  const QString ext = PreviewExtension(path);
  TViewerOptions options;
  options.OfficeEnabled = officeEnabled_;
  options.OfficeAvailable = officeEnabled_ && IsOfficeExtension(ext) && TOfficeConverter::Available();
  // The content is read only when the extension leaves the choice open.
  if (const auto kind = ViewerByExtension(ext, size, options)) {
    LoadKind(*kind, path);
  } else {
    const std::string head = ReadPreviewHead(path, PreviewSniffSize);
    LoadKind(ChooseViewer(ext, size, head, options), path);
  }
  return true;
}

void TFileViewer::LoadKind(TViewerKind kind, const std::u16string& source) {
  kind_ = kind;
  switch (kind) {
    case TViewerKind::Image:
      imageView_->Clear();
      ShowPage(imageView_);
      // waiting_ and ticket_ go together: OnDecoded ignores any other ticket, so a newer request
      // drops the result of an older one.
      waiting_ = true;
      ticket_ = loader_.RequestImage(source, FitSize());
      return;
    case TViewerKind::Pdf:
      if (role_ == TRole::Window) return LoadPdfInWindow(source);
      imageView_->Clear();
      ShowPage(imageView_);
      pdfSource_ = source;
      waiting_ = true;
      ticket_ = loader_.RequestPdfPage(source, 0, FitSize());
      return;
    case TViewerKind::Office:
      imageView_->Clear();
      // If the converter does not start, the file is shown as text or hex at once.
      if (!converter_->Start(source)) return LoadText();
      waiting_ = true;
      ShowMessage(tr("Converting the document for the preview..."), true);
      return;
    case TViewerKind::Media:
      if (!mediaViewer_) {
        // Made on first use: the media backend is slow to start.
        mediaViewer_ = new TMediaViewer(stack_);
        stack_->addWidget(mediaViewer_);
      }
      ShowPage(mediaViewer_);
      if (!mediaViewer_->Open(source)) ShowMessage(tr("The file cannot be read."), true);
      // Media and web settle at once; a file that cannot be opened is replaced by a message.
      emit Settled();
      return;
    case TViewerKind::Web: {
      const QString ext = PreviewExtension(source);
      ShowPage(webViewer_);
      if (!webViewer_->Open(source, ext == u"xml" || ext == u"xsl")) ShowMessage(tr("The file cannot be read."), true);
      emit Settled();
      return;
    }
    case TViewerKind::Text:
    case TViewerKind::Hex:
      return LoadText();
  }
}

// Reads path_, not a conversion, and sets kind_ to Text or Hex from the first bytes, replacing
// Office.
void TFileViewer::LoadText() {
  const std::string head = ReadPreviewHead(path_, PreviewSniffSize);
  const bool text = LooksLikeText(head);
  kind_ = text ? TViewerKind::Text : TViewerKind::Hex;
  ShowPage(textViewer_);
  if (!textViewer_->Open(path_, text ? TTextHexViewer::TMode::Text : TTextHexViewer::TMode::Hex,
                         DetectTextEncoding(head)))
    ShowMessage(tr("The file cannot be read."), true);
  emit Settled();
}

void TFileViewer::LoadPdfInWindow(const std::u16string& source) {
  TFileDescriptor fd = OpenPreviewFile(source);
  // The document opens the file again through our descriptor and keeps its own handle.
  const bool loaded = fd.Valid() &&
      pdfDocument_->load(QStringLiteral("/proc/self/fd/%1").arg(fd.Get())) == QPdfDocument::Error::None;
  fd.Close();
  // A document that loads with no pages is treated as invalid too.
  if (!loaded || pdfDocument_->pageCount() <= 0) {
    ClosePdfDocument();
    ShowMessage(tr(InvalidFileText), true);
  } else {
    // Each new PDF starts fitted, on page 0 and scrolled to the top, because clicks on the
    // previous document left the zoom mode Custom.
    pdfView_->setZoomMode(QPdfView::ZoomMode::FitInView);
    pdfView_->pageNavigator()->jump(0, QPointF(), 0);
    pdfView_->verticalScrollBar()->setValue(0);
    ShowPage(pdfView_);
    emit ZoomChanged(Zoom());
  }
  emit Settled();
}

// QPdfDocument::close() keeps its file open until the next load: a closed document is
// replaced by a new one instead.
void TFileViewer::ClosePdfDocument() {
  // Status Null means nothing is loaded, so there is nothing to replace.
  if (!pdfDocument_ || pdfDocument_->status() == QPdfDocument::Status::Null) return;
  // The view is detached before the delete so it never points at a deleted document.
  pdfView_->setDocument(nullptr);
  delete pdfDocument_;
  pdfDocument_ = new QPdfDocument(this);
  pdfView_->setDocument(pdfDocument_);
}

// Panel only. With 5 pages, ShowPdfPage(7) clamps to 4; if page 4 is already shown, nothing is
// requested.
void TFileViewer::ShowPdfPage(int page) {
  if (role_ != TRole::Panel || pdfSource_.empty() || pdfPages_ <= 0) return;
  page = std::clamp(page, 0, pdfPages_ - 1);
  if (page == pdfPage_) return;
  pdfPage_ = page;
  waiting_ = true;
  ticket_ = loader_.RequestPdfPage(pdfSource_, page, FitSize());
  UpdatePageButtons();
}

void TFileViewer::OnDecoded(quint64 ticket, const TPreviewPicture& result) {
  // A full-size result is taken only while it is not also the current ticket; if it failed, the
  // fitted image stays.
  if (ticket == fullTicket_ && ticket != ticket_) {
    if (!result.Failed) imageView_->ReplaceImage(result.Image);
    return;
  }
  if (ticket != ticket_) return;
  waiting_ = false;
  if (result.Failed) {
    pdfPages_ = 0;
    ShowMessage(tr(InvalidFileText), true);
  } else {
    // Only PDF-backed kinds keep the page count and page, which drive the page buttons.
    if (kind_ == TViewerKind::Pdf || kind_ == TViewerKind::Office) {
      pdfPages_ = result.PageCount;
      pdfPage_ = result.Page;
    }
    imageView_->SetImage(result.Image, result.OriginalSize);
    // A message already shown stays in front of the picture.
    if (!MessageShown()) ShowPage(imageView_);
  }
  emit Settled();
}

void TFileViewer::OnConverted(const QString& pdfPath, const QString& error) {
  waiting_ = false;
  if (pdfPath.isEmpty()) {
    // Not converted: show the document's own bytes instead.
    Q_UNUSED(error);
    // The conversion message is cleared before LoadText picks the text or hex page.
    ShowMessage(QString(), false);
    return LoadText();
  }
  ShowMessage(QString(), false);
  kind_ = TViewerKind::Office;
  const std::u16string source = U16(pdfPath);
  if (role_ == TRole::Window) {
    LoadPdfInWindow(source);
    kind_ = TViewerKind::Office;
    return;
  }
  // Same path as a panel PDF in LoadKind; Settled follows when the decode arrives.
  ShowPage(imageView_);
  pdfSource_ = source;
  waiting_ = true;
  ticket_ = loader_.RequestPdfPage(source, 0, FitSize());
}

void TFileViewer::UpdatePageButtons() {
  if (!pageButtons_) return;
  // Shown only for PDFs of more than one page while the picture is shown. On page 0 of 3 the label
  // reads "1 / 3" and Previous is disabled.
  const bool show = pdfPages_ > 1 && stack_->currentWidget() == imageView_;
  pageButtons_->setVisible(show);
  if (!show) return;
  pageLabel_->setText(tr("%1 / %2").arg(pdfPage_ + 1).arg(pdfPages_));
  previousPage_->setEnabled(pdfPage_ > 0);
  nextPage_->setEnabled(pdfPage_ < pdfPages_ - 1);
  PlacePageButtons();
}

void TFileViewer::PlacePageButtons() {
  if (!pageButtons_ || !pageButtons_->isVisible()) return;
  pageButtons_->adjustSize();
  const QRect area = stack_->geometry();
  // Centered horizontally, 4 px above the bottom of the stack; raise keeps the row above the stack
  // after page changes.
  pageButtons_->move(area.center().x() - pageButtons_->width() / 2, area.bottom() - pageButtons_->height() - 4);
  pageButtons_->raise();
}

void TFileViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Keeps the page row in place after a resize.
  PlacePageButtons();
}

// The window's PDF view: a left click zooms in, a right click zooms out; the wheel scrolls.
bool TFileViewer::eventFilter(QObject* watched, QEvent* event) {
  // The press is consumed, so the view never handles it itself. The step starts from the factor
  // now shown, so leaving FitInView continues from it: at a fit of 53.4% a left click gives 66.8%.
  if (pdfView_ && watched == pdfView_->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton) return false;
    const double zoom = Zoom() / 100.0;
    pdfView_->setZoomMode(QPdfView::ZoomMode::Custom);
    pdfView_->setZoomFactor(mouse->button() == Qt::LeftButton ? zoom * PdfZoomStep : zoom / PdfZoomStep);
    pdfView_->viewport()->setCursor(ZoomCursor(mouse->button() == Qt::LeftButton));
    return true;
  }
  // On release the cursor goes back to zoom-in after a right click showed zoom-out.
  if (pdfView_ && watched == pdfView_->viewport() && event->type() == QEvent::MouseButtonRelease)
    pdfView_->viewport()->setCursor(ZoomCursor(true));
  return QWidget::eventFilter(watched, event);
}
