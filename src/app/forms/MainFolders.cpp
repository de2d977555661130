// The main window's folder list: the folders to scan with their two flags.
#include "app/forms/MainUnit.h"

#include "app/forms/MainIcons.h"
#include "app/forms/MainDialogs.h"
#include "widgets/QtText.h"
#include "settings/SettingsUnit.h"
#include "engine/DFinder.h"
#include "widgets/HelpTopics.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Columns 0 and 1 are the flag check boxes. This column holds the path text that the duplicate
// test compares.
constexpr int kFolderColumn = 2;

// The cell can be checked but not edited, so a click toggles the check state and fires
// itemChanged.
QTableWidgetItem* FlagItem(bool on) {
  auto* item = new QTableWidgetItem;
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  return item;
}

// Adds a trailing slash only when it is missing, so "/data" and "/data/" both become "/data/".
QString WithSlash(QString path) {
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path;
}

}  // namespace

// Builds RightTopPanel and stores its grid and buttons in the form's members. Row i of FoldersGrid
// mirrors entry i of DFinder->FolderList. AddFolderToList and RemoveFolderButtonClick keep the two
// in step by changing both at the same index. The panel is returned for the caller to place.
QWidget* TMainForm::CreateFoldersPanel() {
  RightTopPanel = new QWidget(this);
  RightTopPanel->setObjectName(QStringLiteral("RightTopPanel"));
  auto* layout = new QVBoxLayout(RightTopPanel);
  layout->setContentsMargins(0, 0, 4, 0);
  layout->setSpacing(4);
  // The caption is a bold label on the palette's Mid background with BrightText lettering.
  auto* caption = new QLabel(QStringLiteral("Folders"), RightTopPanel);
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);
  caption->setContentsMargins(6, 4, 6, 4);
  caption->setAutoFillBackground(true);
  caption->setBackgroundRole(QPalette::Mid);
  caption->setForegroundRole(QPalette::BrightText);
  layout->addWidget(caption);

  FoldersGrid = new QTableWidget(0, 3, RightTopPanel);
  FoldersGrid->setObjectName(QStringLiteral("FoldersGrid"));
  FoldersGrid->setFrameShape(QFrame::NoFrame);
  FoldersGrid->setShowGrid(false);
  FoldersGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FoldersGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  FoldersGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FoldersGrid->verticalHeader()->hide();
  FoldersGrid->verticalHeader()->setDefaultSectionSize(20);
  FoldersGrid->setWordWrap(false);
  auto* header = FoldersGrid->horizontalHeader();
  header->setFixedHeight(22);
  header->setSectionsMovable(false);
  header->setSectionResizeMode(0, QHeaderView::Fixed);
  header->setSectionResizeMode(1, QHeaderView::Fixed);
  header->setSectionResizeMode(kFolderColumn, QHeaderView::Stretch);
  FoldersGrid->setColumnWidth(0, 32);
  FoldersGrid->setColumnWidth(1, 32);
  auto* excluded = new QTableWidgetItem(MainImage(TMainImage::Lock, 16), QString());
  excluded->setToolTip(QStringLiteral("Exclude from \"Auto-check\"\nItems in this folder will not be marked\nwhen \"Auto-check\" feature is used."));
  FoldersGrid->setHorizontalHeaderItem(0, excluded);
  auto* selfScan = new QTableWidgetItem(MainImage(TMainImage::Search, 16), QString());
  selfScan->setToolTip(QStringLiteral("Disable \"Self-scan\"\nDo not compare the items inside this folder with each other.\nCompare them only with those in other folders."));
  FoldersGrid->setHorizontalHeaderItem(1, selfScan);
  auto* folder = new QTableWidgetItem(MainImage(TMainImage::Open, 16), QStringLiteral(" Folder (Drag&Drop Folders Here)"));
  folder->setToolTip(QStringLiteral("List of folders to be scanned."));
  FoldersGrid->setHorizontalHeaderItem(kFolderColumn, folder);
  // The grid's events, including key presses, pass through this form's eventFilter.
  FoldersGrid->installEventFilter(this);
  // A click on a flag cell toggles it; the folder list's flag word follows.
  connect(FoldersGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    const int row = item->row(), column = item->column();
    // Only flag columns map to bits, and rows beyond the end of FolderList are ignored.
    if (column > 1 || row < 0 || static_cast<std::size_t>(row) >= DFinder->FolderList.size()) return;
    const std::uint32_t bit = column == 0 ? FolderFlagExcluded : FolderFlagNoSelfScan;
    auto& flags = DFinder->FolderList[row].Flags;
    // For example, checking column 0 when Flags is 0 sets only FolderFlagExcluded. Unchecking it
    // clears that bit and leaves FolderFlagNoSelfScan as it was.
    flags = item->checkState() == Qt::Checked ? flags | bit : flags & ~bit;
  });
  layout->addWidget(FoldersGrid, 1);

  auto* buttons = new QHBoxLayout;
  AddFolderButton = new QPushButton(MainImage(TMainImage::AddFolder, 16), QStringLiteral("Add Folder"));
  AddFolderButton->setObjectName(QStringLiteral("AddFolderButton"));
  AddFolderButton->setToolTip(AddFolderButton->text());
  connect(AddFolderButton, &QPushButton::clicked, this, &TMainForm::AddFolderButtonClick);
  RemoveFolderButton = new QPushButton(MainImage(TMainImage::Stop, 16), QStringLiteral("Remove Folder"));
  RemoveFolderButton->setObjectName(QStringLiteral("RemoveFolderButton"));
  RemoveFolderButton->setToolTip(RemoveFolderButton->text());
  connect(RemoveFolderButton, &QPushButton::clicked, this, &TMainForm::RemoveFolderButtonClick);
  HelpFolderButton = new QToolButton;
  HelpFolderButton->setObjectName(QStringLiteral("HelpFolderButton"));
  HelpFolderButton->setIcon(MainImage(TMainImage::Help, 16));
  HelpFolderButton->setToolTip(QStringLiteral("Help on the two folder switches"));
  HelpFolderButton->setAutoRaise(true);
  connect(HelpFolderButton, &QToolButton::clicked, this,
          [this] { OpenMakerPage(QString::fromLatin1(kFolderHelpPage), this); });
  buttons->addWidget(AddFolderButton);
  buttons->addWidget(RemoveFolderButton);
  buttons->addWidget(HelpFolderButton);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  ScanSubFolders = new QCheckBox(QStringLiteral("Scan subfolders"));
  ScanSubFolders->setObjectName(QStringLiteral("ScanSubFolders"));
  // Only one direction is wired: each toggle writes Settings->Recurse, and this code does not set
  // the box from Settings.
  connect(ScanSubFolders, &QCheckBox::toggled, this, [](bool on) { Settings->Recurse = on; });
  layout->addWidget(ScanSubFolders);
  return RightTopPanel;
}

bool TMainForm::AddFolderToList(const QString& typed) {
  const QString path = WithSlash(typed);
  // Linux paths differ by case: only the same text is the same folder.
  for (int row = 0; row < FoldersGrid->rowCount(); ++row) {
    // A match must be exact text after the slash is added. A duplicate becomes the current cell,
    // and nothing is appended.
    if (FoldersGrid->item(row, kFolderColumn)->text() == path) {
      FoldersGrid->setCurrentCell(row, kFolderColumn);
      return false;
    }
  }
  // With signals blocked, the new flag cells do not reach the itemChanged handler before the
  // FolderList entry exists.
  const QSignalBlocker block(FoldersGrid);
  const int row = FoldersGrid->rowCount();
  FoldersGrid->insertRow(row);
  FoldersGrid->setItem(row, 0, FlagItem(false));
  FoldersGrid->setItem(row, 1, FlagItem(false));
  auto* item = new QTableWidgetItem(path);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  item->setToolTip(path);
  FoldersGrid->setItem(row, kFolderColumn, item);
  // The new entry gets Flags 0, which matches the two unchecked cells just placed.
  DFinder->FolderList.push_back({U16(path), 0});
  return true;
}

void TMainForm::AddFolderButtonClick() {
  // The start folder is the last listed folder. An existing LastFolder overrides it, and the home
  // folder is the fallback when neither is a directory.
  QString start = DFinder->FolderList.empty() ? QString() : Q(DFinder->FolderList.back().Folder);
  const QString last = Q(Settings->LastFolder);
  if (!last.isEmpty() && QFileInfo(last).isDir()) start = last;
  if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::homePath();
  const QStringList folders = BrowseForFoldersToAdd(this, start);
  // A cancelled chooser leaves both FolderList and LastFolder untouched.
  if (folders.isEmpty()) return;
  for (const QString& folder : folders) AddFolderToList(folder);
  // LastFolder takes the last chosen folder, with a trailing slash, even if that folder was a
  // duplicate.
  Settings->LastFolder = U16(WithSlash(folders.back()));
}

void TMainForm::RemoveFolderButtonClick() {
  QList<int> rows;
  for (const QModelIndex& index : FoldersGrid->selectionModel()->selectedRows()) rows << index.row();
  if (rows.isEmpty()) return;
  // The selection does not guarantee ascending rows, so they are sorted before the reverse walk
  // below.
  std::sort(rows.begin(), rows.end());
  const QSignalBlocker block(FoldersGrid);
  // Removing from the highest index down keeps each lower index pointing at the same row in both
  // the grid and FolderList.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    FoldersGrid->removeRow(*it);
    DFinder->FolderList.erase(DFinder->FolderList.begin() + *it);
  }
  FoldersGrid->clearSelection();
  // The row now at the lowest removed index is selected, or the new last row if that index is past
  // the end. When the grid is empty, select is -1 and nothing is selected.
  int select = rows.front();
  if (select >= FoldersGrid->rowCount()) select = FoldersGrid->rowCount() - 1;
  if (select >= 0) FoldersGrid->selectRow(select);
}

void TMainForm::DropFolders(const QStringList& paths) {
  for (const QString& path : paths)
    if (QFileInfo(path).isDir()) AddFolderToList(path);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  // A drag is accepted only when it carries URLs and the start-scan action is enabled. Otherwise
  // the drop never reaches dropEvent.
  if (event->mimeData()->hasUrls() && ActionStartScan->isEnabled()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  DropFolders(paths);
  event->acceptProposedAction();
}
