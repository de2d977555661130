// The results grid's keys, sorting, column layout and the hand-off of the selected row to
// the preview panel and the preview window.
#include "app/forms/DupGridColumns.h"
#include "app/forms/DupGridModel.h"
#include "app/forms/MainUnit.h"
#include "widgets/QtText.h"
#include "settings/SettingsUnit.h"
#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "platform/Registry.h"
#include "preview/PreviewFormUnit.h"
#include "preview/PreviewImage.h"
#include "preview/PreviewNavigator.h"
#include "widgets/OvStatusBar.h"
#include "widgets/TaskbarProgress.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QShortcut>
#include <QTableView>
#include <QTextEdit>

namespace {

// Settings section for the grid layout: per-column Width, Position and Visible, plus SortedColumn,
// SortDescending and FolderColumnFollowsWindow.
const std::u16string kGridSection = u"Grid";

// The preview window walks the grid's rows through this.
class TMainGridNavigator final : public TPreviewNavigator {
public:
  // Holds a reference to the form, so it is usable only while the form exists. The form keeps it
  // in GridNavigator.
  explicit TMainGridNavigator(TMainForm& form) : form_(form) {}
  int RowCount() const override { return form_.DupGridModel->rowCount(); }
  // -1 means the grid has no current row.
  int SelectedRow() const override {
    const QModelIndex current = form_.DupGrid->currentIndex();
    return current.isValid() ? current.row() : -1;
  }
  void SelectRow(int row) override {
    // Rows out of range are ignored, so stepping past either end has no effect.
    if (row < 0 || row >= RowCount()) return;
    // The current index moves first. The currentRowChanged connection then makes the preview panel
    // follow the row the preview window moved to.
    form_.DupGrid->setCurrentIndex(form_.DupGridModel->index(row, FileNameColumn));
    form_.DupGrid->selectRow(row);
  }
  TDImage* RowRecord(int row) const override { return form_.DupGridModel->File(row); }
  void RowCheckStateChanged(int row) override {
    const QModelIndex first = form_.DupGridModel->index(row, 0);
    // Repaints every column of the row after the preview window changed its check state. It then
    // marks the project modified and updates the check summary, as ToggleCurrentRow does.
    emit form_.DupGridModel->dataChanged(first, form_.DupGridModel->index(row, DupGridColumnCount - 1));
    form_.SetProjectModified(true);
    form_.UpdateCheckSummary();
  }

private:
  TMainForm& form_;
};

// Walks up the parent chain, so a line edit inside a spin box also counts as a text field. A null
// widget gives false.
bool IsTextField(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
      return true;
  return false;
}

// A file is first of its group when it is the front element of its group's list. A null file, a
// null group or an empty group gives false.
bool IsFirstOfGroup(const TDImage* file) {
  return file && file->Group && !file->Group->empty() && file->Group->front() == file;
}

}  // namespace

void TMainForm::SetupGridExtras() {
  // The navigator exists before any path that opens the preview window, and that window receives
  // it through GridNavigator.get().
  GridNavigator = std::make_shared<TMainGridNavigator>(*this);

  // The preview panel in the " Preview " box.
  PreviewImage = new TPreviewImage(PreviewGroupBox);
  PreviewImage->setObjectName(QStringLiteral("PreviewImage"));
  // PreviewPanel itself is not deleted; it stays in the box and is only hidden next.
  delete PreviewGroupBox->layout()->replaceWidget(PreviewPanel, PreviewImage);  // the old item is ours
  PreviewPanel->hide();
  connect(PreviewImage, &TPreviewImage::Clicked, this, [this] { GridOpenPreview(); });
  connect(DupGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { DupGridSelectCell(); });
  connect(DupGrid, &QAbstractItemView::doubleClicked, this, [this] { GridOpenPreview(); });

  // U unchecks the current row's group, unless the user types into a text field.
  auto* u = new QShortcut(QKeySequence(Qt::Key_U), this);
  // A window-wide shortcut would also fire while typing, which is why the text-field test runs
  // before each use.
  u->setContext(Qt::WindowShortcut);
  connect(u, &QShortcut::activated, this, [this] {
    if (!IsTextField(QApplication::focusWidget())) UncheckCurrentGroup();
  });

  // Sorting by a header click: our own, so that groups can stay together.
  QHeaderView* header = DupGrid->horizontalHeader();
  header->setSectionsClickable(true);
  header->setSectionsMovable(true);
  // The sort indicator stays hidden until a header click or a saved sort turns it on.
  header->setSortIndicatorShown(false);
  connect(header, &QHeaderView::sectionClicked, this, &TMainForm::DupGridSortClick);
  connect(DupGridModel, &QAbstractItemModel::modelReset, this, [this] {
    // The rows are new: a file shown before may be gone or belong to another result.
    ClearPreview();
    // After a refill, rows are sorted again by the remembered column only when groups need not
    // keep their order and that column lies past the check column. With one row or none there is
    // nothing to sort. Under PreserveGroupOrder the order comes from DFinder->SortGroups instead.
    if (Settings && !Settings->PreserveGroupOrder && SortColumn > CheckBoxColumn && DupGridModel->rowCount() > 1)
      DupGridModel->SortRows(SortColumn, SortDescending);
  });
  // Saved widths and positions are applied before TDupGridColumns is made and visibility is
  // fitted.
  LoadGridLayout();
  // Owned by the grid, found there again by the column commands below.
  auto* columns = new TDupGridColumns(DupGrid, FolderColumn);
  // Defaults to true when the setting is missing.
  columns->SetFilling(ReadBoolSetting(kGridSection, u"FolderColumnFollowsWindow", true));
  ApplyColumnVisibility();
}

// --- preview -----------------------------------------------------------------------------------

void TMainForm::ClearPreview() {
  // PreviewImage is null until SetupGridExtras has created it.
  if (PreviewImage) PreviewImage->ClearPreview();
}

void TMainForm::DupGridSelectCell() {
  const int row = CurrentRow();
  if (row < 0 || !PreviewImage) return;
  // With no current row the function returns early, so the panel keeps showing the last file.
  PreviewImage->ShowFile(DupGridModel->File(row), DupGrid);
}

void TMainForm::GridOpenPreview() {
  const int row = CurrentRow();
  if (row < 0) return;
  // The panel lets go of its file before the modal preview window opens on the same row.
  if (PreviewImage) PreviewImage->ReleaseFile();
  TPreviewForm form(GridNavigator.get(), this);
  form.CurrentRecord = DupGridModel->File(row);
  form.CurrentRow = row;
  form.Execute();
}

// --- keys --------------------------------------------------------------------------------------

void TMainForm::ToggleCurrentRow() {
  const int row = CurrentRow();
  if (row < 0) return;
  TDImage* file = DupGridModel->File(row);
  // Any checked state, automatic or user-set, becomes unchecked, and an unchecked row becomes
  // user-checked.
  file->CheckState = file->CheckState != csUnchecked ? csUnchecked : csUserChecked;
  emit DupGridModel->dataChanged(DupGridModel->index(row, 0), DupGridModel->index(row, DupGridColumnCount - 1));
  SetProjectModified(true);
  UpdateCheckSummary();
}

// Moves to the top row of the next or previous group. It first steps out of the current group's
// adjacent rows, then goes on until IsFirstOfGroup holds or the grid's end is reached. For
// example, with group A in rows 0 to 2 and group B in rows 3 and 4, and each group's front file in
// its top row, going backward from row 4 passes to row 2 and then stops at row 0.
void TMainForm::GoToGroup(int direction) {
  const int r = CurrentRow();
  const int last = DupGridModel->rowCount() - 1;
  // Both a current row and a selection are required.
  if (r < 0 || SelectedRows().empty()) return;
  int row = r;
  if (direction < 0) {
    if (r <= 0) return;
    const TDGroup* group = DupGridModel->File(r)->Group;
    while (row > 0 && DupGridModel->File(row)->Group == group) --row;
    while (row > 0 && !IsFirstOfGroup(DupGridModel->File(row))) --row;
  } else {
    // On the last row there is no next group, so nothing moves.
    if (r >= last) return;
    const TDGroup* group = DupGridModel->File(r)->Group;
    while (row < last && DupGridModel->File(row)->Group == group) ++row;
    while (row < last && !IsFirstOfGroup(DupGridModel->File(row))) ++row;
  }
  DupGrid->setCurrentIndex(DupGridModel->index(row, FileNameColumn));
  DupGrid->selectRow(row);
}

void TMainForm::UncheckCurrentGroup() {
  const int r = CurrentRow();
  if (r < 0) return;
  const TDGroup* group = DupGridModel->File(r)->Group;
  // Spreads from the current row over neighbouring rows with the same group pointer. Rows of that
  // group separated by other rows are not reached.
  int first = r, last = r;
  while (first > 0 && DupGridModel->File(first - 1)->Group == group) --first;
  while (last + 1 < DupGridModel->rowCount() && DupGridModel->File(last + 1)->Group == group) ++last;
  for (int row = first; row <= last; ++row) DupGridModel->File(row)->CheckState = csUnchecked;
  emit DupGridModel->dataChanged(DupGridModel->index(first, 0), DupGridModel->index(last, DupGridColumnCount - 1));
  UpdateCheckSummary();
}

bool TMainForm::GridKey(QKeyEvent* event) {
  // The keypad modifier is ignored so the keypad's Enter works like Return. Any other modifier
  // leaves the key to the grid.
  const auto mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::NoModifier) return false;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: GridOpenPreview(); return true;
    case Qt::Key_Space: ToggleCurrentRow(); return true;
    case Qt::Key_Left:
    case Qt::Key_B: GoToGroup(-1); return true;
    case Qt::Key_Right:
    case Qt::Key_F: GoToGroup(+1); return true;
    // Returning false leaves the key to the grid's default handling.
    default: return false;
  }
}

// --- sorting -----------------------------------------------------------------------------------

void TMainForm::DupGridSortClick(int column) {
  // Clicks on the check column, or on anything before or beyond the grid's columns, do nothing.
  if (column <= CheckBoxColumn || column >= DupGridColumnCount) return;
  // Clicking the same column again flips the direction, and a new column starts ascending. For
  // example, two clicks on column 3 give ascending, then descending.
  SortDescending = column == SortColumn ? !SortDescending : false;
  SortColumn = column;
  DupGridModel->SortedColumn = column;
  DupGrid->horizontalHeader()->setSortIndicatorShown(true);
  DupGrid->horizontalHeader()->setSortIndicator(column, SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
  // When preserving group order, DupGridAfterSort sorts the groups and refills the grid; otherwise
  // the model reorders its rows directly.
  if (Settings->PreserveGroupOrder)
    DupGridAfterSort(column, SortDescending);
  else
    DupGridModel->SortRows(column, SortDescending);
  DupGrid->viewport()->update();
}

void TMainForm::DupGridAfterSort(int column, bool descending) {
  // Works only for columns 1 to 9 and only while group order is preserved.
  if (column < 1 || column > 9 || !Settings->PreserveGroupOrder) return;
  StatusProgressBar->setRange(0, 0);
  StatusPanel0->setText(QStringLiteral("Preparing results..."));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The current file is saved before the refill so it can be found again in its new row.
  const TDImage* current = DupGridModel->File(CurrentRow());
  DFinder->SortGroups(column, descending);
  // When Phase is 3, the groups are sorted but the grid is neither refilled nor reselected.
  if (DFinder->Phase.load() != 3) {
    AutoCheckAndRefill(nullptr);
    // The current file stays current in its new place.
    for (int row = 0; current && row < DupGridModel->rowCount(); ++row)
      if (DupGridModel->File(row) == current) {
        DupGrid->setCurrentIndex(DupGridModel->index(row, FileNameColumn));
        DupGrid->selectRow(row);
        break;
      }
  }
  // Ends the busy state: the cursor, the status text and the progress bar go back to a 0 to 100
  // range at 0.
  QApplication::restoreOverrideCursor();
  StatusPanel0->clear();
  StatusProgressBar->setRange(0, 100);
  StatusProgressBar->setValue(0);
}

void TMainForm::ReapplyGridSort() {
  if (SortColumn < 0) return;
  // The check column is never a sort key, so it becomes the file name column.
  if (SortColumn == CheckBoxColumn) SortColumn = FileNameColumn;
  DupGridModel->SortedColumn = SortColumn;
  // Without preserving, the rows are sorted freely after every refill (see SetupGridExtras).
  if (Settings->PreserveGroupOrder) DFinder->SortGroups(SortColumn, SortDescending);
}

// --- columns -----------------------------------------------------------------------------------

void TMainForm::ApplyColumnVisibility() {
  // Bits 1 .. 8 of "Columns" are the grid columns after the check column.
  for (int c = 1; c < DupGridColumnCount && c <= 8; ++c)
    DupGrid->setColumnHidden(c, !((Settings->Columns >> c) & 1));
  // Refits widths through the TDupGridColumns object that is a child of the grid, if one exists.
  if (auto* columns = DupGrid->findChild<TDupGridColumns*>()) columns->Fit();
}

void TMainForm::LoadGridLayout() {
  QHeaderView* header = DupGrid->horizontalHeader();
  for (int c = 0; c < DupGridColumnCount; ++c) {
    const std::u16string n = u"Column" + U16(QString::number(c));
    const int width = ReadIntSetting(kGridSection, n + u"Width", -1);
    // A width of 8 or less, including the -1 for a missing key, leaves the column's current width.
    if (width > 8) DupGrid->setColumnWidth(c, width);
  }
  // Positions: visual index of every column, applied in order of the target position.
  for (int position = 0; position < DupGridColumnCount; ++position)
    for (int c = 0; c < DupGridColumnCount; ++c)
      if (ReadIntSetting(kGridSection, u"Column" + U16(QString::number(c)) + u"Position", c) == position)
        header->moveSection(header->visualIndex(c), position);
  const int sorted = ReadIntSetting(kGridSection, u"SortedColumn", -1);
  // A missing value (-1) or the check column (0) restores no sort.
  if (sorted > 0 && sorted < DupGridColumnCount) {
    SortColumn = sorted;
    SortDescending = ReadBoolSetting(kGridSection, u"SortDescending", false);
    DupGridModel->SortedColumn = sorted;
    header->setSortIndicatorShown(true);
    header->setSortIndicator(sorted, SortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
}

void TMainForm::SaveGridLayout() {
  QHeaderView* header = DupGrid->horizontalHeader();
  for (int c = 0; c < DupGridColumnCount; ++c) {
    const std::u16string n = u"Column" + U16(QString::number(c));
    // Widths of hidden columns are not written, so the width they had when last visible stays in
    // the settings.
    if (!DupGrid->isColumnHidden(c)) WriteIntSetting(kGridSection, n + u"Width", DupGrid->columnWidth(c));
    WriteIntSetting(kGridSection, n + u"Position", header->visualIndex(c));
    // Visibility is written here, but LoadGridLayout does not read it back; ApplyColumnVisibility
    // takes visibility from Settings->Columns.
    WriteBoolSetting(kGridSection, n + u"Visible", !DupGrid->isColumnHidden(c));
  }
  if (const auto* columns = DupGrid->findChild<TDupGridColumns*>())
    WriteBoolSetting(kGridSection, u"FolderColumnFollowsWindow", columns->Filling());
  // SortColumn is saved as -1 when nothing was ever sorted, and LoadGridLayout then restores no
  // sort.
  WriteIntSetting(kGridSection, u"SortedColumn", SortColumn);
  WriteBoolSetting(kGridSection, u"SortDescending", SortDescending);
}
