#pragma once
// The results grid: a table over the scan's groups with its model and delegate, and the
// commands that act on its rows (check, uncheck, invert, remove, rename, open, locate,
// properties, the preview window), their keys and context menu, sorting by a header click, and
// the column layout kept in the settings store. It works on the scan controller's records and
// tells the window what changed through signals; it never reaches into the window.
#include <QStringList>
#include <QTableView>

#include <cstdint>
#include <memory>
#include <vector>

class QMenu;
class TDFinder;
class TDImage;
class TDupGridDelegate;
class TDupGridModel;
class TPreviewImage;
class TPreviewNavigator;
class TQuickCheckHost;
class TSettings;

class TDupGridView final : public QTableView {
  Q_OBJECT
public:
  TDupGridView(TSettings& settings, TDFinder& finder, QWidget* parent = nullptr);
  ~TDupGridView() override;

  TDupGridModel* Model() const { return model_; }
  TDupGridDelegate* Delegate() const { return delegate_; }

  // --- the result ---
  // The rows anew from the finder's groups in one model reset (single-file groups go first
  // when the settings ask for it).
  void Refill();
  // No rows: the grid lets go of the records (before they are freed).
  void Clear();
  // A scan's groups in the order of the sorted column, when groups keep together.
  void ReapplySort();
  // Column visibility and the user-checked look from the settings (after the options changed).
  void ApplyDisplaySettings();
  // Widths, positions, visibility and the sorted column into the settings store.
  void SaveLayout();
  // The preview panel that follows the current row (none: no panel).
  void SetPreviewPanel(TPreviewImage* preview);
  void ClearPreview();
  // The preview panel shows the current row's file (its group's pictures side by side in a
  // picture result).
  void ShowCurrentInPreview();
  // The result compared pictures: the Resolution column shows and the preview shows groups.
  void SetPictureResult(bool pictures);
  bool PictureResult() const { return pictures_; }

  // --- rows ---
  std::vector<int> SelectedRows() const;  // ascending
  int CurrentRow() const;                 // -1 without a current row
  // After rows went: the row that took the place of `row`, else the last one, becomes current.
  void SelectRowNear(int row);
  // The rows' cells and the totals after check states changed elsewhere.
  void RefreshCheckCells();

  // --- commands ---
  void CheckAll();
  void CheckSelected();
  void CheckAllExceptExcluded();
  void CheckAllInCurrentFolder(bool withSubfolders);
  void InvertSelected();
  void UncheckSelected();
  // "Uncheck All"; the question belongs to `owner`.
  void UncheckAll(QWidget* owner);
  // Removes the selected rows (and their records); with deleteFromDisk their files go to the
  // trash first, and a row whose file could not be trashed stays. Returns the paths that
  // could not be trashed with their reasons.
  QStringList RemoveSelectedRows(bool deleteFromDisk);
  void RemoveSelectedFromList();
  void RemoveSelectedGroups();
  void MoveSelectedToTrash();
  void RenameCurrentFile();
  void OpenCurrentWithAssociatedProgram();
  void LocateCurrentInFileManager();
  void ShowCurrentProperties();
  // Enter, double-click, "View": the preview window on the current row.
  void OpenPreviewWindow();
  // A header click: sorts by the column, the second click on it the other way round.
  void SortByColumn(int column);
  // The next header click sorts ascending again.
  void ResetSortOrder();
  // The commands act only with a current row: enables or disables them.
  void UpdateCommands();

  // The context menu and its commands by object name ("RenameFileMenu", ...).
  QMenu* PopupMenu() const { return popupMenu_; }
  QAction* Command(const QString& name) const;
  // What the quick check dialog and the preview window act through.
  TQuickCheckHost* QuickCheckHost() const { return quickCheckHost_.get(); }
  TPreviewNavigator* Navigator() const { return navigator_.get(); }

signals:
  // The result changed (checks, rows, names): the project needs saving.
  void ResultModified();
  // Check states or rows changed: the totals above the grid follow.
  void CheckTotalsChanged();
  // Groups are being re-sorted (true) or done (false); the window shows it is busy.
  void GroupSortRunning(bool running);

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  class TUpdate;
  void CreateCommands();
  void LoadLayout();
  void ApplyColumnVisibility();
  bool GridKey(QKeyEvent* event);
  void ToggleCurrentRow();
  void GoToGroup(int direction);
  void UncheckCurrentGroup();
  void SortGroupsBy(int column, bool descending);
  bool SelectionHasUserChecked() const;
  bool SetRowStates(const std::vector<int>& rows, std::uint8_t state);
  void CheckAllInFolder(const QString& folder, bool withSubfolders);
  void ShowGroupInPreview(const TDImage& current);
  void SelectGroupPicture(int index);

  TSettings& settings_;
  TDFinder& finder_;
  TDupGridModel* model_ = nullptr;
  TDupGridDelegate* delegate_ = nullptr;
  QMenu* popupMenu_ = nullptr;
  QMenu* checkMenu_ = nullptr;
  TPreviewImage* preview_ = nullptr;
  std::shared_ptr<TPreviewNavigator> navigator_;
  std::shared_ptr<TQuickCheckHost> quickCheckHost_;
  int sortColumn_ = -1;
  bool sortDescending_ = false;
  bool pictures_ = false;
};
