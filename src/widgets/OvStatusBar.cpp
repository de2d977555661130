/*
 * Builds a two-panel status bar by hand: the two labels and the progress bar are plain children
 * outside QStatusBar's own layout, so PlaceChildren alone decides their geometry. It runs at
 * construction, on every resize, when panel 1's width is set and when panel 1's text changes,
 * because the bar's left edge depends on that caption's width. Panel indexes are range-checked in
 * Panel(), and the accessors built on it quietly ignore any other index.
 */
#include "widgets/OvStatusBar.h"

#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>

#include <algorithm>

TOvStatusBar::TOvStatusBar(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("StatusBar"));
  setSizeGripEnabled(false);
  for (int i = 0; i < kPanelCount; ++i) {
    // Children that are not added to the bar's layout stay where we place them.
    auto* panel = new QLabel(this);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    panel->setTextFormat(Qt::PlainText);
    panel->setIndent(4);
    panels_[i] = panel;
  }
  progressBar_ = new QProgressBar(this);
  progressBar_->setObjectName(QStringLiteral("StatusProgressBar"));
  progressBar_->setTextVisible(false);
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  // Gives the children a first geometry from the bar's starting size, before any resize event
  // arrives.
  PlaceChildren();
}

QLabel* TOvStatusBar::Panel(int panel) const {
  // An index outside 0..1 gives nullptr, which the callers turn into empty text, width 0 or no
  // change.
  return panel >= 0 && panel < kPanelCount ? panels_[panel] : nullptr;
}

QString TOvStatusBar::PanelText(int panel) const {
  const QLabel* label = Panel(panel);
  return label ? label->text() : QString();
}

void TOvStatusBar::SetPanelText(int panel, const QString& text) {
  QLabel* label = Panel(panel);
  if (!label) return;
  label->setText(text);
  // Panel 1's caption decides where the progress bar starts, so a new caption needs a new layout.
  if (panel == 1) PlaceChildren();
}

int TOvStatusBar::PanelWidth(int panel) const {
  const QLabel* label = Panel(panel);
  return label ? label->width() : 0;
}

void TOvStatusBar::SetPanelWidth(int panel, int width) {
  // Panel 0's width is always derived from what is left, so a request for it is dropped; a
  // negative width counts as 0.
  if (panel != 1) return;
  panel1Width_ = std::max(0, width);
  PlaceChildren();
}

QSize TOvStatusBar::sizeHint() const {
  QSize size = QStatusBar::sizeHint();
  // The height is at least one line of text plus 10 pixels, so the 1-pixel panel insets and the
  // 3-pixel bar insets still leave room for the text.
  size.setHeight(std::max(size.height(), fontMetrics().height() + 10));
  return size;
}

void TOvStatusBar::resizeEvent(QResizeEvent* event) {
  QStatusBar::resizeEvent(event);
  PlaceChildren();
  // Emitted only after PlaceChildren, so listeners see the new geometry.
  emit Resized();
}

void TOvStatusBar::PlaceChildren() {
  const int height = std::max(0, this->height() - 2);
  // On a bar narrower than panel1Width_, panel 1 takes the whole width and panel 0 gets 0 (at a
  // width of 300, panel 0 is 0 and panel 1 is 300).
  const int panel1 = std::min(panel1Width_, width());
  const int panel0 = std::max(0, width() - panel1);
  panels_[0]->setGeometry(0, 1, panel0, height);
  panels_[1]->setGeometry(panel0, 1, panel1, height);
  // Right of panel 1's caption ("Progress:"), at 55 pixels or further when the font is wider.
  const QLabel* caption = panels_[1];
  const int captionEnd = caption->text().isEmpty()
                             ? 0
                             : caption->indent() + caption->fontMetrics().horizontalAdvance(caption->text()) + 8;
  // For example, at a width of 800, panel 0 is 420 pixels wide; if the caption ends at 62, the bar
  // runs from x 482 and is 380 - 62 - 15 = 303 pixels wide.
  const int offset = std::max(55, captionEnd);
  progressBar_->setGeometry(panel0 + offset, 3, std::max(0, panel1 - offset - 15),
                            std::max(0, this->height() - 6));
}
