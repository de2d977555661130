#pragma once
// TBrowseForFoldersForm: "Browse For Folders", the folder tree of the "Add Folder" command.
// The user ticks several folders (a ticked folder takes everything below it; a folder with
// some ticked subfolders shows a partly filled box) or selects one, and presses OK.
//
//   TBrowseForFoldersForm dialog(mainWindow);
//   dialog.SetStartFolder(start);
//   if (ExecModal(dialog) != QDialog::Accepted) return;
//   for (const QString& folder : dialog.SelectedFolders()) AddFolderToList(folder);
//
// Folder paths compare exactly (Linux names are case-sensitive: X and x are two folders).
// SelectedFolders() are sorted for people (locale order, ignoring case, then exact order)
// and hold no duplicates. Hidden folders are shown; the trash folders are not.
#include <QDialog>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QPair>
#include <QStringList>

class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

// The folder tree's check boxes over the file system model.
class TFolderCheckModel final : public QSortFilterProxyModel {
  Q_OBJECT

public:
  explicit TFolderCheckModel(QFileSystemModel* source, QObject* parent = nullptr);

  QFileSystemModel* FileSystem() const { return fs_; }
  QString PathOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const QString& path) const;

  Qt::CheckState StateOf(const QString& path) const;
  // Ticks or unticks a folder. Unticking a folder below a ticked one keeps its loaded
  // siblings (and those of the folders between) ticked.
  void SetChecked(const QString& path, bool checked);
  // The ticked folders, topmost only (a ticked folder stands for its subfolders).
  QStringList CheckedFolders() const { return QStringList(checked_.begin(), checked_.end()); }
  bool AnyChecked() const { return !checked_.isEmpty(); }

  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
  void CheckedChanged();

protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
  void NotifyChanged(const QString& path);
  void NotifySubtree(const QModelIndex& index);

  QFileSystemModel* fs_;
  QSet<QString> checked_;
  QSet<QString> hidden_;  // the trash folders
};

class TBrowseForFoldersForm final : public QDialog {
  Q_OBJECT

public:
  explicit TBrowseForFoldersForm(QWidget* parent = nullptr);
  ~TBrowseForFoldersForm() override;

  QLabel* TopLabel = nullptr;
  QTreeView* VET = nullptr;
  QLabel* FolderLabel = nullptr;
  QLineEdit* FolderEdit = nullptr;
  QPushButton* GotoButton = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QWidget* PlacesBar = nullptr;  // Home, Desktop, Documents and the mounted volumes

  TFolderCheckModel* Model() const { return model_; }

  // Browses to the folder: expands the tree down to it and selects it.
  void SetStartFolder(const QString& path);
  // The result after OK.
  QStringList SelectedFolders() const { return result_; }
  // The selected folder's path, or empty.
  QString CurrentFolder() const;

  // "Go To" and Enter: browses to the typed folder, or says it does not exist.
  void GoToTypedFolder();
  // OK: the ticked folders, and the typed folder when the user edited the path (a missing
  // one is refused with a message), else the selected one; with none, a message and no close.
  void OKButtonClick();
  // The places offered above the tree: (caption, folder) of Home, Desktop, Documents and
  // each mounted volume that holds user files.
  static QList<QPair<QString, QString>> Places();
  void UpdateOkButton();

  // Sorted for people, without duplicates; exact comparison decides what is a duplicate.
  static QStringList SortedUnique(QStringList folders);

  void done(int result) override;

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void VETChange();
  void CreatePlacesBar(QLayout* layout);
  // The typed folder as an absolute path, or empty (after the message) when it does not exist.
  QString TypedFolder();

  QFileSystemModel* fs_ = nullptr;
  TFolderCheckModel* model_ = nullptr;
  QStringList result_;
  bool restoredBounds_ = false;
  bool typedEdited_ = false;  // the path field holds what the user typed, not the highlight
};
