/*
 * Builds the folder-picking dialog: a QFileSystemModel that lists folders only, wrapped by
 * TFolderCheckModel, which hides the trash folders and keeps the ticks as a set of topmost paths.
 * A row's check state is worked out from that set each time it is read, not stored per row. The
 * tree's current row fills the path field, and the user's edits there set typedEdited_, which
 * decides whether OK takes the typed path. OKButtonClick merges the ticked, typed and selected
 * folders into result_ through SortedUnique, and done saves the window bounds however the dialog
 * closes.
 */
#include "app/forms/BrowseForFolderUnit.h"

#include "widgets/QtText.h"
#include "platform/KnownFolders.h"
#include "widgets/FormBounds.h"
#include "widgets/MsgBoxes.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStyle>
#include <QToolButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <unistd.h>

namespace {

const QString kBoundsKey = QStringLiteral("BrowseForm");

// True when path lies strictly below folder.
bool IsBelow(const QString& path, const QString& folder) {
  // The root is the one folder that ends in a slash, so any longer absolute path lies below it.
  if (folder == QLatin1String("/")) return path.size() > 1 && path.startsWith(folder);
  // The slash check keeps apart siblings that share a prefix: IsBelow("/home/ab", "/home/a") is
  // false because the character after "/home/a" is 'b'.
  return path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/');
}

bool IsAtOrBelow(const QString& path, const QString& folder) {
  return path == folder || IsBelow(path, folder);
}

}  // namespace

// ---------------------------------------------------------------------------------------

TFolderCheckModel::TFolderCheckModel(QFileSystemModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), fs_(source) {
  // The proxy filters the rows of source; fs_ is kept so that file names and paths can be read
  // straight from the source.
  setSourceModel(source);
  // The home trash; trash folders of other file systems are filtered by name.
  hidden_.insert(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                 QStringLiteral("/Trash"));
}

// Drops trash folders at any depth: by name for ".Trash" and for ".Trash-<uid>" of the current
// user (".Trash-1000" for user id 1000), and by full path for the entries of hidden_.
bool TFolderCheckModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QModelIndex index = fs_->index(sourceRow, 0, sourceParent);
  const QString name = fs_->fileName(index);
  if (name == QLatin1String(".Trash") ||
      name == QStringLiteral(".Trash-%1").arg(static_cast<qulonglong>(getuid())))
    return false;
  return !hidden_.contains(fs_->filePath(index));
}

// An invalid index, such as the tree's root, gives an empty path, and SetChecked ignores an empty
// path.
QString TFolderCheckModel::PathOf(const QModelIndex& index) const {
  return index.isValid() ? fs_->filePath(mapToSource(index)) : QString();
}

// A path the file system model does not know, or one the filter hides, gives an invalid index.
QModelIndex TFolderCheckModel::IndexOf(const QString& path) const {
  return mapFromSource(fs_->index(path));
}

// Derived from checked_ on every call. With checked_ = {"/data/a/x"}, "/data/a" is partly checked,
// "/data/a/x/y" is checked and "/data/b" is unchecked. The Checked test runs first, so a folder
// inside a ticked one never reads as partial.
Qt::CheckState TFolderCheckModel::StateOf(const QString& path) const {
  for (const QString& checked : checked_)
    if (IsAtOrBelow(path, checked)) return Qt::Checked;
  for (const QString& checked : checked_)
    if (IsBelow(checked, path)) return Qt::PartiallyChecked;
  return Qt::Unchecked;
}

// Keeps the rule that no entry of checked_ lies below another, so at most one ticked folder covers
// any path.
void TFolderCheckModel::SetChecked(const QString& path, bool checked) {
  if (path.isEmpty()) return;
  if (checked) {
    // Already covered, by itself or by a ticked ancestor: nothing changes and no signal goes out.
    if (StateOf(path) == Qt::Checked) return;
    // The folder stands for everything below it from now on.
    for (auto it = checked_.begin(); it != checked_.end();)
      it = IsBelow(*it, path) ? checked_.erase(it) : std::next(it);
    checked_.insert(path);
  } else if (checked_.remove(path)) {
  } else {
    // Reached when path is not itself ticked; by the rule above, at most one entry can lie above
    // it.
    QString ancestor;
    for (const QString& c : checked_)
      if (IsBelow(path, c)) ancestor = c;
    // No ticked ancestor: path is either partly checked or not checked at all. In the second case
    // nothing is erased, yet the signals below still go out.
    if (ancestor.isEmpty()) {
      // A partly ticked folder: untick everything below it.
      for (auto it = checked_.begin(); it != checked_.end();)
        it = IsBelow(*it, path) ? checked_.erase(it) : std::next(it);
    } else {
      // Split the ticked ancestor: tick the siblings along the way down to path.
      checked_.remove(ancestor);
      // Walks down one level per pass. Example: with "/data" ticked, unticking "/data/a/b" ticks
      // "/data/c" at the first level, moves to "/data/a", ticks "/data/a/d" and stops at
      // "/data/a/b", which leaves {"/data/c", "/data/a/d"}.
      QString level = ancestor;
      while (level != path) {
        const QModelIndex parent = fs_->index(level);
        QString next;
        // rowCount counts only the children the file system model has loaded.
        for (int row = 0; row < fs_->rowCount(parent); ++row) {
          const QModelIndex child = fs_->index(row, 0, parent);
          // Children the filter hides, the trash folders, are never ticked.
          if (!mapFromSource(child).isValid()) continue;
          const QString childPath = fs_->filePath(child);
          // The child that holds path becomes the next level; every other child is ticked in the
          // ancestor's place.
          if (IsAtOrBelow(path, childPath)) next = childPath;
          else checked_.insert(childPath);
        }
        if (next.isEmpty()) break;  // not loaded: nothing more to split
        level = next;
      }
    }
  }
  // The tree follows through dataChanged, and the OK button through CheckedChanged.
  NotifyChanged(path);
  emit CheckedChanged();
}

void TFolderCheckModel::NotifyChanged(const QString& path) {
  // When path has no row in the tree, no dataChanged is sent; the caller still sends
  // CheckedChanged.
  QModelIndex index = IndexOf(path);
  if (!index.isValid()) return;
  // Descendants take their state from the ticked folder, so every loaded row below path is
  // refreshed.
  NotifySubtree(index);
  // Ancestors can switch between partly checked and unchecked, so each row up to the top is
  // refreshed as well.
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) emit dataChanged(up, up, {Qt::CheckStateRole});
}

void TFolderCheckModel::NotifySubtree(const QModelIndex& index) {
  emit dataChanged(index, index, {Qt::CheckStateRole});
  // Recurses over the proxy's rows, which cover only loaded, unfiltered folders.
  const int rows = rowCount(index);
  for (int row = 0; row < rows; ++row) NotifySubtree(this->index(row, 0, index));
}

QVariant TFolderCheckModel::data(const QModelIndex& index, int role) const {
  // Each repaint asks StateOf for the row's path; no per-row state exists.
  if (role == Qt::CheckStateRole && index.column() == 0) return StateOf(PathOf(index));
  return QSortFilterProxyModel::data(index, role);
}

bool TFolderCheckModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || index.column() != 0) return false;
  // Any value other than Qt::Checked unticks the folder. The call is accepted even for an empty
  // path, which SetChecked ignores.
  SetChecked(PathOf(index), value.toInt() == Qt::Checked);
  return true;
}

Qt::ItemFlags TFolderCheckModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QSortFilterProxyModel::flags(index);
  // Folders cannot be renamed or dragged from the tree; only the name column gets a check box.
  flags &= ~(Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
  if (index.column() == 0) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

// ---------------------------------------------------------------------------------------

TBrowseForFoldersForm::TBrowseForFoldersForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("BrowseForFoldersForm"));
  setWindowTitle(QStringLiteral("Browse For Folders"));
  // CustomizeWindowHint drops the default title-bar hints, so only the hints listed here apply.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setMinimumSize(280, 150);
  resize(440, 540);
  setSizeGripEnabled(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);
  TopLabel = new QLabel(QStringLiteral("Check multiple folders or select one folder to add"), this);
  TopLabel->setObjectName(QStringLiteral("TopLabel"));
  layout->addWidget(TopLabel);
  // The places bar is built before fs_ and model_ exist; its buttons use them only when clicked,
  // after construction.
  CreatePlacesBar(layout);

  fs_ = new QFileSystemModel(this);
  // Folders only, hidden ones included, without the . and .. entries.
  fs_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
  fs_->setReadOnly(true);
  fs_->setRootPath(QStringLiteral("/"));
  fs_->sort(0, Qt::AscendingOrder);
  model_ = new TFolderCheckModel(fs_, this);

  VET = new QTreeView(this);
  VET->setObjectName(QStringLiteral("VET"));
  VET->setModel(model_);
  for (int column = 1; column < model_->columnCount(); ++column) VET->hideColumn(column);
  VET->setHeaderHidden(true);
  VET->setSelectionMode(QAbstractItemView::ExtendedSelection);
  VET->setEditTriggers(QAbstractItemView::NoEditTriggers);
  VET->setExpandsOnDoubleClick(true);
  VET->setUniformRowHeights(true);
  // The name column grows to its widest visible entry instead of filling the view, so deep paths
  // bring a horizontal scroll bar.
  VET->header()->setStretchLastSection(false);
  VET->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  layout->addWidget(VET, 1);

  auto* folderRow = new QHBoxLayout;
  folderRow->setSpacing(6);
  FolderLabel = new QLabel(QStringLiteral("Folder:"), this);
  FolderEdit = new QLineEdit(this);
  FolderEdit->setObjectName(QStringLiteral("FolderEdit"));
  FolderLabel->setBuddy(FolderEdit);
  GotoButton = new QPushButton(QStringLiteral("Go To"), this);
  GotoButton->setObjectName(QStringLiteral("GotoButton"));
  folderRow->addWidget(FolderLabel);
  folderRow->addWidget(FolderEdit, 1);
  folderRow->addSpacing(4);
  folderRow->addWidget(GotoButton);
  folderRow->addSpacing(22);  // Go To lines up with Cancel, 30 pixels from the right edge
  layout->addLayout(folderRow);

  auto* buttonRow = new QHBoxLayout;
  buttonRow->setSpacing(6);
  buttonRow->addStretch();
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  buttonRow->addWidget(OKButton);
  buttonRow->addWidget(CancelButton);
  buttonRow->addSpacing(22);
  layout->addLayout(buttonRow);
  // All three buttons share one width: at least 88 pixels, or more when the Go To or Cancel label
  // needs it.
  const int buttonWidth = std::max({88, GotoButton->sizeHint().width(), CancelButton->sizeHint().width()});
  for (QPushButton* button : {GotoButton, OKButton, CancelButton}) {
    // With no auto-default button, Return does not press OK; keyPressEvent and eventFilter send it
    // to GoToTypedFolder instead.
    button->setAutoDefault(false);
    button->setFixedWidth(buttonWidth);
  }

  connect(GotoButton, &QPushButton::clicked, this, &TBrowseForFoldersForm::GoToTypedFolder);
  connect(OKButton, &QPushButton::clicked, this, &TBrowseForFoldersForm::OKButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // Moving the highlight copies its path into the path field through VETChange.
  connect(VET->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TBrowseForFoldersForm::VETChange);
  connect(model_, &TFolderCheckModel::CheckedChanged, this, &TBrowseForFoldersForm::UpdateOkButton);
  // textEdited comes only from typing, not from the setText in VETChange, so typedEdited_ marks
  // only the user's own edits.
  connect(FolderEdit, &QLineEdit::textEdited, this, [this] {
    typedEdited_ = true;
    UpdateOkButton();
  });
  // The filter selects the field's text on focus and takes Enter away from the field.
  FolderEdit->installEventFilter(this);

  // The result tells showEvent whether saved bounds were found.
  restoredBounds_ = RestoreFormBounds(this, kBoundsKey);
  UpdateOkButton();
}

TBrowseForFoldersForm::~TBrowseForFoldersForm() = default;

void TBrowseForFoldersForm::showEvent(QShowEvent* event) {
  // Without saved bounds, the dialog opens centred on its owner.
  if (!restoredBounds_) CenterOnOwner(this, parentWidget());
  QDialog::showEvent(event);
}

QString TBrowseForFoldersForm::CurrentFolder() const { return model_->PathOf(VET->currentIndex()); }

void TBrowseForFoldersForm::SetStartFolder(const QString& path) {
  if (path.isEmpty()) return;
  // cleanPath drops a trailing slash and resolves . and .., so "/home/u/./docs/" becomes
  // "/home/u/docs".
  const QString folder = QDir::cleanPath(path);
  const QModelIndex index = model_->IndexOf(folder);
  // A folder the model cannot find, or one the filter hides, leaves the tree as it is.
  if (!index.isValid()) return;
  VET->setUpdatesEnabled(false);
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) VET->expand(up);
  VET->expand(index);
  // Making the row current also fills the path field through VETChange.
  VET->setCurrentIndex(index);
  VET->setUpdatesEnabled(true);
  // The model fills the rows above in the background: scroll once they are there.
  QTimer::singleShot(100, this, [this, folder] {
    const QModelIndex current = model_->IndexOf(folder);
    if (current.isValid()) VET->scrollTo(current, QAbstractItemView::PositionAtCenter);
  });
  VET->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TBrowseForFoldersForm::VETChange() {
  // The field now shows the highlight rather than typed text, so typedEdited_ is cleared.
  FolderEdit->setText(CurrentFolder());
  typedEdited_ = false;
  UpdateOkButton();
}

void TBrowseForFoldersForm::UpdateOkButton() {
  // Typed text counts only after a user edit and only when it is not blank; whether it names a
  // folder is checked only when OK is pressed.
  const bool typed = typedEdited_ && !FolderEdit->text().trimmed().isEmpty();
  OKButton->setEnabled(model_->AnyChecked() || typed || !CurrentFolder().isEmpty());
}

QString TBrowseForFoldersForm::TypedFolder() {
  QString typed = FolderEdit->text().trimmed();
  // "~" and "~/..." start at the home folder, so "~/Pictures" becomes the home path plus
  // "/Pictures". Any other use of ~ stays as typed.
  if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
    typed = QDir::homePath() + typed.mid(1);
  const QFileInfo info(typed);
  // Relative paths, files and missing folders all get the same message.
  if (typed.isEmpty() || !info.isAbsolute() || !info.isDir()) {
    ErrorBox(QStringLiteral("Folder doesn't exist!"), this);
    return {};
  }
  // Trailing slashes and . or .. parts are removed, so the result matches the tree's paths and the
  // ticked folders exactly.
  return QDir::cleanPath(info.absoluteFilePath());
}

void TBrowseForFoldersForm::GoToTypedFolder() {
  // A blank field does nothing and shows no message.
  if (FolderEdit->text().trimmed().isEmpty()) return;
  const QString folder = TypedFolder();
  // A new current row puts the cleaned path back into the field and clears typedEdited_. When the
  // folder is already current, no currentChanged comes and the typed text stays.
  if (!folder.isEmpty()) SetStartFolder(folder);
}

QList<QPair<QString, QString>> TBrowseForFoldersForm::Places() {
  QList<QPair<QString, QString>> places;
  // Keeps only existing folders, each once, under the caption added first: when the desktop folder
  // is the home folder itself, only Home remains.
  const auto add = [&places](const QString& caption, const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    if (!QFileInfo(clean).isDir()) return;
    for (const auto& p : places)
      if (p.second == clean) return;
    places.append({caption, clean});
  };
  add(QStringLiteral("Home"), QDir::homePath());
  add(QStringLiteral("Desktop"), Q(UserDesktopFolder()));
  add(QStringLiteral("Documents"), Q(UserDocumentsFolder()));
  // Mounted volumes with user files: removable drives and other disks, not the system's own
  // mounts (/, /boot, /proc, /run, snaps...).
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    const QString root = volume.rootPath();
    // The root file system never becomes a place.
    if (!volume.isValid() || !volume.isReady() || root == QLatin1String("/")) continue;
    // A volume counts as a user volume when it is mounted under /media/, /mnt/ or /run/media/, at
    // /mnt itself, or inside the home folder.
    const bool userMount = root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/mnt/")) ||
                           root.startsWith(QLatin1String("/run/media/")) || root == QLatin1String("/mnt") ||
                           root.startsWith(QDir::homePath() + QLatin1Char('/'));
    if (!userMount) continue;
    const QString name = volume.displayName().isEmpty() ? root : volume.displayName();
    add(name, root);
  }
  return places;
}

void TBrowseForFoldersForm::CreatePlacesBar(QLayout* layout) {
  PlacesBar = new QWidget(this);
  PlacesBar->setObjectName(QStringLiteral("PlacesBar"));
  auto* row = new QHBoxLayout(PlacesBar);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  const auto places = Places();
  for (int i = 0; i < places.size(); ++i) {
    const auto& [caption, folder] = places[i];
    auto* button = new QToolButton(PlacesBar);
    button->setObjectName(QStringLiteral("Place%1").arg(i));
    button->setText(caption);
    button->setToolTip(folder);
    // Icons go by position: the first button gets the home icon, the next two a folder icon, and
    // the rest a drive icon.
    button->setIcon(style()->standardIcon(i == 0 ? QStyle::SP_DirHomeIcon
                                          : i < 3 ? QStyle::SP_DirIcon
                                                  : QStyle::SP_DriveHDIcon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    // The folder is captured by value, because places goes away when this call returns.
    connect(button, &QToolButton::clicked, this, [this, folder] { SetStartFolder(folder); });
    row->addWidget(button);
  }
  row->addStretch(1);
  layout->addWidget(PlacesBar);
}

QStringList TBrowseForFoldersForm::SortedUnique(QStringList folders) {
  // Orders by a locale comparison of the lowercase texts and breaks ties by exact order, so names
  // that differ only in case stay next to each other in a fixed order.
  std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
    const int byLocale = QString::localeAwareCompare(a.toLower(), b.toLower());
    return byLocale != 0 ? byLocale < 0 : a < b;
  });
  // unique removes only adjacent exact copies, which the sort has brought together. Example:
  // {"/b", "/a", "/A", "/a"} sorts to {"/A", "/a", "/a", "/b"} and leaves {"/A", "/a", "/b"}.
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

void TBrowseForFoldersForm::OKButtonClick() {
  QStringList folders = model_->CheckedFolders();
  // An edited path is what the user means, never the highlight it replaced.
  if (typedEdited_ && !FolderEdit->text().trimmed().isEmpty()) {
    const QString typed = TypedFolder();
    // A typed path that names no folder keeps the dialog open; TypedFolder has already shown the
    // message.
    if (typed.isEmpty()) return;
    folders << typed;
  }
  result_ = SortedUnique(folders);
  // The highlighted folder counts only when nothing is ticked and nothing was typed.
  if (result_.isEmpty()) {
    const QString current = CurrentFolder();
    if (current.isEmpty()) {
      ErrorBox(QStringLiteral("Please check or select at least one folder that you want to add."), this);
      return;
    }
    result_ = QStringList{current};
  }
  accept();
}

void TBrowseForFoldersForm::done(int result) {
  // Both accept and reject end here, so the bounds are saved however the dialog closes.
  SaveFormBounds(this, kBoundsKey);
  QDialog::done(result);
}

void TBrowseForFoldersForm::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Return and Enter never accept the dialog: they browse to the typed path, and OK must be
      // pressed to finish.
      GoToTypedFolder();
      return;
    case Qt::Key_Escape:
      reject();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

bool TBrowseForFoldersForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FolderEdit && event->type() == QEvent::FocusIn)
    QTimer::singleShot(0, FolderEdit, &QLineEdit::selectAll);
  if (watched == FolderEdit && event->type() == QEvent::KeyPress) {
    // Enter in the edit goes to the typed folder (the edit would swallow it otherwise).
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      GoToTypedFolder();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}
