#include "widgets/ProgressBarFix.h"

#include <QProgressBar>

void SetPositionNow(QProgressBar* bar, int value) {
  if (!bar || bar->value() == value) return;
  // Some styles animate a growing bar; stepping past the value and back draws it at once,
  // as a decrease is never animated.
  if (value < bar->maximum()) {
    bar->setValue(value + 1);
    bar->setValue(value);
  } else {
    bar->setValue(value);
  }
  if (bar->isVisible()) bar->repaint();
}
