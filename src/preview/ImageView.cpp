/*
 * Shows one picture in a scroll area, either fitted to the viewport or at zoom_ times original_.
 * The picture held may be smaller than original_, because it can come from a reduced decode; it is
 * always drawn stretched to ShownSize. ShownSize sets the scroll ranges, the painted rectangle and
 * the anchor arithmetic of SetZoom. Painting puts the picture's top-left at the centring margin
 * minus the scroll values. Mouse and wheel zoom only while interactive_ is set. Otherwise a left
 * press and release inside the viewport emits Clicked. After each zoom, WantsFullImage is emitted
 * when the picture is shown wider than it was decoded.
 */
#include "preview/ImageView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {
// One step multiplies or divides the percentage, e.g. 100% in gives 125%, out gives 80%.
constexpr double ZoomStep = 1.25;
// Zoom is clamped to 1%–3200% of the original size.
constexpr double MinZoom = 0.01;
constexpr double MaxZoom = 32.0;
}  // namespace

QCursor ZoomCursor(bool zoomIn) {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // A wide white stroke under a narrow black one keeps the lens visible on dark and light
  // pictures.
  for (const auto& [colour, width] : {std::pair{QColor(Qt::white), 4.0}, std::pair{QColor(Qt::black), 2.0}}) {
    p.setPen(QPen(colour, width));
    p.drawEllipse(QRectF(2, 2, 13, 13));
    p.drawLine(QPointF(14, 14), QPointF(21, 21));
  }
  p.setPen(QPen(Qt::black, 2));
  p.drawLine(QPointF(5.5, 8.5), QPointF(11.5, 8.5));
  if (zoomIn) p.drawLine(QPointF(8.5, 5.5), QPointF(8.5, 11.5));
  // The hotspot sits at the centre of the lens circle.
  return QCursor(pixmap, 8, 8);
}

TImageView::TImageView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  viewport()->setBackgroundRole(QPalette::Button);
  viewport()->setAutoFillBackground(true);
  viewport()->setCursor(Qt::PointingHandCursor);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TImageView::SetImage(const QImage& image, QSize originalSize) {
  image_ = image;
  // Without a valid original size, the decoded size counts as the original.
  original_ = originalSize.isValid() ? originalSize : image.size();
  fit_ = true;
  UpdateScrollBars();
  viewport()->update();
  emit ZoomChanged(Zoom());
}

// original_, fit_, zoom_ and the scroll positions stay, since ShownSize depends on original_ and
// not on the picture held.
void TImageView::ReplaceImage(const QImage& image) {
  image_ = image;
  viewport()->update();
}

void TImageView::Clear() {
  image_ = QImage();
  original_ = QSize();
  fit_ = true;
  UpdateScrollBars();
  viewport()->update();
}

void TImageView::SetZoomInteraction(bool on) {
  interactive_ = on;
  viewport()->setCursor(on ? ZoomCursor(true) : QCursor(Qt::PointingHandCursor));
}

// E.g. original 2000×1000 in a 500×500 viewport fits as 500×250, giving 0.25.
double TImageView::FitZoom() const {
  if (original_.isEmpty()) return 1.0;
  const QSize fitted = original_.scaled(viewport()->size(), Qt::KeepAspectRatio);
  return static_cast<double>(fitted.width()) / original_.width();
}

double TImageView::Zoom() const { return 100.0 * (fit_ ? FitZoom() : zoom_); }

QSize TImageView::ShownSize() const {
  if (original_.isEmpty()) return {};
  if (fit_) return original_.scaled(viewport()->size(), Qt::KeepAspectRatio);
  // Rounded and at least one pixel per side, so tiny zooms never give an empty rectangle.
  return QSize(std::max(1, static_cast<int>(std::lround(original_.width() * zoom_))),
               std::max(1, static_cast<int>(std::lround(original_.height() * zoom_))));
}

void TImageView::SetZoom(double percent, QPoint anchor) {
  if (original_.isEmpty()) return;
  const double old = fit_ ? FitZoom() : zoom_;
  const double zoom = std::clamp(percent / 100.0, MinZoom, MaxZoom);
  // The default anchor (-1,-1) means the viewport centre.
  if (anchor.x() < 0) anchor = viewport()->rect().center();
  // Keep the picture point under the anchor where it is.
  const QSize before = ShownSize();
  // The picture's top-left in viewport coordinates, as paintEvent computes it.
  const QPoint origin(std::max(0, (viewport()->width() - before.width()) / 2) - horizontalScrollBar()->value(),
                      std::max(0, (viewport()->height() - before.height()) / 2) - verticalScrollBar()->value());
  // The anchor as a point in original pixels; e.g. fitted 500×250 in 500×500, origin (0,125),
  // anchor (250,250) gives (1000,500).
  const QPointF picture = QPointF(anchor - origin) / old;
  fit_ = false;
  zoom_ = zoom;
  // The ranges are widened before the values are set, or setValue would clamp to the old ranges.
  UpdateScrollBars();
  const QSize after = ShownSize();
  // Continuing the example at 31.25%: 1000×0.3125 − 250 = 62 puts the same picture point back
  // under the anchor.
  horizontalScrollBar()->setValue(static_cast<int>(picture.x() * zoom_) - anchor.x() +
                                  std::max(0, (viewport()->width() - after.width()) / 2));
  verticalScrollBar()->setValue(static_cast<int>(picture.y() * zoom_) - anchor.y() +
                                std::max(0, (viewport()->height() - after.height()) / 2));
  viewport()->update();
  emit ZoomChanged(Zoom());
  CheckResolution();
}

void TImageView::ZoomIn(QPoint anchor) { SetZoom(Zoom() * ZoomStep, anchor); }
void TImageView::ZoomOut(QPoint anchor) { SetZoom(Zoom() / ZoomStep, anchor); }

void TImageView::CheckResolution() {
  // Only a reduced decode (picture size differing from the original) shown wider than its pixels
  // asks for more.
  if (!image_.isNull() && image_.size() != original_ && ShownSize().width() > image_.width())
    emit WantsFullImage();
}

void TImageView::UpdateScrollBars() {
  const QSize shown = ShownSize();
  const QSize view = viewport()->size();
  // The range is how far the shown picture overflows the viewport; zero when it fits.
  horizontalScrollBar()->setRange(0, std::max(0, shown.width() - view.width()));
  verticalScrollBar()->setRange(0, std::max(0, shown.height() - view.height()));
  horizontalScrollBar()->setPageStep(view.width());
  verticalScrollBar()->setPageStep(view.height());
}

void TImageView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(viewport());
  const QSize shown = ShownSize();
  const QPoint origin(std::max(0, (viewport()->width() - shown.width()) / 2) - horizontalScrollBar()->value(),
                      std::max(0, (viewport()->height() - shown.height()) / 2) - verticalScrollBar()->value());
  // Smoothing is turned off from 4× magnification up, so individual pixels stay sharp.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, shown.width() < image_.width() * 4);
  painter.drawImage(QRect(origin, shown), image_);
}

void TImageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
  // In fit mode the percentage follows the viewport size.
  if (fit_ && !original_.isEmpty()) emit ZoomChanged(Zoom());
}

// paintEvent reads the scroll values itself, so a repaint is all that scrolling needs.
void TImageView::scrollContentsBy(int, int) { viewport()->update(); }

void TImageView::mousePressEvent(QMouseEvent* event) {
  // Set even when zoom interaction is on, and cleared on release.
  pressed_ = true;
  if (!interactive_) return;
  if (event->button() == Qt::LeftButton) {
    viewport()->setCursor(ZoomCursor(true));
    ZoomIn(event->position().toPoint());
  } else if (event->button() == Qt::RightButton) {
    viewport()->setCursor(ZoomCursor(false));
    ZoomOut(event->position().toPoint());
  }
}

void TImageView::mouseReleaseEvent(QMouseEvent* event) {
  if (interactive_) viewport()->setCursor(ZoomCursor(true));
  // A click needs a press before it, zoom interaction off, the left button and a release inside
  // the viewport.
  if (pressed_ && !interactive_ && event->button() == Qt::LeftButton &&
      viewport()->rect().contains(event->position().toPoint()))
    emit Clicked();
  pressed_ = false;
}

void TImageView::wheelEvent(QWheelEvent* event) {
  // Without zoom interaction the wheel scrolls as in any scroll area.
  if (!interactive_) return QAbstractScrollArea::wheelEvent(event);
  const int delta = event->angleDelta().y();
  if (delta > 0) ZoomIn(event->position().toPoint());
  else if (delta < 0) ZoomOut(event->position().toPoint());
  // Accepted so the wheel event does not also reach the parent.
  event->accept();
}
