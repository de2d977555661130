/*
 * Gives a line edit a square "..." tool button inside its right edge. The button is re-placed on
 * every resize, and text margins keep typed text out from under it. A click raises ButtonClicked
 * through the virtual ButtonClick.
 */
#include "widgets/ButtonEd.h"

#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolButton>

TCustomButtonEdit::TCustomButtonEdit(QWidget* parent) : QLineEdit(parent) {
  button_ = new QToolButton(this);
  button_->setObjectName(QStringLiteral("Button"));
  button_->setText(QStringLiteral("..."));
  // NoFocus keeps the keyboard focus and the cursor in the edit when the button is clicked.
  button_->setFocusPolicy(Qt::NoFocus);
  button_->setCursor(Qt::ArrowCursor);
  connect(button_, &QToolButton::clicked, this, [this] { ButtonClick(); });
  PlaceButton();
}

void TCustomButtonEdit::ButtonClick() {
  emit ButtonClicked();
  setFocus();
}

void TCustomButtonEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  PlaceButton();
}

void TCustomButtonEdit::PlaceButton() {
  // Inside the frame: a square as high as the client area.
  QStyleOptionFrame option;
  initStyleOption(&option);
  // Example: a framed edit 24 high with a frame width of 1 gets a 22 x 22 button at x = width - 23
  // and a right text margin of 24.
  const int inset = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this) : 0;
  const int side = std::max(0, height() - 2 * inset);
  button_->setGeometry(width() - side - inset, inset, side, side);
  setTextMargins(0, 0, side + 2, 0);
}
