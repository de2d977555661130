#pragma once
// The main window: the folder list and the scan panel on the right, the results grid on the
// left, starting, pausing and stopping a scan, the progress display, and what happens when a
// scan ends. It owns the scan controller, the directory walker, the project and the settings.
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QKeyEvent;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QSystemTrayIcon;
class QTableView;
class QTableWidget;
class QTimer;
class QToolBar;
class QToolButton;
class TDFinder;
class TDFinderThread;
class TDupGridDelegate;
class TDupGridModel;
class TFileIdentityCache;
class TFindFile;
class TMostRecentFiles;
class TProject;
class TPreviewImage;
class TPreviewNavigator;
class TQuickCheckHost;
class TOvStatusBar;
class TTaskbarListProgress;
class TWhisperSplitter;

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // --- the objects the window owns ---
  std::unique_ptr<TDFinder> DFinder;       // the scan controller
  std::unique_ptr<TFindFile> FindFile;     // the directory walker
  std::unique_ptr<TProject> Project;
  std::unique_ptr<TMostRecentFiles> RecentFiles;
  std::unique_ptr<TDFinderThread> ScanThread;  // the running scan, none when idle

  // --- controls ---
  QToolBar* ToolBar = nullptr;
  QAction* ActionNewScan = nullptr;
  QAction* ActionStartScan = nullptr;
  QAction* ActionStopScan = nullptr;
  QAction* ActionOptions = nullptr;
  QAction* ActionOpenProject = nullptr;
  QAction* ActionSaveProject = nullptr;
  QAction* ActionSaveAsProject = nullptr;
  QAction* ActionExport = nullptr;
  QToolButton* StartScanToolButton = nullptr;
  QToolButton* PauseToolButton = nullptr;
  QToolButton* AddFolderToolButton = nullptr;
  QToolButton* FilterToolButton = nullptr;
  QToolButton* AutoCheckToolButton = nullptr;
  QToolButton* QuickCheckToolButton = nullptr;
  QMenu* MenuFile = nullptr;
  QMenu* MenuReopen = nullptr;
  QMenu* MenuHelp = nullptr;

  QWidget* LeftPanel = nullptr;
  QLabel* DupListPanel = nullptr;
  QTableView* DupGrid = nullptr;
  TDupGridModel* DupGridModel = nullptr;
  TDupGridDelegate* DupGridDelegate = nullptr;
  QWidget* BottomPanel = nullptr;
  QGroupBox* AutoCheckGroupBox = nullptr;
  QComboBox* AutoCheckCombo = nullptr;
  QComboBox* DateType = nullptr;
  QPushButton* AutoCheckButton = nullptr;
  QPushButton* AutoAdvancedButton = nullptr;
  QComboBox* PerformActionComboBox = nullptr;
  QLineEdit* MoveToFolder = nullptr;
  QCheckBox* DeleteEmptyFolders = nullptr;
  QCheckBox* KeepFolderStructure = nullptr;
  QPushButton* PerformActionButton = nullptr;
  QGroupBox* PreviewGroupBox = nullptr;
  QWidget* PreviewPanel = nullptr;

  QWidget* RightPanel = nullptr;
  QWidget* RightTopPanel = nullptr;
  QTableWidget* FoldersGrid = nullptr;
  QPushButton* AddFolderButton = nullptr;
  QPushButton* RemoveFolderButton = nullptr;
  QToolButton* HelpFolderButton = nullptr;
  QCheckBox* ScanSubFolders = nullptr;
  QWidget* ScanPanel = nullptr;
  QComboBox* CompareMethod = nullptr;
  QDoubleSpinBox* SimilaritySpinEdit = nullptr;
  QComboBox* AfterScan = nullptr;
  QCheckBox* ScanEqualExtOnly = nullptr;
  QCheckBox* DoNotCompareExt = nullptr;
  QCheckBox* TreatCopyXAsSameName = nullptr;
  QPushButton* ScanButton = nullptr;

  QSplitter* VertSplitter = nullptr;   // left | right
  QSplitter* HorzSplitter = nullptr;   // grid / bottom panel
  QSplitter* ScanSplitter = nullptr;   // folders / scan panel

  TOvStatusBar* StatusBar = nullptr;
  TTaskbarListProgress* TaskbarProgress = nullptr;  // the dock entry mirrors StatusProgressBar
  TWhisperSplitter* VertWhisper = nullptr;         // decorates the right panel's splitter
  QLabel* StatusPanel0 = nullptr;
  QLabel* StatusPanel1 = nullptr;
  QProgressBar* StatusProgressBar = nullptr;

  QSystemTrayIcon* TrayIcon = nullptr;
  QMenu* TrayMenu = nullptr;
  QAction* StartScanTrayMenu = nullptr;
  QAction* PauseTrayMenu = nullptr;
  QAction* menuTrayRestore = nullptr;
  QAction* menuTrayExit = nullptr;
  QTimer* Timer = nullptr;            // progress display, 250 ms, only during a scan

  // --- operations ---
  void EnableScanControls(bool enable);
  void UpdateCopyXOption();
  void SetProjectModified(bool modified);
  void UpdateCheckSummary();
  // With a sender (the Autocheck buttons, or the window itself at the end of a scan) the
  // auto-check rule is applied first; without (nullptr), the grid is only refilled from the
  // groups and their check states. Either way the grid is refilled in one model reset.
  void AutoCheckAndRefill(QObject* sender);
  // The one way a folder enters the list; false when it was there already.
  bool AddFolderToList(const QString& path);
  // What happens when a scan has ended (fromThread) or a project has been read.
  void ScanFinished(bool fromThread);
  // Each tick of Timer, and once more as a scan ends: the scan's phase, progress and count
  // in the title and the status bar.
  void ShowScanProgress();
  bool Scanning() const;
  // True while the progress display shows the tray (a tray exists on this desktop).
  bool TrayAvailable() const;

  // Where the automatic project and the skipped-folders list go.
  static QString DocumentsFolder();


  // grid, checking and list commands
  QMenu* DupGridPopupMenu = nullptr;
  QAction* OpenMenu = nullptr;
  QAction* OpenShellMenu = nullptr;
  QAction* RenameFileMenu = nullptr;
  QAction* RemoveFromListMenu = nullptr;
  QAction* RemoveGroupMenu = nullptr;
  QAction* DeleteImageMenu = nullptr;
  QAction* ExploreFolderMenu = nullptr;
  QMenu* CheckMenu = nullptr;
  QAction* CheckAllExceptExcluded = nullptr;
  QAction* CheckSelectedMenu = nullptr;
  QAction* CheckAllInCurrentFolder = nullptr;
  QAction* CheckAllInCurrentFolderAndSubfolders = nullptr;
  QAction* MenuInvertSelected = nullptr;
  QAction* UncheckSelectedMenu = nullptr;
  QAction* PropertiesPopupMenu = nullptr;
  QPushButton* ClearButton = nullptr;  // "Uncheck All"
  QLabel* AutoCheckHint = nullptr;

  void CreateGridCommands();  // the context menu, its shortcuts and the grid's keys
  void DupGridPopupMenuPopup();
  // Without a sender every row is checked, otherwise the selected rows.
  void CheckSelectedMenuClick(bool withSender = true);
  void CheckAllExceptExcludedClick();
  void CheckAllInFolder(const QString& folder, bool withSubfolders);
  void CheckAllInCurrentFolderClick();
  void CheckAllInCurrentFolderAndSubfoldersClick();
  void MenuInvertSelectedClick();
  void UncheckSelectedMenuClick();
  // "Uncheck All"; the question belongs to `owner` (this window when null).
  void ClearButtonClick(QWidget* owner = nullptr);
  bool SelectionHasUserChecked() const;
  // Removes the selected rows (and their records); with deleteFromDisk their files go to the
  // trash first, and a row whose file could not be trashed stays. Returns the paths that
  // could not be trashed with their reasons.
  QStringList RemoveSelectedRows(bool deleteFromDisk);
  void RemoveFromListMenuClick();
  void RemoveGroupMenuClick();
  void DeleteImageMenuClick();
  void RenameFileMenuClick();
  void OpenShellMenuClick();
  void ExploreFolderMenuClick();
  void PropertiesPopupMenuClick();
  // Moves the current row to the first row of the next (+1) or previous (-1) group.
  void GoToGroup(int direction);
  // Space on the current row: 0 when checked, else 2.
  void ToggleCurrentRow();
  // Rows of the selection, ascending.
  std::vector<int> SelectedRows() const;
  int CurrentRow() const;
  // Writes `state` into the rows; true when a state changed.
  bool SetRowStates(const std::vector<int>& rows, std::uint8_t state);
  void RefreshCheckCells();
  bool GridKey(QKeyEvent* event);
  void SetupGridExtras();     // keys, double-click, preview panel, sorting, column layout
  void GridOpenPreview();     // Enter / double-click / "View": the preview window on the row
  void ClearPreview();
  void DupGridSelectCell();   // a row became current: the preview panel follows
  void UncheckCurrentGroup(); // the U key
  void DupGridSortClick(int column);
  void DupGridAfterSort(int column, bool descending);
  void ReapplyGridSort();
  void ApplyColumnVisibility();
  void LoadGridLayout();
  void SaveGridLayout();
  void AutoCheckComboChange();
  void UpdateExcludeButton();
  void AutoAdvancedButtonClick();
  void QuickCheckClick();
  void SetupCheckingPanel();  // "Uncheck All", the exclusion indicator, quick check
  int LastAutoCheckType = -1;
  TPreviewImage* PreviewImage = nullptr;
  std::shared_ptr<TPreviewNavigator> GridNavigator;
  std::shared_ptr<TQuickCheckHost> QuickCheckHost;
  int SortColumn = -1;
  bool SortDescending = false;
  // end of grid, checking and list commands

  // --- handlers ---
  void ActionNewScanExecute();
  void ActionStartScanExecute();
  void ActionStopScanExecute();
  void PauseToolButtonClick();
  void AddFolderButtonClick();
  void RemoveFolderButtonClick();
  void DropFolders(const QStringList& paths);
  void TrayIconDblClick();
  void MenuHelpAboutClick();

  // perform, filter, options and projects
  bool ResultFromProject = false;  // the result on display was read from a project file
  int ResultFindMode = 0;          // the comparison method that made the result on display
  double ResultSimilarity = 100.0; // and its similarity threshold
  // The device and inode of the shown records' files, for the figures above the grid.
  std::unique_ptr<TFileIdentityCache> FileIdentities;
  int ScanFindMode = 0;            // the comparison method of the running (or last) scan
  // The program's parameters (without its name), for "-exp LIST" and "-s" after a scan.
  std::vector<std::u16string> CommandLineParams;
  void SetupPerformAndProjects();
  void PerformActionButtonClick();
  // Before an action that gives files up on a result whose method did not compare every
  // byte: the question, and the byte check when chosen. True when the action may go on.
  bool ConfirmInexactResult(int action);
  void PerformActionComboBoxChange(int index);
  bool RequireAdministrator();
  void MoveToFolderButtonClick();
  // True when two checked files share a name (letter case ignored).
  bool SameNamesInSelection() const;
  void ActionOpenProjectExecute();
  // Reads a project and shows it; a file that is refused leaves the result as it was.
  bool OpenProject(const QString& path);
  void MRUMenuClick(int index);
  bool ActionSaveProjectExecute();
  bool ActionSaveAsProjectExecute();
  void MenuFileExportClick();
  // Opens the newest entry of the recent-projects list when the option asks for it.
  void LoadLastProject();
  // After a completed scan: the "-exp" targets; true when "-s" asks the program to end.
  bool CommandLineExportAfterScan();
  void FilterToolButtonClick();
  void ActionOptionsExecute();

signals:
  // The window is idle again after a scan (or after a project was shown).
  void ScanEnded();

protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FormCreate();
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  QWidget* CreateLeftPanel();
  QWidget* CreateBottomPanel();
  QWidget* CreateFoldersPanel();
  QWidget* CreateScanPanel();
  void CreateStatusBar();
  void CreateTray();
  void LoadControlsFromSettings();
  void ConnectScanPanel();

  void CompareMethodChange();
  void SetScanButtonStop(bool stop);
  void SetProgressMarquee(bool on);
  void SetTitleText(const QString& text);
  void StartTrayAnimation(bool on);
  void ReturnToIdle(int countdownResult);
  void WriteSkippedFoldersFile(const QString& path);
  void ScanThreadEnded();
  bool FormCloseQuery();
  void FormClose();
  void MinimizeToTray();
  void ApplyStoredBounds();

  bool closing_ = false;           // close query answered: the completion handler will not run
  bool closed_ = false;            // FormClose ran
  QTimer* trayAnimation_ = nullptr;
  int trayFrame_ = 0;
  // perform, filter, options and projects
  void EnterBusy(const QString& status);
  void LeaveBusy();
  // Runs project work (reading, writing, exporting) on a thread of its own while the window
  // keeps painting and shows the files done; returns when the work has ended.
  void RunProjectWork(TProject& project, const QString& status, const std::function<void()>& work);
  bool SaveProjectFile(std::u16string& error);
  bool projectWork_ = false;  // project work runs: no other project command, no closing
  std::jthread recordsFreeing_;  // frees the records a newly opened project replaced
  void ApplyProjectSettings();
  void StoreScanSettingsInProject();
  void SelectRowNear(int row);
  bool openingProject_ = false;
};
