// The grid's context menu and the commands behind it: checking and unchecking by hand,
// taking rows or groups out of the list, deleting a file to the trash, renaming, and the
// commands that hand a file to the desktop.
#include "app/forms/DupGridModel.h"
#include "app/forms/MainUnit.h"
#include "widgets/QtText.h"
#include "settings/SettingsUnit.h"
#include "checking/AutoCheck.h"
#include "checking/ExcludeUnit.h"
#include "checking/forms/RenameFileForm.h"
#include "checking/forms/ShellCommands.h"
#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "platform/FileHelpers.h"
#include "platform/TextCompare.h"
#include "widgets/ModalSeam.h"
#include "widgets/MsgBoxes.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

#include <algorithm>
#include <unordered_set>

namespace {

// Put in front of a question only when a selected row is user-checked; the \r\n pairs split it
// into lines in the message box.
const QString kManualWarning = QStringLiteral(
    "You have checked some files manually.\r\nThis operation may uncheck some of them.\r\n\r\n");

// Detaches the grid's change report, shows the hourglass and, with disableWindow, disables
// the window for the lifetime of the object; everything comes back also when a command fails.
class TGridUpdate {
public:
  // The old ReportChanges value is saved rather than assumed true, so a TGridUpdate created while
  // reporting is already off leaves it off.
  TGridUpdate(TMainForm& form, bool disableWindow)
      : form_(form), report_(form.DupGridModel->ReportChanges), disabled_(disableWindow) {
    form_.DupGridModel->ReportChanges = false;
    if (disabled_) form_.setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  // Undoes each step of the constructor. Every setOverrideCursor pushes onto Qt's cursor stack, so
  // exactly one restore must match it.
  ~TGridUpdate() {
    form_.DupGridModel->ReportChanges = report_;
    if (disabled_) form_.setEnabled(true);
    QApplication::restoreOverrideCursor();
  }
  // Copying is forbidden because a copy would restore the flag, the window and the cursor a second
  // time.
  TGridUpdate(const TGridUpdate&) = delete;
  TGridUpdate& operator=(const TGridUpdate&) = delete;

private:
  TMainForm& form_;
  // The ReportChanges value from before this object existed.
  bool report_;
  bool disabled_;
};

// Takes the record out of its group and out of the finder's list (freeing it).
void RemoveRecord(TDFinder& finder, TDImage* file) {
  // The group is unlinked first because the record is not touched after RemoveFile. A record with
  // no group goes straight to the finder.
  if (TDGroup* group = file->Group) {
    auto it = std::find(group->begin(), group->end(), file);
    if (it != group->end()) group->erase(it);
    file->Group = nullptr;
  }
  finder.RemoveFile(file);
}

// A shortcut is registered only when a key is given. Adding the action to the grid with
// WidgetWithChildrenShortcut makes the key work while focus is in the grid, even with the menu
// closed.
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

}  // namespace

// --- selection ---------------------------------------------------------------------------------

std::vector<int> TMainForm::SelectedRows() const {
  // Returns an empty list when the grid has no selection model.
  std::vector<int> rows;
  if (!DupGrid->selectionModel()) return rows;
  for (const QModelIndex& index : DupGrid->selectionModel()->selectedRows()) rows.push_back(index.row());
  // selectedRows() reports rows in selection order; sorting them ascending lets callers walk them
  // from the bottom up.
  std::sort(rows.begin(), rows.end());
  return rows;
}

int TMainForm::CurrentRow() const {
  const QModelIndex current = DupGrid->currentIndex();
  // The result is -1 both when there is no current index and when the model has no file for that
  // row.
  return current.isValid() && DupGridModel->File(current.row()) ? current.row() : -1;
}

bool TMainForm::SelectionHasUserChecked() const {
  for (int row : SelectedRows())
    if (TDImage* file = DupGridModel->File(row); file && file->CheckState == csUserChecked) return true;
  return false;
}

// Rows without a file and rows already in the wanted state are skipped. The result is true only if
// at least one file really changed. For example, with rows {2, 5} where row 2 is already in that
// state, only row 5 changes and the result is true. Callers use this to avoid marking the project
// modified.
bool TMainForm::SetRowStates(const std::vector<int>& rows, std::uint8_t state) {
  bool changed = false;
  for (int row : rows) {
    TDImage* file = DupGridModel->File(row);
    if (!file || file->CheckState == state) continue;
    file->CheckState = state;
    changed = true;
  }
  return changed;
}

void TMainForm::RefreshCheckCells() {
  DupGridModel->RowsChanged();
  UpdateCheckSummary();
}

// --- the context menu --------------------------------------------------------------------------

void TMainForm::CreateGridCommands() {
  // Parented to the grid, so the menu is destroyed with it.
  DupGridPopupMenu = new QMenu(DupGrid);
  DupGridPopupMenu->setObjectName(QStringLiteral("DupGridPopupMenu"));
  QMenu* m = DupGridPopupMenu;
  // An empty key sequence means no shortcut for this item.
  OpenMenu = AddItem(m, DupGrid, QStringLiteral("View"), {}, "OpenMenu");
  // The first item is shown bold.
  QFont bold = OpenMenu->font();
  bold.setBold(true);
  OpenMenu->setFont(bold);
  OpenShellMenu = AddItem(m, DupGrid, QStringLiteral("Open with Associated Program"), {}, "OpenShellMenu");
  m->addSeparator();
  RenameFileMenu = AddItem(m, DupGrid, QStringLiteral("Rename..."), QKeySequence(Qt::Key_F2), "RenameFileMenu");
  RemoveFromListMenu = AddItem(m, DupGrid, QStringLiteral("Remove from List..."),
                               QKeySequence(Qt::Key_Delete), "RemoveFromListMenu");
  RemoveGroupMenu = AddItem(m, DupGrid, QStringLiteral("Remove Group from List..."), {}, "RemoveGroupMenu");
  DeleteImageMenu = AddItem(m, DupGrid, QStringLiteral("Move to Trash..."),
                            QKeySequence(Qt::SHIFT | Qt::Key_Delete), "DeleteImageMenu");
  m->addSeparator();
  ExploreFolderMenu = AddItem(m, DupGrid, QStringLiteral("Locate in File Manager"), {}, "ExploreFolderMenu");
  m->addSeparator();
  // The submenu's own items are not among DupGridPopupMenu->actions(), only its menu action is.
  // This is why DupGridPopupMenuPopup enables them in a second loop.
  CheckMenu = m->addMenu(QStringLiteral("Check"));
  CheckMenu->setObjectName(QStringLiteral("CheckMenu"));
  CheckAllExceptExcluded = AddItem(CheckMenu, DupGrid, QStringLiteral("All Except Excluded"),
                                   QKeySequence(Qt::CTRL | Qt::Key_E), "CheckAllExceptExcluded");
  CheckSelectedMenu = AddItem(CheckMenu, DupGrid, QStringLiteral("Selected"), QKeySequence(Qt::CTRL | Qt::Key_K),
                              "CheckSelectedMenu");
  CheckAllInCurrentFolder = AddItem(CheckMenu, DupGrid, QStringLiteral("All in This Folder"), {},
                                    "CheckAllInCurrentFolder");
  CheckAllInCurrentFolderAndSubfolders =
      AddItem(CheckMenu, DupGrid, QStringLiteral("All in This Folder and Subfolders"), {},
              "CheckAllInCurrentFolderAndSubfolders");
  MenuInvertSelected = AddItem(m, DupGrid, QStringLiteral("Invert Selected"), QKeySequence(Qt::CTRL | Qt::Key_I),
                               "MenuInvertSelected");
  UncheckSelectedMenu = AddItem(m, DupGrid, QStringLiteral("Uncheck Selected"), QKeySequence(Qt::CTRL | Qt::Key_U),
                                "UncheckSelectedMenu");
  m->addSeparator();
  PropertiesPopupMenu = AddItem(m, DupGrid, QStringLiteral("Properties"),
                                QKeySequence(Qt::ALT | Qt::Key_Return), "PropertiesPopupMenu");

  connect(OpenMenu, &QAction::triggered, this, [this] { GridOpenPreview(); });
  connect(OpenShellMenu, &QAction::triggered, this, &TMainForm::OpenShellMenuClick);
  connect(RenameFileMenu, &QAction::triggered, this, &TMainForm::RenameFileMenuClick);
  connect(RemoveFromListMenu, &QAction::triggered, this, &TMainForm::RemoveFromListMenuClick);
  connect(RemoveGroupMenu, &QAction::triggered, this, &TMainForm::RemoveGroupMenuClick);
  connect(DeleteImageMenu, &QAction::triggered, this, &TMainForm::DeleteImageMenuClick);
  connect(ExploreFolderMenu, &QAction::triggered, this, &TMainForm::ExploreFolderMenuClick);
  connect(CheckAllExceptExcluded, &QAction::triggered, this, &TMainForm::CheckAllExceptExcludedClick);
  // true means the selected rows; false would check every row of the grid.
  connect(CheckSelectedMenu, &QAction::triggered, this, [this] { CheckSelectedMenuClick(true); });
  connect(CheckAllInCurrentFolder, &QAction::triggered, this, &TMainForm::CheckAllInCurrentFolderClick);
  connect(CheckAllInCurrentFolderAndSubfolders, &QAction::triggered, this,
          &TMainForm::CheckAllInCurrentFolderAndSubfoldersClick);
  connect(MenuInvertSelected, &QAction::triggered, this, &TMainForm::MenuInvertSelectedClick);
  connect(UncheckSelectedMenu, &QAction::triggered, this, &TMainForm::UncheckSelectedMenuClick);
  connect(PropertiesPopupMenu, &QAction::triggered, this, &TMainForm::PropertiesPopupMenuClick);

  // CustomContextMenu makes the grid emit customContextMenuRequested. Its position is relative to
  // the viewport, hence the mapToGlobal through viewport().
  DupGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(DupGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // Enabled states are refreshed just before showing, from the current row at that moment.
    DupGridPopupMenuPopup();
    DupGridPopupMenu->popup(DupGrid->viewport()->mapToGlobal(pos));
  });
  // The shortcuts act only when the grid has a current row, as the menu's items do.
  connect(DupGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { DupGridPopupMenuPopup(); });
  // After a refill the previous current row may no longer exist, so the states are recomputed.
  connect(DupGridModel, &QAbstractItemModel::modelReset, this, [this] { DupGridPopupMenuPopup(); });
  // Sets the states once for the grid as it is at creation.
  DupGridPopupMenuPopup();
  DupGrid->installEventFilter(this);
  SetupGridExtras();
}

void TMainForm::DupGridPopupMenuPopup() {
  const bool enabled = CurrentRow() >= 0;
  // All items are enabled or disabled together from one test. A disabled action also stops its
  // shortcut, since each shortcut belongs to its action.
  for (QAction* action : DupGridPopupMenu->actions()) action->setEnabled(enabled);
  for (QAction* action : CheckMenu->actions()) action->setEnabled(enabled);
}

// --- check commands ----------------------------------------------------------------------------

void TMainForm::CheckSelectedMenuClick(bool withSender) {
  std::vector<int> rows;
  if (withSender) {
    rows = SelectedRows();
  } else {
    // Without a sender every row is taken, for example rowCount 3 gives {0, 1, 2}.
    rows.resize(static_cast<std::size_t>(DupGridModel->rowCount()));
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
  }
  bool changed;
  {
    // The scope ends before RefreshCheckCells, so change reporting is back on when the rows are
    // redrawn.
    TGridUpdate update(*this, false);
    changed = SetRowStates(rows, csUserChecked);
  }
  // The cells are refreshed even when nothing changed; only the modified flag depends on the
  // result.
  if (changed) SetProjectModified(true);
  RefreshCheckCells();
}

void TMainForm::CheckAllExceptExcludedClick() {
  // The question depends on user-checked files in the selection, although the loop below rewrites
  // every row.
  if (SelectionHasUserChecked() &&
      !ConfirmBox(kManualWarning + QStringLiteral("Are you sure that you want to check all except the excluded files?"),
                  this))
    return;
  {
    TGridUpdate update(*this, false);
    const TAutoCheckExclusions exclusions = Settings->AutoCheckExclusions();
    for (int row = 0; row < DupGridModel->rowCount(); ++row) {
      TDImage* file = DupGridModel->File(row);
      // A file counts as excluded when the auto-check exclusions match it or when DFinder reports
      // its folder as flagged.
      const bool excluded = IsExcludedFromAutoCheck(*file, exclusions) ||
                            DFinder->IsInFlaggedFolder(file->Folder.str(), 0);
      // Every row ends up either unchecked or user-checked, whatever state it had before.
      file->CheckState = excluded ? csUnchecked : csUserChecked;
    }
  }
  SetProjectModified(true);
  RefreshCheckCells();
}

void TMainForm::CheckAllInFolder(const QString& folder, bool withSubfolders) {
  const std::u16string wanted = U16(folder);
  {
    TGridUpdate update(*this, false);
    for (int row = 0; row < DupGridModel->rowCount(); ++row) {
      TDImage* file = DupGridModel->File(row);
      const std::u16string& own = file->Folder.str();
      // StartsTextLocale decides the case with subfolders and SameTextLocale the case without.
      // Rows that do not match keep their state, so this never unchecks anything.
      if (withSubfolders ? StartsTextLocale(wanted, own) : SameTextLocale(wanted, own))
        file->CheckState = csUserChecked;
    }
  }
  // Marked modified unconditionally, even when no row matched.
  SetProjectModified(true);
  RefreshCheckCells();
}

void TMainForm::CheckAllInCurrentFolderClick() {
  // Uses the current row's folder, not the selection. Without a current row nothing happens.
  if (const int row = CurrentRow(); row >= 0)
    CheckAllInFolder(Q(DupGridModel->File(row)->Folder.str()), false);
}

void TMainForm::CheckAllInCurrentFolderAndSubfoldersClick() {
  if (const int row = CurrentRow(); row >= 0)
    CheckAllInFolder(Q(DupGridModel->File(row)->Folder.str()), true);
}

void TMainForm::MenuInvertSelectedClick() {
  if (SelectionHasUserChecked() &&
      !ConfirmBox(kManualWarning +
                      QStringLiteral("Are you sure that you want to invert the checked state of the selected files?"),
                  this))
    return;
  {
    TGridUpdate update(*this, false);
    for (int row : SelectedRows()) {
      TDImage* file = DupGridModel->File(row);
      // Any state other than csUnchecked becomes csUnchecked, and csUnchecked becomes
      // csUserChecked.
      file->CheckState = file->CheckState != csUnchecked ? csUnchecked : csUserChecked;
    }
  }
  SetProjectModified(true);
  RefreshCheckCells();
}

void TMainForm::UncheckSelectedMenuClick() {
  if (SelectionHasUserChecked() &&
      !ConfirmBox(kManualWarning + QStringLiteral("Are you sure that you want to uncheck the selected files?"), this))
    return;
  bool changed;
  {
    TGridUpdate update(*this, false);
    // SelectedRows() is read inside the update scope, but the selection itself is not changed
    // here.
    changed = SetRowStates(SelectedRows(), csUnchecked);
  }
  if (changed) SetProjectModified(true);
  RefreshCheckCells();
}

void TMainForm::ClearButtonClick(QWidget* owner) {
  // Unlike the selection commands, this asks whenever any file in the finder is user-checked.
  // owner, when given, becomes the dialog's parent in place of the main window.
  if (DFinder->AnyUserChecked() &&
      !ConfirmBox(QStringLiteral("You have checked some files manually.\r\nAre you sure that you want to uncheck all files?"),
                  owner ? owner : this))
    return;
  {
    TGridUpdate update(*this, false);
    for (int row = 0; row < DupGridModel->rowCount(); ++row) DupGridModel->File(row)->CheckState = csUnchecked;
  }
  SetProjectModified(true);
  RefreshCheckCells();
}

// --- removing rows -----------------------------------------------------------------------------

// After rows went: the row that took the place of `row`, else the last one, becomes current.
void TMainForm::SelectRowNear(int row) {
  const int count = DupGridModel->rowCount();
  if (count == 0) return;
  // Covers a row past the new end and -1 from a grid that had no current row. For example, with 10
  // rows, current 9 and 2 removed, count is 8, so row 7 becomes current.
  if (row < 0 || row >= count) row = count - 1;
  // The current cell is placed in the file-name column of that row.
  DupGrid->setCurrentIndex(DupGridModel->index(row, FileNameColumn));
  DupGrid->selectRow(row);
}

QStringList TMainForm::RemoveSelectedRows(bool deleteFromDisk) {
  // The preview is cleared before any record is freed.
  ClearPreview();
  // Read before anything is removed, so SelectRowNear can aim at the old position after the
  // refill.
  const int current = CurrentRow();
  const std::vector<int> rows = SelectedRows();
  QStringList failed;
  {
    // Unlike the check commands, this disables the whole window during removal.
    TGridUpdate update(*this, true);
    // Rows are processed from the highest index down.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      TDImage* file = DupGridModel->File(*it);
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
      RemoveRecord(*DFinder, file);
    }
    // Groups left with a single file are pruned only as the setting says. The model is refilled
    // from GroupList before the update scope restores change reporting.
    PruneSingleFileGroups(*DFinder, Settings->RemoveSingleFileGroups);
    DupGridModel->Refill(DFinder->GroupList);
  }
  // Runs after the scope, once the window is enabled again.
  SelectRowNear(current);
  UpdateCheckSummary();
  SetProjectModified(true);
  return failed;
}

void TMainForm::RemoveFromListMenuClick() {
  // An empty selection returns before any question is asked.
  if (SelectedRows().empty()) return;
  if (!ConfirmBox(QStringLiteral("Do you want to remove the selected items from the list (no files will be deleted)?"),
                  this))
    return;
  RemoveSelectedRows(false);
}

void TMainForm::DeleteImageMenuClick() {
  if (SelectedRows().empty()) return;
  if (!ConfirmBox(QStringLiteral("Do you want to move the selected files to the trash?"), this)) return;
  // Files that could not be deleted are listed one per line after the run, and their rows stay in
  // the list.
  const QStringList failed = RemoveSelectedRows(true);
  if (!failed.isEmpty())
    ErrorBox(QStringLiteral("These files could not be moved to the trash and stay in the list:\n\n%1\n\n"
                            "Check that the files still exist and that you may change their folders.")
                 .arg(failed.join(QLatin1Char('\n'))),
             this);
}

void TMainForm::RemoveGroupMenuClick() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  if (!ConfirmBox(QStringLiteral(
                      "Do you want to remove the selected item's group from the list (no files will be deleted)?"),
                  this))
    return;
  ClearPreview();
  const int current = CurrentRow();
  {
    TGridUpdate update(*this, true);
    // A set, so a group reached through several selected rows is counted once. Rows without a
    // group add nothing, so null never enters the set.
    std::unordered_set<TDGroup*> groups;
    for (int row : rows)
      if (TDImage* file = DupGridModel->File(row); file && file->Group) groups.insert(file->Group);
    // Every row of a chosen group is removed, not only the selected ones, walking from the bottom
    // up.
    for (int row = DupGridModel->rowCount() - 1; row >= 0; --row) {
      TDImage* file = DupGridModel->File(row);
      if (groups.count(file->Group)) RemoveRecord(*DFinder, file);
    }
    auto& list = DFinder->GroupList;
    // The groups are erased from GroupList only after their files were removed, and their
    // unique_ptr owners destroy them here.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::unique_ptr<TDGroup>& g) { return groups.count(g.get()) > 0; }),
               list.end());
    DupGridModel->Refill(DFinder->GroupList);
  }
  SelectRowNear(current);
  UpdateCheckSummary();
  SetProjectModified(true);
}

// --- one file ----------------------------------------------------------------------------------

void TMainForm::RenameFileMenuClick() {
  const int row = CurrentRow();
  // Needs both a current row and exactly one selected row. The file renamed is the current row's.
  if (row < 0 || SelectedRows().size() != 1) return;
  TDImage* file = DupGridModel->File(row);
  TRenameFileForm form(*file, this);
  // A cancelled dialog leaves the grid and the project's modified flag untouched.
  if (ExecModal(form) != QDialog::Accepted) return;
  // Redraws the rows so the new name shows.
  DupGridModel->RowsChanged();
  SetProjectModified(true);
}

void TMainForm::OpenShellMenuClick() {
  // Each one-file command acts on the current row's full path and does nothing without a current
  // row.
  if (const int row = CurrentRow(); row >= 0)
    OpenWithAssociatedProgram(Q(DupGridModel->File(row)->GetFullName()), this);
}

void TMainForm::ExploreFolderMenuClick() {
  if (const int row = CurrentRow(); row >= 0) LocateInFileManager(Q(DupGridModel->File(row)->GetFullName()), this);
}

void TMainForm::PropertiesPopupMenuClick() {
  if (const int row = CurrentRow(); row >= 0) ShowFileProperties(Q(DupGridModel->File(row)->GetFullName()), this);
}
