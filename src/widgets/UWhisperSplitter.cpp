#include "widgets/UWhisperSplitter.h"

#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QWidget>

#include <algorithm>

TWhisperSplitter::TWhisperSplitter(QSplitter* splitter, QWidget* panel, QObject* parent)
    : QObject(parent), Splitter(splitter), Panel(panel) {
  panelIndex_ = splitter->indexOf(panel);
  Q_ASSERT(panelIndex_ >= 0 && splitter->count() > 1);
  handle_ = splitter->handle(PanelAfterHandle() ? panelIndex_ : panelIndex_ + 1);
  NormalColor = handle_->palette().color(QPalette::Button);
  // The smallest size the splitter gives the panel: nothing when it may collapse it, else
  // its minimum size (or, without one, the size its contents need).
  if (!splitter->isCollapsible(panelIndex_)) {
    const int minimum = Horizontal() ? panel->minimumWidth() : panel->minimumHeight();
    const int hint = Horizontal() ? panel->minimumSizeHint().width() : panel->minimumSizeHint().height();
    MinSize = std::max(0, minimum > 0 ? minimum : hint);
  }
  SavedSize = PanelSize();
  TargetSize = SavedSize;
  handle_->setAttribute(Qt::WA_Hover);
  handle_->installEventFilter(this);
  connect(splitter, &QSplitter::splitterMoved, this, [this](int, int index) {
    if (Splitter->handle(index) == handle_) Moved();
  });
}

bool TWhisperSplitter::Horizontal() const { return Splitter->orientation() == Qt::Horizontal; }

bool TWhisperSplitter::PanelAfterHandle() const { return panelIndex_ > 0; }

int TWhisperSplitter::PanelSize() const {
  return Horizontal() ? Panel->width() : Panel->height();
}

QRect TWhisperSplitter::GripZone() const {
  const QRect r = handle_->rect();
  const int band = GripCount * 4;
  // A vertical handle (horizontal splitter) carries the band across the middle of its height.
  if (Horizontal()) return QRect(r.left(), r.top() + (r.height() - band) / 2, r.width(), band);
  return QRect(r.left() + (r.width() - band) / 2, r.top(), band, r.height());
}

void TWhisperSplitter::Toggle() {
  const int size = PanelSize();
  if (size > MinSize) {
    SavedSize = size;
    TargetSize = MinSize;
    Collapsed = true;
  } else {
    TargetSize = SavedSize;
    Collapsed = false;
  }
  ApplyTargetSize();
}

void TWhisperSplitter::Moved() {
  // Only a drag of the handle reports a move here (Toggle applies its size itself), so the
  // size the user dragged to is the new target, whatever it is.
  TargetSize = PanelSize();
  ApplyTargetSize();
}

void TWhisperSplitter::ApplyTargetSize() {
  QList<int> sizes = Splitter->sizes();
  if (panelIndex_ < 0 || panelIndex_ >= sizes.size()) return;
  // The neighbour across the handle gives or takes the difference, so the panel's far edge
  // stays where it is.
  const int neighbour = PanelAfterHandle() ? panelIndex_ - 1 : panelIndex_ + 1;
  const int total = sizes[panelIndex_] + sizes[neighbour];
  const int target = std::clamp(TargetSize, 0, total);
  if (sizes[panelIndex_] != target) {
    sizes[neighbour] = total - target;
    sizes[panelIndex_] = target;
    Splitter->setSizes(sizes);
  }
  // The splitter may stop short of a collapse (a panel whose contents need more room): that
  // size is the real minimum.
  if (TargetSize <= MinSize && PanelSize() > MinSize && PanelSize() < SavedSize) MinSize = PanelSize();
  Collapsed = MinSize >= PanelSize();
  Panel->update();
  handle_->update();
}

void TWhisperSplitter::Paint() {
  QPainter painter(handle_);
  const QRect r = handle_->rect();
  const QColor from = hover_ ? HoverColor : NormalColor;
  const QColor to(from.red() / 2, from.green() / 2, from.blue() / 2);
  // Top to bottom on a horizontal handle, left to right on a vertical one.
  QLinearGradient gradient(r.topLeft(), Horizontal() ? r.topRight() : r.bottomLeft());
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  painter.fillRect(r, gradient);
  if (GripBitmap.isNull() || GripCount <= 0) return;
  const QSize bitmap = GripBitmap.deviceIndependentSize().toSize();
  if (Horizontal()) {
    const int step = bitmap.height() * 2;  // pictures one bitmap size apart
    const int length = GripCount * step - bitmap.height();
    int y = r.top() + (r.height() - length) / 2;
    const int x = r.left() + (r.width() - bitmap.width()) / 2;
    for (int i = 0; i < GripCount; ++i, y += step) painter.drawPixmap(x, y, GripBitmap);
  } else {
    const int step = bitmap.width() * 2;
    const int length = GripCount * step - bitmap.width();
    int x = r.left() + (r.width() - length) / 2;
    const int y = r.top() + (r.height() - bitmap.height()) / 2;
    for (int i = 0; i < GripCount; ++i, x += step) painter.drawPixmap(x, y, GripBitmap);
  }
}

bool TWhisperSplitter::eventFilter(QObject* watched, QEvent* event) {
  if (watched != handle_) return false;
  switch (event->type()) {
    case QEvent::Enter:
      hover_ = true;
      if (RestoreOnHover && PanelSize() <= MinSize) {
        TargetSize = SavedSize;
        Collapsed = false;
        ApplyTargetSize();
      }
      handle_->update();
      return false;
    case QEvent::Leave:
      hover_ = false;
      handle_->update();
      return false;
    case QEvent::Paint:
      Paint();
      return true;
    case QEvent::MouseButtonPress: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        pressed_ = true;
        dragged_ = false;
        pressPos_ = mouse->position().toPoint();
      }
      return false;
    }
    case QEvent::MouseMove: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (pressed_ && (mouse->position().toPoint() - pressPos_).manhattanLength() > 2) dragged_ = true;
      return false;
    }
    case QEvent::MouseButtonRelease: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton || !pressed_) return false;
      pressed_ = false;
      // The handle still sees the release, so its own drag state ends.
      if (skipNextRelease_) {
        skipNextRelease_ = false;
      } else if (!dragged_ && GripZone().contains(mouse->position().toPoint())) {
        Toggle();
      }
      return false;
    }
    case QEvent::MouseButtonDblClick: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      // The release that ends a double-click is not a click of its own.
      pressed_ = true;
      skipNextRelease_ = true;
      Toggle();
      return true;
    }
    default:
      return false;
  }
}

QPixmap DefaultGripBitmap() {
  QPixmap pixmap(4, 4);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::NoPen);
  painter.fillRect(QRect(1, 1, 2, 2), QColor(90, 90, 90));
  painter.fillRect(QRect(0, 0, 2, 2), QColor(255, 255, 255, 200));
  painter.fillRect(QRect(1, 1, 2, 2), QColor(100, 100, 100));
  return pixmap;
}
