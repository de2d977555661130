#pragma once
// Shows one decoded picture. In fit mode (the panel, and the window until the user zooms) the
// picture is centred and shrunk or stretched to the view, keeping its proportions. In the
// window a left click zooms in and a right click zooms out at the mouse, the wheel zooms, and
// scroll bars move a picture larger than the view.
#include <QAbstractScrollArea>
#include <QImage>

class TImageView : public QAbstractScrollArea {
  Q_OBJECT

public:
  explicit TImageView(QWidget* parent = nullptr);

  // The picture as decoded and the size of the original (the zoom counts against that).
  void SetImage(const QImage& image, QSize originalSize);
  // A better decode of the same picture: keeps zoom and position.
  void ReplaceImage(const QImage& image);
  void Clear();
  const QImage& Image() const { return image_; }
  QSize OriginalSize() const { return original_; }

  // Mouse zoom of the window; off in the panel.
  void SetZoomInteraction(bool on);
  // Zoom in percent of the original size.
  double Zoom() const;
  void SetZoom(double percent, QPoint anchor = QPoint(-1, -1));
  void ZoomIn(QPoint anchor = QPoint(-1, -1));
  void ZoomOut(QPoint anchor = QPoint(-1, -1));
  bool FitMode() const { return fit_; }

signals:
  void Clicked();
  void ZoomChanged(double percent);
  // The zoom shows the picture larger than it was decoded: a full decode would look better.
  void WantsFullImage();

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

private:
  QSize ShownSize() const;
  double FitZoom() const;
  void UpdateScrollBars();
  void CheckResolution();

  QImage image_;
  QSize original_;
  bool fit_ = true;
  double zoom_ = 1.0;  // shown size / original size when not in fit mode
  bool interactive_ = false;
  bool pressed_ = false;
};

// Magnifier cursors with a plus or a minus.
QCursor ZoomCursor(bool zoomIn);
