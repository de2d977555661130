/*
 * Makes the fill column take the viewport width that the other visible columns leave. It refits
 * whenever the viewport is resized and whenever a column is resized by something other than its
 * own fitting. A mouse press or release on the header's viewport tells a user's drag apart from
 * other resizes.
 */
#include "app/forms/DupGridColumns.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>

TDupGridColumns::TDupGridColumns(QTableView* grid, int fillColumn)
    : QObject(grid), grid_(grid), view_(grid->viewport()), fill_(fillColumn) {
  QHeaderView* header = grid->horizontalHeader();
  header->setStretchLastSection(false);
  grid->viewport()->installEventFilter(this);
  header->viewport()->installEventFilter(this);
  connect(header, &QHeaderView::sectionResized, this, &TDupGridColumns::SectionResized);
  connect(header, &QHeaderView::sectionHandleDoubleClicked, this, [this](int column) {
    if (column == fill_) SetFilling(true);
  });
}

void TDupGridColumns::SetFilling(bool on) {
  filling_ = on;
  Fit();
}

void TDupGridColumns::Fit() {
  // fitting_ stops the sectionResized signal that setColumnWidth sends from starting another fit.
  if (!filling_ || fitting_ || grid_->isColumnHidden(fill_)) return;
  const QHeaderView* header = grid_->horizontalHeader();
  int others = 0;
  for (int c = 0; c < header->count(); ++c)
    if (c != fill_ && !header->isSectionHidden(c)) others += header->sectionSize(c);
  // Example: a 1000-pixel viewport with 600 pixels of other columns gives 400; with 800 pixels of
  // other columns it gives MinimumWidth, 280.
  const int width = std::max(MinimumWidth, grid_->viewport()->width() - others);
  if (width == header->sectionSize(fill_)) return;
  fitting_ = true;
  grid_->setColumnWidth(fill_, width);
  fitting_ = false;
}

void TDupGridColumns::SectionResized(int column, int oldWidth, int newWidth) {
  if (fitting_) return;
  // Dragged by the user (not hidden or shown): the fill column keeps this width from now on.
  if (column == fill_ && dragging_ && oldWidth > 0 && newWidth > 0) {
    filling_ = false;
    return;
  }
  Fit();
}

bool TDupGridColumns::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_) {
    if (event->type() == QEvent::Resize) Fit();
  } else if (event->type() == QEvent::MouseButtonPress) {
    dragging_ = true;
  } else if (event->type() == QEvent::MouseButtonRelease) {
    dragging_ = false;
  }
  return false;
}
