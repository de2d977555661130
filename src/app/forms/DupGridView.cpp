/*
 * Presents the finder's groups of file records in a table, using TDupGridModel for the data and
 * TDupGridDelegate for painting, and runs the commands that act on those records. The model holds
 * only pointers into finder_, so each command that removes records from the finder refills the
 * model before the view paints again. Commands that change many check states run under a TUpdate,
 * which stops the model's change reports, and then emit ResultModified and CheckTotalsChanged.
 * Sorting either reorders rows freely in the model or sorts the finder's groups and refills the
 * rows. Column widths, positions and the sort are read from and written to the "Grid" settings
 * section.
 */
#include "app/forms/DupGridView.h"

#include "app/forms/DupGridColumns.h"
#include "app/forms/DupGridModel.h"
#include "checking/AutoCheck.h"
#include "checking/ExcludeUnit.h"
#include "checking/QuickCheckUnit.h"
#include "checking/forms/QuickCheckForm.h"
#include "checking/forms/RenameFileForm.h"
#include "checking/forms/ShellCommands.h"
#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "platform/FileHelpers.h"
#include "platform/Registry.h"
#include "platform/TextCompare.h"
#include "preview/PreviewFormUnit.h"
#include "preview/PreviewImage.h"
#include "preview/PreviewNavigator.h"
#include "settings/SettingsUnit.h"
#include "widgets/ModalSeam.h"
#include "widgets/MsgBoxes.h"
#include "widgets/QtText.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

#include <algorithm>
#include <unordered_set>

namespace {

// Settings section for the grid's column widths, positions, visibility, folder-column filling and
// sort.
const std::u16string kGridSection = u"Grid";

// Opening text of the confirmation shown when the selection holds user-checked rows; each caller
// appends its own question.
const QString kManualWarning = QStringLiteral(
    "You have checked some files manually.\r\nThis operation may uncheck some of them.\r\n\r\n");

// Walks from the widget up through its parents, so a widget inside an editor (such as a spin box's
// inner line edit) also counts; a null widget gives false.
bool IsTextField(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
        qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
      return true;
  return false;
}

// True only for a record whose group is non-empty and starts with that record; a null record or
// one without a group gives false. GoToGroup lands on such rows, which mark the group's first file
// in group order even after rows were sorted freely.
bool IsFirstOfGroup(const TDImage* file) {
  return file && file->Group && !file->Group->empty() && file->Group->front() == file;
}

// Takes the record out of its group and out of the finder's list (freeing it).
void RemoveRecord(TDFinder& finder, TDImage* file) {
  // The record leaves its group and its Group pointer is cleared before the finder call; a record
  // missing from its group's list is still detached.
  if (TDGroup* group = file->Group) {
    auto it = std::find(group->begin(), group->end(), file);
    if (it != group->end()) group->erase(it);
    file->Group = nullptr;
  }
  finder.RemoveFile(file);
}

// The object name lets Command() find the action. An action with a key is also added to the grid
// with WidgetWithChildrenShortcut, so its shortcut works while the grid or one of its children has
// the focus, even with the menu closed.
QAction* AddItem(QMenu* menu, QWidget* shortcutScope, const QString& caption, const QKeySequence& key,
                 const char* name) {
  auto* action = menu->addAction(caption);
  action->setObjectName(QString::fromLatin1(name));
  if (!key.isEmpty()) {
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    shortcutScope->addAction(action);
  }
  return action;
}

// The preview window walks the grid's rows through this.
class TGridNavigator final : public TPreviewNavigator {
public:
  explicit TGridNavigator(TDupGridView& view) : view_(view) {}
  int RowCount() const override { return view_.Model()->rowCount(); }
  // -1 when the grid has no current index.
  int SelectedRow() const override {
    const QModelIndex current = view_.currentIndex();
    return current.isValid() ? current.row() : -1;
  }
  // Rows outside 0..RowCount()-1 are ignored; otherwise the row becomes current on the file-name
  // column and is selected as a whole.
  void SelectRow(int row) override {
    if (row < 0 || row >= RowCount()) return;
    view_.setCurrentIndex(view_.Model()->index(row, FileNameColumn));
    view_.selectRow(row);
  }
  TDImage* RowRecord(int row) const override { return view_.Model()->File(row); }
  // The preview changed the record's check state itself, so the whole row is repainted by a
  // dataChanged over all its columns, then the result and the totals are reported as changed.
  void RowCheckStateChanged(int row) override {
    TDupGridModel* model = view_.Model();
    emit model->dataChanged(model->index(row, 0), model->index(row, DupGridColumnCount - 1));
    emit view_.ResultModified();
    emit view_.CheckTotalsChanged();
  }

private:
  TDupGridView& view_;
};

// The quick check dialog acts on the grid through this.
class TGridQuickCheckHost final : public TQuickCheckHost {
public:
  TGridQuickCheckHost(TDupGridView& view, TDFinder& finder) : view_(view), finder_(finder) {}

  void QuickCheckAll() override { view_.CheckAll(); }

  // ResultModified only when the finder-level call reports at least one change, but the cells are
  // redrawn and the totals reported in every case.
  void QuickCheckAllExceptFirst() override {
    if (CheckAllExceptFirstInGroup(finder_) > 0) emit view_.ResultModified();
    view_.Model()->RowsChanged();
    emit view_.CheckTotalsChanged();
  }

  void QuickUncheckAll(QWidget* owner) override { view_.UncheckAll(owner); }

  // The states are changed in the finder's records, not by row, so every cell is produced again;
  // ResultModified only when count.Changed is positive.
  TQuickCheckCount QuickSetState(const TQuickCheckCriteria& criteria, std::uint8_t state) override {
    const TQuickCheckCount count = SetQuickCheckState(finder_, criteria, state);
    view_.Model()->RowsChanged();
    emit view_.CheckTotalsChanged();
    if (count.Changed > 0) emit view_.ResultModified();
    return count;
  }

  // Builds one selection of whole matching rows and applies it with ClearAndSelect, which replaces
  // the old selection; with no match the selection is cleared and 0 is returned.
  std::int64_t QuickSelect(const TQuickCheckCriteria& criteria) override {
    QItemSelection selection;
    std::int64_t matched = 0;
    TDupGridModel* model = view_.Model();
    for (int row = 0; row < model->rowCount(); ++row) {
      if (!MatchesQuickCheck(*model->File(row), criteria)) continue;
      selection.select(model->index(row, 0), model->index(row, DupGridColumnCount - 1));
      ++matched;
    }
    view_.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    return matched;
  }

private:
  TDupGridView& view_;
  TDFinder& finder_;
};

}  // namespace

// Detaches the model's change report, shows the hourglass and, with disableWindow, disables
// the window for the lifetime of the object; everything comes back also when a command fails.
class TDupGridView::TUpdate {
public:
  // The previous ReportChanges value is saved, so a nested TUpdate restores that value rather than
  // true.
  TUpdate(TDupGridView& view, bool disableWindow)
      : view_(view), report_(view.model_->ReportChanges), disabled_(disableWindow) {
    view_.model_->ReportChanges = false;
    if (disabled_) view_.window()->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  // Each TUpdate pushes one override cursor and pops exactly one, so nested uses leave the cursor
  // stack balanced.
  ~TUpdate() {
    view_.model_->ReportChanges = report_;
    if (disabled_) view_.window()->setEnabled(true);
    QApplication::restoreOverrideCursor();
  }
  TUpdate(const TUpdate&) = delete;
  TUpdate& operator=(const TUpdate&) = delete;

private:
  TDupGridView& view_;
  bool report_;
  bool disabled_;
};

// --- construction ------------------------------------------------------------------------------

TDupGridView::TDupGridView(TSettings& settings, TDFinder& finder, QWidget* parent)
    : QTableView(parent)
    , settings_(settings)
    , finder_(finder)
    , model_(new TDupGridModel(this))
    , delegate_(new TDupGridDelegate(this)) {
  setObjectName(QStringLiteral("DupGrid"));
  setModel(model_);
  setItemDelegate(delegate_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  verticalHeader()->hide();
  // 20 pixels at 96 dpi scaled to the screen; at 144 dpi a row is qRound(20 * 144 / 96.0) = 30
  // pixels.
  const int rowHeight = qRound(20 * logicalDpiY() / 96.0);
  verticalHeader()->setDefaultSectionSize(rowHeight);
  // Fixed rows: the user cannot resize them, and every row has the same height.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setHighlightSections(false);
  setWordWrap(false);
  // Default widths come first; LoadLayout then overrides only widths that were saved.
  SetDupGridDefaultWidths(this);
  // The selection keeps its colour when the grid loses the focus.
  QPalette colours = palette();
  // The Inactive highlight colours are copied from the Active group.
  colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Active, QPalette::Highlight));
  colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   colours.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(colours);
  // The model emits CheckChanged when the user ticks a check cell while ReportChanges is true; the
  // whole viewport is repainted and the result and totals reported as changed.
  connect(model_, &TDupGridModel::CheckChanged, this, [this] {
    viewport()->update();
    emit ResultModified();
    emit CheckTotalsChanged();
  });
  // LowBound becomes the similarity setting plus one while that is below 100: a setting of 90
  // gives 91; a setting of 99 keeps the default 96.
  if (settings_.Similarity + 1 < 100) delegate_->LowBound = static_cast<int>(settings_.Similarity) + 1;
  model_->ShowUserCheckedColor = settings_.ShowUserCheckedColor;
  model_->ShowUserCheckedBold = settings_.ShowUserCheckedBold;

  // Both hold a reference to this view and are owned by it through these shared pointers.
  navigator_ = std::make_shared<TGridNavigator>(*this);
  quickCheckHost_ = std::make_shared<TGridQuickCheckHost>(*this, finder_);
  // After setModel, which creates the selection model that CreateCommands connects to.
  CreateCommands();

  // Only a change of row refreshes the preview; moving between columns of one row does not.
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { ShowCurrentInPreview(); });
  connect(this, &QAbstractItemView::doubleClicked, this, [this] { OpenPreviewWindow(); });

  // U unchecks the current row's group, unless the user types into a text field.
  auto* u = new QShortcut(QKeySequence(Qt::Key_U), this);
  // A window-wide shortcut also fires while a text field has the focus, so the handler tests the
  // focus widget itself.
  u->setContext(Qt::WindowShortcut);
  connect(u, &QShortcut::activated, this, [this] {
    if (!IsTextField(QApplication::focusWidget())) UncheckCurrentGroup();
  });

  // Sorting by a header click: our own, so that groups can stay together.
  QHeaderView* header = horizontalHeader();
  // Sections can be clicked and moved; the sort indicator stays hidden until a sort is chosen.
  header->setSectionsClickable(true);
  header->setSectionsMovable(true);
  header->setSortIndicatorShown(false);
  // A header click goes to SortByColumn, which decides between free row sorting and group sorting.
  connect(header, &QHeaderView::sectionClicked, this, &TDupGridView::SortByColumn);
  // Connected before LoadLayout so that a sort read from the settings applies to the first refill.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    // The rows are new: a file shown before may be gone or belong to another result.
    ClearPreview();
    // A free sort is applied again after each refill, only with more than one row, groups not kept
    // in order and a sort column after the check column; with PreserveGroupOrder the order comes
    // from the finder's groups instead.
    if (model_->rowCount() > 1 && !settings_.PreserveGroupOrder && sortColumn_ > CheckBoxColumn)
      model_->SortRows(sortColumn_, sortDescending_);
  });
  LoadLayout();
  // Owned by the grid, found there again by the column commands below.
  auto* columns = new TDupGridColumns(this, FolderColumn);
  // The folder column follows the window's width unless the setting says false.
  columns->SetFilling(ReadBoolSetting(kGridSection, u"FolderColumnFollowsWindow", true));
  // After the columns object exists, so that ApplyColumnVisibility can find it and fit the
  // columns.
  ApplyColumnVisibility();
}

TDupGridView::~TDupGridView() = default;

void TDupGridView::CreateCommands() {
  // The menu is a child of the grid; its actions are children of the menus, where Command() finds
  // them.
  popupMenu_ = new QMenu(this);
  popupMenu_->setObjectName(QStringLiteral("DupGridPopupMenu"));
  QMenu* m = popupMenu_;
  // Drawn bold as the default item: Enter and a double click do the same.
  QAction* view = AddItem(m, this, QStringLiteral("View"), {}, "OpenMenu");
  QFont bold = view->font();
  bold.setBold(true);
  view->setFont(bold);
  QAction* open = AddItem(m, this, QStringLiteral("Open with Associated Program"), {}, "OpenShellMenu");
  m->addSeparator();
  QAction* rename = AddItem(m, this, QStringLiteral("Rename..."), QKeySequence(Qt::Key_F2), "RenameFileMenu");
  QAction* remove = AddItem(m, this, QStringLiteral("Remove from List..."), QKeySequence(Qt::Key_Delete),
                            "RemoveFromListMenu");
  QAction* removeGroup = AddItem(m, this, QStringLiteral("Remove Group from List..."), {}, "RemoveGroupMenu");
  QAction* trash = AddItem(m, this, QStringLiteral("Move to Trash..."), QKeySequence(Qt::SHIFT | Qt::Key_Delete),
                           "DeleteImageMenu");
  m->addSeparator();
  QAction* locate = AddItem(m, this, QStringLiteral("Locate in File Manager"), {}, "ExploreFolderMenu");
  m->addSeparator();
  // The submenu's actions are not in popupMenu_->actions(), which is why UpdateCommands walks both
  // menus.
  checkMenu_ = m->addMenu(QStringLiteral("Check"));
  checkMenu_->setObjectName(QStringLiteral("CheckMenu"));
  QAction* exceptExcluded = AddItem(checkMenu_, this, QStringLiteral("All Except Excluded"),
                                    QKeySequence(Qt::CTRL | Qt::Key_E), "CheckAllExceptExcluded");
  QAction* selected = AddItem(checkMenu_, this, QStringLiteral("Selected"), QKeySequence(Qt::CTRL | Qt::Key_K),
                              "CheckSelectedMenu");
  QAction* inFolder = AddItem(checkMenu_, this, QStringLiteral("All in This Folder"), {}, "CheckAllInCurrentFolder");
  QAction* inSubfolders = AddItem(checkMenu_, this, QStringLiteral("All in This Folder and Subfolders"), {},
                                  "CheckAllInCurrentFolderAndSubfolders");
  QAction* invert = AddItem(m, this, QStringLiteral("Invert Selected"), QKeySequence(Qt::CTRL | Qt::Key_I),
                            "MenuInvertSelected");
  QAction* uncheck = AddItem(m, this, QStringLiteral("Uncheck Selected"), QKeySequence(Qt::CTRL | Qt::Key_U),
                             "UncheckSelectedMenu");
  m->addSeparator();
  QAction* properties = AddItem(m, this, QStringLiteral("Properties"), QKeySequence(Qt::ALT | Qt::Key_Return),
                                "PropertiesPopupMenu");

  connect(view, &QAction::triggered, this, [this] { OpenPreviewWindow(); });
  connect(open, &QAction::triggered, this, &TDupGridView::OpenCurrentWithAssociatedProgram);
  connect(rename, &QAction::triggered, this, &TDupGridView::RenameCurrentFile);
  connect(remove, &QAction::triggered, this, &TDupGridView::RemoveSelectedFromList);
  connect(removeGroup, &QAction::triggered, this, &TDupGridView::RemoveSelectedGroups);
  connect(trash, &QAction::triggered, this, &TDupGridView::MoveSelectedToTrash);
  connect(locate, &QAction::triggered, this, &TDupGridView::LocateCurrentInFileManager);
  connect(exceptExcluded, &QAction::triggered, this, &TDupGridView::CheckAllExceptExcluded);
  connect(selected, &QAction::triggered, this, &TDupGridView::CheckSelected);
  connect(inFolder, &QAction::triggered, this, [this] { CheckAllInCurrentFolder(false); });
  connect(inSubfolders, &QAction::triggered, this, [this] { CheckAllInCurrentFolder(true); });
  connect(invert, &QAction::triggered, this, &TDupGridView::InvertSelected);
  connect(uncheck, &QAction::triggered, this, &TDupGridView::UncheckSelected);
  connect(properties, &QAction::triggered, this, &TDupGridView::ShowCurrentProperties);

  // The request signal carries a viewport position; the commands are brought up to date before the
  // menu opens.
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    UpdateCommands();
    popupMenu_->popup(viewport()->mapToGlobal(pos));
  });
  // The shortcuts act only when the grid has a current row, as the menu's items do.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateCommands(); });
  // A reset drops the current index, so the commands are disabled until a row becomes current
  // again.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] { UpdateCommands(); });
  // The grid starts empty, so all commands start disabled.
  UpdateCommands();
}

// findChild searches recursively, so actions of the Check submenu are found too; an unknown name
// gives null.
QAction* TDupGridView::Command(const QString& name) const { return popupMenu_->findChild<QAction*>(name); }

// Every action is enabled only while a row with a record is current; disabled actions also do not
// answer their shortcuts.
void TDupGridView::UpdateCommands() {
  const bool enabled = CurrentRow() >= 0;
  for (QAction* action : popupMenu_->actions()) action->setEnabled(enabled);
  for (QAction* action : checkMenu_->actions()) action->setEnabled(enabled);
}

// --- the result --------------------------------------------------------------------------------

void TDupGridView::Refill() {
  // Single-file groups are pruned according to the setting before the rows are built.
  PruneSingleFileGroups(finder_, settings_.RemoveSingleFileGroups);
  // Number of decimal digits of the larger of the two counts: for 1234 files, "1234" gives 4
  // digits.
  delegate_->NumberDigits = static_cast<int>(
      QString::number(std::max<qint64>(finder_.FileCount.load(), finder_.GroupedFileCount())).size());
  // The model's reset then clears the preview, applies a free sort again and updates the commands.
  model_->Refill(finder_.GroupList);
}

void TDupGridView::Clear() { model_->Clear(); }

// With no sort chosen nothing changes; the check column cannot be sorted, so it is replaced by the
// file-name column.
void TDupGridView::ReapplySort() {
  if (sortColumn_ < 0) return;
  if (sortColumn_ == CheckBoxColumn) sortColumn_ = FileNameColumn;
  model_->SortedColumn = sortColumn_;
  // Without preserving, the rows are sorted freely after every refill (see the constructor).
  if (settings_.PreserveGroupOrder) finder_.SortGroups(sortColumn_, sortDescending_);
}

// No reset is needed: the model reads the flags each time a cell is produced, so a repaint shows
// the change.
void TDupGridView::ApplyDisplaySettings() {
  model_->ShowUserCheckedColor = settings_.ShowUserCheckedColor;
  model_->ShowUserCheckedBold = settings_.ShowUserCheckedBold;
  ApplyColumnVisibility();
  viewport()->update();
}

// --- preview -----------------------------------------------------------------------------------

void TDupGridView::SetPreviewPanel(TPreviewImage* preview) {
  // A null panel is allowed, and then the preview calls do nothing.
  preview_ = preview;
  if (!preview_) return;
  connect(preview_, &TPreviewImage::Clicked, this, [this] { OpenPreviewWindow(); });
  connect(preview_, &TPreviewImage::GroupPictureClicked, this, &TDupGridView::SelectGroupPicture);
}

// Shows or hides the resolution column and decides between the group preview and the single-file
// preview.
void TDupGridView::SetPictureResult(bool pictures) {
  pictures_ = pictures;
  ApplyColumnVisibility();
  ShowCurrentInPreview();
}

void TDupGridView::ClearPreview() {
  if (preview_) preview_->ClearPreview();
}

// Without a current row or a panel the preview stays as it was.
void TDupGridView::ShowCurrentInPreview() {
  const int row = CurrentRow();
  if (row < 0 || !preview_) return;
  const TDImage* file = model_->File(row);
  if (pictures_ && file && file->Group) {
    ShowGroupInPreview(*file);
    return;
  }
  preview_->ShowFile(file, this);
}

// Pictures: the group of the current row side by side, each with its size and name.
void TDupGridView::ShowGroupInPreview(const TDImage& current) {
  // Pictures and captions are built in group order; index is the current file's position in that
  // order, -1 if it is not found.
  std::vector<TGroupPicture> pictures;
  int index = -1;
  for (const TDImage* record : *current.Group) {
    if (record == &current) index = static_cast<int>(pictures.size());
    QString caption = ResolutionText(*record);
    // The separator goes in only when the record has a resolution, so the caption then starts with
    // the size.
    if (!caption.isEmpty()) caption += QStringLiteral(" · ");
    caption += QString::fromStdString(FormatByteSize(record->Size)) + QLatin1Char('\n') + QCopy(record->FileName);
    pictures.push_back({record->GetFullName(), caption});
  }
  preview_->ShowGroup(std::move(pictures), index, &current);
}

// index counts in group order; the row is found by a linear search of the rows, and nothing
// happens when it is out of range or the record is not shown.
void TDupGridView::SelectGroupPicture(int index) {
  const TDImage* file = CurrentRow() >= 0 ? model_->File(CurrentRow()) : nullptr;
  if (!file || !file->Group || index < 0 || index >= static_cast<int>(file->Group->size())) return;
  const TDImage* wanted = (*file->Group)[static_cast<std::size_t>(index)];
  for (int row = 0; row < model_->rowCount(); ++row)
    if (model_->File(row) == wanted) {
      setCurrentIndex(model_->index(row, FileNameColumn));
      return;
    }
}

void TDupGridView::OpenPreviewWindow() {
  const int row = CurrentRow();
  if (row < 0) return;
  // The panel gives up the file it shows before the modal window opens on the same row.
  if (preview_) preview_->ReleaseFile();
  TPreviewForm form(navigator_.get(), settings_.PreviewOfficeFiles, window());
  form.CurrentRecord = model_->File(row);
  form.CurrentRow = row;
  form.Execute();
}

// --- rows --------------------------------------------------------------------------------------

std::vector<int> TDupGridView::SelectedRows() const {
  // Empty when there is no selection model.
  std::vector<int> rows;
  if (!selectionModel()) return rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  // Ascending order, which RemoveSelectedRows reverses to work from the last row up.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// -1 also when the current index points at a row without a record.
int TDupGridView::CurrentRow() const {
  const QModelIndex current = currentIndex();
  return current.isValid() && model_->File(current.row()) ? current.row() : -1;
}

void TDupGridView::SelectRowNear(int row) {
  const int count = model_->rowCount();
  if (count == 0) return;
  // A row past the end falls back to the last row: with 5 rows left and a former current row 7,
  // row 4 becomes current.
  if (row < 0 || row >= count) row = count - 1;
  setCurrentIndex(model_->index(row, FileNameColumn));
  selectRow(row);
}

// Only the selected rows are searched.
bool TDupGridView::SelectionHasUserChecked() const {
  for (int row : SelectedRows())
    if (TDImage* file = model_->File(row); file && file->CheckState == csUserChecked) return true;
  return false;
}

// Rows without a record and records already in the state are skipped; returns whether any record
// changed, and emits nothing.
bool TDupGridView::SetRowStates(const std::vector<int>& rows, std::uint8_t state) {
  bool changed = false;
  for (int row : rows) {
    TDImage* file = model_->File(row);
    if (!file || file->CheckState == state) continue;
    file->CheckState = state;
    changed = true;
  }
  return changed;
}

void TDupGridView::RefreshCheckCells() {
  model_->RowsChanged();
  emit CheckTotalsChanged();
}

// --- keys --------------------------------------------------------------------------------------

void TDupGridView::keyPressEvent(QKeyEvent* event) {
  // Keys GridKey does not take get the table's own handling.
  if (!GridKey(event)) QTableView::keyPressEvent(event);
}

bool TDupGridView::GridKey(QKeyEvent* event) {
  // The keypad flag is ignored so the keypad's Enter counts as Enter; any other modifier leaves
  // the key to the table and to the actions' shortcuts.
  const auto mods = event->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::NoModifier) return false;
  switch (event->key()) {
    case Qt::Key_Return:
    // Left, Right, B and F move between groups, so the arrow keys do not move between cells.
    case Qt::Key_Enter: OpenPreviewWindow(); return true;
    case Qt::Key_Space: ToggleCurrentRow(); return true;
    case Qt::Key_Left:
    case Qt::Key_B: GoToGroup(-1); return true;
    case Qt::Key_Right:
    case Qt::Key_F: GoToGroup(+1); return true;
    default: return false;
  }
}

// Space on the current row: unchecked when checked, else checked by the user.
void TDupGridView::ToggleCurrentRow() {
  const int row = CurrentRow();
  if (row < 0) return;
  TDImage* file = model_->File(row);
  // Both auto-checked and user-checked records become unchecked.
  file->CheckState = file->CheckState != csUnchecked ? csUnchecked : csUserChecked;
  emit model_->dataChanged(model_->index(row, 0), model_->index(row, DupGridColumnCount - 1));
  emit ResultModified();
  emit CheckTotalsChanged();
}

// Moves the current row to the first row of the next (+1) or previous (-1) group.
void TDupGridView::GoToGroup(int direction) {
  // Trace, rows A A B B B: from row 1 forward the walk leaves group A at row 2, which is B's
  // first, so row 2 becomes current; from row 3 backward it leaves B at row 1 and walks on to row
  // 0, A's first. The walks stop at row 0 and at the last row whatever they find.
  const int r = CurrentRow();
  const int last = model_->rowCount() - 1;
  if (r < 0 || SelectedRows().empty()) return;
  int row = r;
  if (direction < 0) {
    if (r <= 0) return;
    const TDGroup* group = model_->File(r)->Group;
    while (row > 0 && model_->File(row)->Group == group) --row;
    while (row > 0 && !IsFirstOfGroup(model_->File(row))) --row;
  } else {
    if (r >= last) return;
    const TDGroup* group = model_->File(r)->Group;
    while (row < last && model_->File(row)->Group == group) ++row;
    while (row < last && !IsFirstOfGroup(model_->File(row))) ++row;
  }
  // Current and selected together, as SelectRow does.
  setCurrentIndex(model_->index(row, FileNameColumn));
  selectRow(row);
}

// The U key.
void TDupGridView::UncheckCurrentGroup() {
  // Takes only the unbroken run of rows of the current row's group; after a free sort, rows of the
  // group elsewhere are left as they are. Every row of the run becomes unchecked, user checks
  // included, without a confirmation.
  const int r = CurrentRow();
  if (r < 0) return;
  const TDGroup* group = model_->File(r)->Group;
  int first = r, last = r;
  while (first > 0 && model_->File(first - 1)->Group == group) --first;
  while (last + 1 < model_->rowCount() && model_->File(last + 1)->Group == group) ++last;
  for (int row = first; row <= last; ++row) model_->File(row)->CheckState = csUnchecked;
  emit model_->dataChanged(model_->index(first, 0), model_->index(last, DupGridColumnCount - 1));
  emit CheckTotalsChanged();
}

// --- sorting -----------------------------------------------------------------------------------

void TDupGridView::SortByColumn(int column) {
  // The check column and numbers outside the grid's columns are ignored.
  if (column <= CheckBoxColumn || column >= DupGridColumnCount) return;
  // Clicking the sorted column again flips the direction; a new column starts ascending.
  sortDescending_ = column == sortColumn_ ? !sortDescending_ : false;
  sortColumn_ = column;
  model_->SortedColumn = column;
  horizontalHeader()->setSortIndicatorShown(true);
  horizontalHeader()->setSortIndicator(column, sortDescending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
  if (settings_.PreserveGroupOrder)
    SortGroupsBy(column, sortDescending_);
  else
    model_->SortRows(column, sortDescending_);
  viewport()->update();
}

// With -1, ReapplySort does nothing and a model reset does not sort the rows.
void TDupGridView::ResetSortOrder() { sortColumn_ = -1; }

// With groups kept together: the groups are sorted in the finder and the rows filled anew.
void TDupGridView::SortGroupsBy(int column, bool descending) {
  // Columns 1 to 9 run from the file name to the resolution.
  if (column < 1 || column > 9 || !settings_.PreserveGroupOrder) return;
  emit GroupSortRunning(true);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The record, not the row number, is kept so that it can be found again after the refill.
  const TDImage* current = model_->File(CurrentRow());
  finder_.SortGroups(column, descending);
  // When the finder's Phase is 3 the groups are still sorted but the rows are not refilled.
  if (finder_.Phase.load() != 3) {
    emit ResultModified();
    Refill();
    emit CheckTotalsChanged();
    // The current file stays current in its new place.
    for (int row = 0; current && row < model_->rowCount(); ++row)
      if (model_->File(row) == current) {
        setCurrentIndex(model_->index(row, FileNameColumn));
        selectRow(row);
        break;
      }
  }
  QApplication::restoreOverrideCursor();
  emit GroupSortRunning(false);
}

// --- columns -----------------------------------------------------------------------------------

void TDupGridView::ApplyColumnVisibility() {
  // Bits 1 .. 8 of "Columns" are the grid columns after the check column.
  for (int c = 1; c < DupGridColumnCount && c <= 8; ++c) setColumnHidden(c, !((settings_.Columns >> c) & 1));
  // The pictures' sizes only where the result compared pictures.
  setColumnHidden(ResolutionColumn, !pictures_);
  if (auto* columns = findChild<TDupGridColumns*>()) columns->Fit();
}

void TDupGridView::LoadLayout() {
  QHeaderView* header = horizontalHeader();
  for (int c = 0; c < DupGridColumnCount; ++c) {
    const std::u16string n = u"Column" + U16(QString::number(c));
    const int width = ReadIntSetting(kGridSection, n + u"Width", -1);
    // Missing widths (-1) and widths up to 8 pixels are ignored, so the default width stays.
    if (width > 8) setColumnWidth(c, width);
  }
  // Positions: visual index of every column, applied in order of the target position.
  int saved[DupGridColumnCount];
  // A missing position reads as -1.
  for (int c = 0; c < DupGridColumnCount; ++c)
    saved[c] = ReadIntSetting(kGridSection, u"Column" + U16(QString::number(c)) + u"Position", -1);
  // Targets are filled in ascending order. A column without a saved position aims at its own
  // index, except the resolution column, which then is not placed here.
  for (int target = 0; target < DupGridColumnCount; ++target)
    for (int c = 0; c < DupGridColumnCount; ++c)
      if ((saved[c] < 0 && c != ResolutionColumn ? c : saved[c]) == target)
        header->moveSection(header->visualIndex(c), target);
  // Until the user places it, the pictures' resolution stands beside their file size.
  if (saved[ResolutionColumn] < 0)
    header->moveSection(header->visualIndex(ResolutionColumn), header->visualIndex(FileSizeColumn) + 1);
  // Only columns after the check column are restored as the sort.
  const int sorted = ReadIntSetting(kGridSection, u"SortedColumn", -1);
  if (sorted > 0 && sorted < DupGridColumnCount) {
    sortColumn_ = sorted;
    sortDescending_ = ReadBoolSetting(kGridSection, u"SortDescending", false);
    model_->SortedColumn = sorted;
    header->setSortIndicatorShown(true);
    header->setSortIndicator(sorted, sortDescending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
}

void TDupGridView::SaveLayout() {
  QHeaderView* header = horizontalHeader();
  for (int c = 0; c < DupGridColumnCount; ++c) {
    const std::u16string n = u"Column" + U16(QString::number(c));
    // Hidden columns keep the last width saved while they were visible; position and visibility
    // are written for every column.
    if (!isColumnHidden(c)) WriteIntSetting(kGridSection, n + u"Width", columnWidth(c));
    WriteIntSetting(kGridSection, n + u"Position", header->visualIndex(c));
    WriteBoolSetting(kGridSection, n + u"Visible", !isColumnHidden(c));
  }
  if (const auto* columns = findChild<TDupGridColumns*>())
    WriteBoolSetting(kGridSection, u"FolderColumnFollowsWindow", columns->Filling());
  // -1 when no sort is chosen, which LoadLayout ignores.
  WriteIntSetting(kGridSection, u"SortedColumn", sortColumn_);
  WriteBoolSetting(kGridSection, u"SortDescending", sortDescending_);
}

// --- check commands ----------------------------------------------------------------------------

void TDupGridView::CheckAll() {
  // Every row, 0 to rowCount()-1.
  std::vector<int> rows(static_cast<std::size_t>(model_->rowCount()));
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
  bool changed;
  {
    // The scope ends before the signals, so the model's reporting and the cursor are restored
    // before the cells are redrawn.
    TUpdate update(*this, false);
    changed = SetRowStates(rows, csUserChecked);
  }
  if (changed) emit ResultModified();
  RefreshCheckCells();
}

void TDupGridView::CheckSelected() {
  bool changed;
  {
    TUpdate update(*this, false);
    changed = SetRowStates(SelectedRows(), csUserChecked);
  }
  if (changed) emit ResultModified();
  RefreshCheckCells();
}

// The confirmation depends on user-checked rows in the selection, although every row is changed.
void TDupGridView::CheckAllExceptExcluded() {
  if (SelectionHasUserChecked() &&
      !ConfirmBox(kManualWarning + QStringLiteral("Are you sure that you want to check all except the excluded files?"),
                  window()))
    return;
  {
    TUpdate update(*this, false);
    // The exclusions are read once for the whole pass.
    const TAutoCheckExclusions exclusions = settings_.AutoCheckExclusions();
    for (int row = 0; row < model_->rowCount(); ++row) {
      TDImage* file = model_->File(row);
      const bool excluded =
          IsExcludedFromAutoCheck(*file, exclusions) || finder_.IsInFlaggedFolder(file->Folder.str(), 0);
      // Every row gets a state, so a user check on an excluded file is cleared.
      file->CheckState = excluded ? csUnchecked : csUserChecked;
    }
  }
  emit ResultModified();
  RefreshCheckCells();
}

// With subfolders the folders are compared by StartsTextLocale, otherwise by SameTextLocale.
void TDupGridView::CheckAllInFolder(const QString& folder, bool withSubfolders) {
  const std::u16string wanted = U16(folder);
  {
    TUpdate update(*this, false);
    for (int row = 0; row < model_->rowCount(); ++row) {
      TDImage* file = model_->File(row);
      const std::u16string& own = file->Folder.str();
      if (withSubfolders ? StartsTextLocale(wanted, own) : SameTextLocale(wanted, own))
        file->CheckState = csUserChecked;
    }
  }
  emit ResultModified();
  RefreshCheckCells();
}

void TDupGridView::CheckAllInCurrentFolder(bool withSubfolders) {
  if (const int row = CurrentRow(); row >= 0) CheckAllInFolder(Q(model_->File(row)->Folder.str()), withSubfolders);
}

void TDupGridView::InvertSelected() {
  if (SelectionHasUserChecked() &&
      !ConfirmBox(kManualWarning +
                      QStringLiteral("Are you sure that you want to invert the checked state of the selected files?"),
                  window()))
    return;
  {
    TUpdate update(*this, false);
    for (int row : SelectedRows()) {
      TDImage* file = model_->File(row);
      // Auto-checked and user-checked records become unchecked; unchecked ones become
      // user-checked.
      file->CheckState = file->CheckState != csUnchecked ? csUnchecked : csUserChecked;
    }
  }
  emit ResultModified();
  RefreshCheckCells();
}

void TDupGridView::UncheckSelected() {
  if (SelectionHasUserChecked() &&
      !ConfirmBox(kManualWarning + QStringLiteral("Are you sure that you want to uncheck the selected files?"),
                  window()))
    return;
  bool changed;
  {
    TUpdate update(*this, false);
    changed = SetRowStates(SelectedRows(), csUnchecked);
  }
  if (changed) emit ResultModified();
  RefreshCheckCells();
}

// The confirmation looks for user checks in the whole finder; owner lets the calling dialog parent
// the box.
void TDupGridView::UncheckAll(QWidget* owner) {
  if (finder_.AnyUserChecked() &&
      !ConfirmBox(QStringLiteral("You have checked some files manually.\r\nAre you sure that you want to uncheck all files?"),
                  owner ? owner : window()))
    return;
  {
    TUpdate update(*this, false);
    for (int row = 0; row < model_->rowCount(); ++row) model_->File(row)->CheckState = csUnchecked;
  }
  emit ResultModified();
  RefreshCheckCells();
}

// --- removing rows -----------------------------------------------------------------------------

QStringList TDupGridView::RemoveSelectedRows(bool deleteFromDisk) {
  // The preview is cleared before any record is removed or deleted.
  ClearPreview();
  // The current row is kept as a number, since its record may be gone afterwards.
  const int current = CurrentRow();
  const std::vector<int> rows = SelectedRows();
  QStringList failed;
  {
    // The window is disabled while files are deleted and records removed.
    TUpdate update(*this, true);
    // From the last selected row up; each row is read once, before the refill replaces the model's
    // pointers.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      TDImage* file = model_->File(*it);
      if (!file) continue;
      if (deleteFromDisk) {
        // A file that is still on disk keeps its row, so it does not vanish from the list.
        const int error = DeletePath(file->GetFullName(), true).Code;
        if (error != 0) {
          failed << QStringLiteral("%1: %2").arg(Q(file->GetFullName()),
                                                 QString::fromStdString(FileOperationErrorText(error)));
          continue;
        }
      }
      RemoveRecord(finder_, file);
    }
    // Removals can leave groups with one file, which are pruned by the setting as in Refill.
    PruneSingleFileGroups(finder_, settings_.RemoveSingleFileGroups);
    // Inside the TUpdate, so the model drops the removed records before the view paints again.
    model_->Refill(finder_.GroupList);
  }
  // The same row number, or the last row if fewer remain.
  SelectRowNear(current);
  emit CheckTotalsChanged();
  emit ResultModified();
  return failed;
}

void TDupGridView::RemoveSelectedFromList() {
  if (SelectedRows().empty()) return;
  if (!ConfirmBox(QStringLiteral("Do you want to remove the selected items from the list (no files will be deleted)?"),
                  window()))
    return;
  RemoveSelectedRows(false);
}

void TDupGridView::MoveSelectedToTrash() {
  if (SelectedRows().empty()) return;
  if (!ConfirmBox(QStringLiteral("Do you want to move the selected files to the trash?"), window())) return;
  const QStringList failed = RemoveSelectedRows(true);
  if (!failed.isEmpty())
    ErrorBox(QStringLiteral("These files could not be moved to the trash and stay in the list:\n\n%1\n\n"
                            "Check that the files still exist and that you may change their folders.")
                 .arg(failed.join(QLatin1Char('\n'))),
             window());
}

void TDupGridView::RemoveSelectedGroups() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  if (!ConfirmBox(QStringLiteral(
                      "Do you want to remove the selected item's group from the list (no files will be deleted)?"),
                  window()))
    return;
  ClearPreview();
  const int current = CurrentRow();
  {
    TUpdate update(*this, true);
    // A set, so a group with several selected rows is handled once; rows without a group add
    // nothing.
    std::unordered_set<TDGroup*> groups;
    for (int row : rows)
      if (TDImage* file = model_->File(row); file && file->Group) groups.insert(file->Group);
    // Records are removed while their groups still exist, because RemoveRecord erases them from
    // their group.
    for (int row = model_->rowCount() - 1; row >= 0; --row) {
      TDImage* file = model_->File(row);
      if (groups.count(file->Group)) RemoveRecord(finder_, file);
    }
    // Only then are the groups erased from the list, which destroys them through their unique
    // pointers.
    auto& list = finder_.GroupList;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::unique_ptr<TDGroup>& g) { return groups.count(g.get()) > 0; }),
               list.end());
    model_->Refill(finder_.GroupList);
  }
  SelectRowNear(current);
  emit CheckTotalsChanged();
  emit ResultModified();
}

// --- one file ----------------------------------------------------------------------------------

void TDupGridView::RenameCurrentFile() {
  const int row = CurrentRow();
  // Renaming needs exactly one selected row besides a current row.
  if (row < 0 || SelectedRows().size() != 1) return;
  TDImage* file = model_->File(row);
  TRenameFileForm form(*file, window());
  if (ExecModal(form) != QDialog::Accepted) return;
  // The new name is shown when the cells are produced again.
  model_->RowsChanged();
  emit ResultModified();
}

void TDupGridView::OpenCurrentWithAssociatedProgram() {
  if (const int row = CurrentRow(); row >= 0) OpenWithAssociatedProgram(Q(model_->File(row)->GetFullName()), window());
}

void TDupGridView::LocateCurrentInFileManager() {
  if (const int row = CurrentRow(); row >= 0) LocateInFileManager(Q(model_->File(row)->GetFullName()), window());
}

void TDupGridView::ShowCurrentProperties() {
  if (const int row = CurrentRow(); row >= 0) ShowFileProperties(Q(model_->File(row)->GetFullName()), window());
}
