/*
 * Builds the folder panel over a folder vector and a settings object that it borrows by reference
 * and does not own. The grid's rows mirror folders_ one to one. AddFolder appends to both,
 * RemoveSelectedFolders erases the same indices from both, and the itemChanged handler copies a
 * flag cell's check state into the matching entry's Flags. Each bulk change to the grid runs under
 * a QSignalBlocker, so filling cells does not re-enter that handler. ShowFolderList rebuilds the
 * rows from the vector, and the Delete key takes the same remove path as the button.
 */
#include "app/forms/FolderPanel.h"

#include "app/forms/MainDialogs.h"
#include "app/forms/MainIcons.h"
#include "app/forms/PanelCaption.h"
#include "engine/DFinder.h"
#include "settings/SettingsUnit.h"
#include "widgets/HelpTopics.h"
#include "widgets/QtText.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Columns 0 and 1 hold the two flag check boxes. This column holds the path text, and it is the
// column searched for duplicates.
constexpr int kFolderColumn = 2;

// The cell can be checked but not edited, so a click only toggles its check state, which fires
// itemChanged.
QTableWidgetItem* FlagItem(bool on) {
  auto* item = new QTableWidgetItem;
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  return item;
}

// A slash is added only when it is missing, so "/home/a" and "/home/a/" both become "/home/a/" and
// the duplicate test sees them as one folder.
QString WithSlash(QString path) {
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path;
}

}  // namespace

TFolderPanel::TFolderPanel(TSettings& settings, std::vector<TFolderItem>& folders, QWidget* parent)
    : QWidget(parent)
    , settings_(settings)
    , folders_(folders) {
  setObjectName(QStringLiteral("RightTopPanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 4, 0);
  layout->setSpacing(4);
  layout->addWidget(PanelCaption(QStringLiteral("Folders"), this));

  foldersGrid_ = new QTableWidget(0, 3, this);
  foldersGrid_->setObjectName(QStringLiteral("FoldersGrid"));
  foldersGrid_->setFrameShape(QFrame::NoFrame);
  foldersGrid_->setShowGrid(false);
  foldersGrid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  foldersGrid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  foldersGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  foldersGrid_->verticalHeader()->hide();
  foldersGrid_->verticalHeader()->setDefaultSectionSize(20);
  foldersGrid_->setWordWrap(false);
  auto* header = foldersGrid_->horizontalHeader();
  header->setFixedHeight(22);
  header->setSectionsMovable(false);
  header->setSectionResizeMode(0, QHeaderView::Fixed);
  header->setSectionResizeMode(1, QHeaderView::Fixed);
  header->setSectionResizeMode(kFolderColumn, QHeaderView::Stretch);
  foldersGrid_->setColumnWidth(0, 32);
  foldersGrid_->setColumnWidth(1, 32);
  auto* excluded = new QTableWidgetItem(MainImage(TMainImage::Lock, 16), QString());
  excluded->setToolTip(QStringLiteral("Exclude from \"Auto-check\"\nItems in this folder will not be marked\nwhen \"Auto-check\" feature is used."));
  foldersGrid_->setHorizontalHeaderItem(0, excluded);
  auto* selfScan = new QTableWidgetItem(MainImage(TMainImage::Search, 16), QString());
  selfScan->setToolTip(QStringLiteral("Disable \"Self-scan\"\nDo not compare the items inside this folder with each other.\nCompare them only with those in other folders."));
  foldersGrid_->setHorizontalHeaderItem(1, selfScan);
  auto* folder = new QTableWidgetItem(MainImage(TMainImage::Open, 16), QStringLiteral(" Folder (Drag&Drop Folders Here)"));
  folder->setToolTip(QStringLiteral("List of folders to be scanned."));
  foldersGrid_->setHorizontalHeaderItem(kFolderColumn, folder);
  // Routes the grid's key presses through eventFilter, where Delete removes the selected rows.
  foldersGrid_->installEventFilter(this);
  // A click on a flag cell toggles it; the folder list's flag word follows.
  connect(foldersGrid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    const int row = item->row(), column = item->column();
    // Only the two flag columns map to bits. A row with no matching folders_ entry is ignored.
    if (column > 1 || row < 0 || static_cast<std::size_t>(row) >= folders_.size()) return;
    const std::uint32_t bit = column == 0 ? FolderFlagExcluded : FolderFlagNoSelfScan;
    auto& flags = folders_[row].Flags;
    // For example, checking column 1 when Flags is 0 sets only FolderFlagNoSelfScan, and
    // unchecking it later clears only that bit while leaving FolderFlagExcluded as it was.
    flags = item->checkState() == Qt::Checked ? flags | bit : flags & ~bit;
  });
  layout->addWidget(foldersGrid_, 1);

  auto* buttons = new QHBoxLayout;
  addButton_ = new QPushButton(MainImage(TMainImage::AddFolder, 16), QStringLiteral("Add Folder"));
  addButton_->setObjectName(QStringLiteral("AddFolderButton"));
  addButton_->setToolTip(addButton_->text());
  connect(addButton_, &QPushButton::clicked, this, &TFolderPanel::ChooseFolders);
  removeButton_ = new QPushButton(MainImage(TMainImage::Stop, 16), QStringLiteral("Remove Folder"));
  removeButton_->setObjectName(QStringLiteral("RemoveFolderButton"));
  removeButton_->setToolTip(removeButton_->text());
  connect(removeButton_, &QPushButton::clicked, this, &TFolderPanel::RemoveSelectedFolders);
  helpButton_ = new QToolButton;
  helpButton_->setObjectName(QStringLiteral("HelpFolderButton"));
  helpButton_->setIcon(MainImage(TMainImage::Help, 16));
  helpButton_->setToolTip(QStringLiteral("Help on the two folder switches"));
  helpButton_->setAutoRaise(true);
  connect(helpButton_, &QToolButton::clicked, this,
          [this] { OpenMakerPage(QString::fromLatin1(kFolderHelpPage), window()); });
  buttons->addWidget(addButton_);
  buttons->addWidget(removeButton_);
  buttons->addWidget(helpButton_);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  scanSubFolders_ = new QCheckBox(QStringLiteral("Scan subfolders"));
  scanSubFolders_->setObjectName(QStringLiteral("ScanSubFolders"));
  // The box starts from settings_.Recurse, and each toggle writes the new state back.
  scanSubFolders_->setChecked(settings_.Recurse);
  connect(scanSubFolders_, &QCheckBox::toggled, this, [this](bool on) { settings_.Recurse = on; });
  layout->addWidget(scanSubFolders_);
}

bool TFolderPanel::AddFolder(const QString& typed) {
  const QString path = WithSlash(typed);
  // Linux paths differ by case: only the same text is the same folder.
  for (int row = 0; row < foldersGrid_->rowCount(); ++row) {
    // A match must be exact text after the slash is added. A duplicate only becomes the current
    // cell, and nothing is appended to either the grid or folders_.
    if (foldersGrid_->item(row, kFolderColumn)->text() == path) {
      foldersGrid_->setCurrentCell(row, kFolderColumn);
      return false;
    }
  }
  // Signals stay blocked while the new row is filled. Otherwise placing the flag cells would run
  // the itemChanged handler before the matching folders_ entry is appended at the end.
  const QSignalBlocker block(foldersGrid_);
  const int row = foldersGrid_->rowCount();
  foldersGrid_->insertRow(row);
  foldersGrid_->setItem(row, 0, FlagItem(false));
  foldersGrid_->setItem(row, 1, FlagItem(false));
  auto* item = new QTableWidgetItem(path);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setToolTip(path);
  foldersGrid_->setItem(row, kFolderColumn, item);
  // The entry stores the path with its trailing slash and Flags 0, which matches the two unchecked
  // cells.
  folders_.push_back({U16(path), 0});
  return true;
}

void TFolderPanel::ChooseFolders() {
  // The start folder begins as the last entry in the list. LastFolder replaces it if that is an
  // existing directory, and the home folder is used if neither exists. For example, with an empty
  // list and a deleted LastFolder, the chooser opens at the home path.
  QString start = folders_.empty() ? QString() : Q(folders_.back().Folder);
  const QString last = Q(settings_.LastFolder);
  if (!last.isEmpty() && QFileInfo(last).isDir()) start = last;
  if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::homePath();
  const QStringList folders = BrowseForFoldersToAdd(window(), start);
  // A cancelled chooser returns an empty list, which leaves both the folders and LastFolder
  // unchanged.
  if (folders.isEmpty()) return;
  for (const QString& folder : folders) AddFolder(folder);
  // LastFolder records the last chosen folder even when AddFolder skipped it as a duplicate.
  settings_.LastFolder = U16(WithSlash(folders.back()));
}

void TFolderPanel::RemoveSelectedFolders() {
  QList<int> rows;
  // selectedRows does not guarantee any order, so the rows are sorted before erasing.
  for (const QModelIndex& index : foldersGrid_->selectionModel()->selectedRows()) rows << index.row();
  if (rows.isEmpty()) return;
  std::sort(rows.begin(), rows.end());
  const QSignalBlocker block(foldersGrid_);
  // Erasing from the highest index down keeps the lower indices valid. For example, erasing rows 1
  // and 3 in ascending order would first shift the old row 3 to row 2. Each step removes the same
  // index from the grid and from folders_, so row i stays entry i.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    foldersGrid_->removeRow(*it);
    folders_.erase(folders_.begin() + *it);
  }
  foldersGrid_->clearSelection();
  // The selection moves to the row now at the lowest removed index, or to the new last row if that
  // index fell off the end. For example, removing rows 2 and 3 out of 4 leaves 2 rows and selects
  // row 1. With no rows left, select is -1 and nothing is selected.
  int select = rows.front();
  if (select >= foldersGrid_->rowCount()) select = foldersGrid_->rowCount() - 1;
  if (select >= 0) foldersGrid_->selectRow(select);
}

void TFolderPanel::DropFolders(const QStringList& paths) {
  for (const QString& path : paths)
    if (QFileInfo(path).isDir()) AddFolder(path);
}

void TFolderPanel::Clear() {
  const QSignalBlocker block(foldersGrid_);
  // Only the grid's rows are removed here; the folders_ vector is left as it is.
  foldersGrid_->setRowCount(0);
}

void TFolderPanel::ShowFolderList() {
  const QSignalBlocker block(foldersGrid_);
  foldersGrid_->setRowCount(0);
  // The list is copied and then cleared because AddFolder appends to folders_, which would
  // otherwise double every entry.
  const auto folders = folders_;
  folders_.clear();
  for (const auto& f : folders) {
    AddFolder(Q(f.Folder));
    const int row = foldersGrid_->rowCount() - 1;
    // AddFolder set Flags to 0, so the saved flags are put back. The check states are set while
    // signals are still blocked, so itemChanged does not write them a second time.
    folders_.back().Flags = f.Flags;
    foldersGrid_->item(row, 0)->setCheckState(f.Flags & FolderFlagExcluded ? Qt::Checked : Qt::Unchecked);
    foldersGrid_->item(row, 1)->setCheckState(f.Flags & FolderFlagNoSelfScan ? Qt::Checked : Qt::Unchecked);
  }
}

bool TFolderPanel::eventFilter(QObject* watched, QEvent* event) {
  // Delete on the grid removes the selected rows and consumes the key. Every other event goes on
  // to the base class.
  if (watched == foldersGrid_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
    RemoveSelectedFolders();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
