#pragma once
// The folder panel of the main window: the folders to scan with their two flags (excluded from
// auto-check, no self-scan), the Add/Remove/Help buttons and "Scan subfolders". The rows and
// the scan's folder list are kept in step: row i is entry i of the list.
#include <QStringList>
#include <QWidget>

#include <vector>

class QCheckBox;
class QPushButton;
class QTableWidget;
class QToolButton;
class TSettings;
struct TFolderItem;

class TFolderPanel final : public QWidget {
  Q_OBJECT
public:
  TFolderPanel(TSettings& settings, std::vector<TFolderItem>& folders, QWidget* parent = nullptr);

  // The one way a folder enters the list; false when it was there already (it becomes current).
  bool AddFolder(const QString& path);
  // "Add Folder": the folder chooser, starting at the last folder added.
  void ChooseFolders();
  void RemoveSelectedFolders();
  // Adds the dropped paths that are folders.
  void DropFolders(const QStringList& paths);
  // No folders at all.
  void Clear();
  // The rows anew from the folder list with its flags (after a project was read).
  void ShowFolderList();

  // The controls, for tests.
  QTableWidget* FoldersGrid() const { return foldersGrid_; }
  QPushButton* AddFolderButton() const { return addButton_; }
  QPushButton* RemoveFolderButton() const { return removeButton_; }
  QCheckBox* ScanSubFolders() const { return scanSubFolders_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TSettings& settings_;
  std::vector<TFolderItem>& folders_;
  QTableWidget* foldersGrid_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QPushButton* removeButton_ = nullptr;
  QToolButton* helpButton_ = nullptr;
  QCheckBox* scanSubFolders_ = nullptr;
};
