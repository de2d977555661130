#pragma once
// The main window: the folder panel and the scan panel on the right, the results grid with the
// auto-check, perform and preview boxes on the left, starting, pausing and stopping a scan, the
// progress display, what happens when a scan ends, and the project commands. It owns the scan
// controller, the directory walker and the project; the settings are handed to it.
#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class QToolButton;
class TActionPanel;
class TDFinder;
class TDFinderThread;
class TDupGridView;
class TFileIdentityCache;
class TFindFile;
class TFolderPanel;
class TMostRecentFiles;
class TOvStatusBar;
class TPreviewImage;
class TProject;
struct TResult;
class TScanPanel;
class TSettings;
class TTaskbarListProgress;
class TWhisperSplitter;

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  // The window reads and changes `settings` and saves them as it closes; they outlive it.
  explicit TMainForm(TSettings& settings, QWidget* parent = nullptr);
  ~TMainForm() override;

  // The one way a folder enters the folder list; false when it was there already.
  bool AddFolderToList(const QString& path);
  // Starts reading a project (false when the window is busy); ProjectOpened tells the end. The
  // project is shown, or a file that is refused leaves the result as it was.
  bool OpenProject(const QString& path);
  // Opens the newest entry of the recent-projects list when the option asks for it.
  void LoadLastProject();
  // "Start Scan" with its questions; the end comes as ScanEnded.
  void ActionStartScanExecute();
  // "Stop Scan" (asks first) and "Pause"/"Resume".
  void ActionStopScanExecute();
  void PauseToolButtonClick();
  bool Scanning() const;
  // A scan runs or is being shown, or project work runs: the window takes no new command yet.
  bool Busy() const;
  // Out of the tray or the task bar, to the front.
  void TrayIconDblClick();

  // The program's parameters (without its name), for "-exp LIST" and "-s" after a scan.
  std::vector<std::u16string> CommandLineParams;

  // The panels of the window, and the preview beside the auto-check and perform box.
  TScanPanel* ScanPanel() const;
  TFolderPanel* FolderPanel() const;
  TDupGridView* GridView() const;
  TActionPanel* ActionPanel() const;
  TPreviewImage* PreviewPanel() const;

  // The result on display: the folders of the scan, its records and groups.
  const TDFinder& Result() const;
  // The project on display (no file name while untitled).
  const TProject& CurrentProject() const;
  // The projects of the "Reopen" menu, newest first; AddRecentProject puts one on top.
  const TMostRecentFiles& RecentProjects() const;
  void AddRecentProject(const QString& path);

signals:
  // The window is idle again after a scan (or after a project was shown).
  void ScanEnded();
  // OpenProject's end: the project is shown and the window idle (ok), or the file was refused.
  void ProjectOpened(bool ok);
  // The end of "Save Project" or "Save As": the file is written (ok), or the error was shown.
  void ProjectSaved(bool ok);
  // The end of "Export...": the file is written (ok), or the error was shown.
  void ResultExported(bool ok);

protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  // Tests and benchmarks reach the scan's inner state through tests/gui/MainFormProbe.h.
  friend class TMainFormProbe;

  // How AutoCheckAndRefill came to run.
  enum class TRefill {
    GroupsOnly,  // the grid anew from the groups and their check states
    AfterScan,   // the rule first, as a scan ends
    Button,      // the rule first, from a button: refused when every folder is excluded
  };

  // --- construction ---
  void FormCreate();
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  QWidget* CreateLeftPanel();
  QWidget* CreateBottomPanel();
  void CreateStatusBar();
  void CreateTray();
  void LoadControlsFromSettings();
  void ConnectScanPanel();
  void SetupCheckingPanel();  // the auto-check box's buttons, quick check
  void SetupPerformAndProjects();

  // --- commands ---
  void ActionNewScanExecute();
  // Starts the save (false when the window is busy or the chooser was cancelled); the end
  // comes as ProjectSaved.
  bool ActionSaveProjectExecute();
  void PerformActionButtonClick();
  // The auto-check rule applied first (after a scan, from a button) or not; either way the
  // grid is refilled from the groups in one model reset.
  void AutoCheckAndRefill(TRefill how);
  // What happens when a scan has ended (fromThread) or a project has been read. It goes on in
  // steps from the event loop and ends with ScanEnded.
  void ScanFinished(bool fromThread);
  // Each tick of Timer, and once more as a scan ends: the scan's phase, progress and count
  // in the title and the status bar.
  void ShowScanProgress();
  // True while the progress display shows the tray (a tray exists on this desktop).
  bool TrayAvailable() const;

  // --- the scan ---
  void EnableScanControls(bool enable);
  void SetScanButtonStop(bool stop);
  void SetProgressMarquee(bool on);
  void SetTitleText(const QString& text);
  void StartTrayAnimation(bool on);
  void ReturnToIdle(int countdownResult);
  // The steps after ScanFinished, each run from the event loop so the window paints between.
  void ContinueScanFinish(bool fromThread, std::function<void()> step);
  void ShowScanResult(bool fromThread);
  void FinishScanSave(bool fromThread);
  void ShowScanDone(bool fromThread);
  void FinishScanReport(bool fromThread);
  void EndScanFinish(bool fromThread, int countdownResult);
  void ProjectShown();
  // Writes the list on its thread, then runs `then` from the event loop.
  void WriteSkippedFoldersFile(const QString& path, std::function<void()> then);
  void ScanThreadEnded();
  // Where the automatic project and the skipped-folders list go.
  static QString DocumentsFolder();

  // --- the result ---
  void SetProjectModified(bool modified);
  void UpdateCheckSummary();
  void QuickCheckClick();

  // --- perform ---
  bool RequireAdministrator();
  // Before an action that gives files up on a result whose method did not compare every
  // byte: the question, and the byte check when chosen. True when the action may go on.
  bool ConfirmInexactResult(int action);
  // True when two checked files share a name (letter case ignored).
  bool SameNamesInSelection() const;

  // --- projects, filter, options ---
  void ActionOpenProjectExecute();
  void MRUMenuClick(int index);
  bool ActionSaveAsProjectExecute();  // as ActionSaveProjectExecute, always with the chooser
  void MenuFileExportClick();         // the end comes as ResultExported
  // "-exp LIST" after a scan: false when none was asked for; else the export starts on its
  // thread and `then` runs from the event loop, told whether "-s" ends the program.
  bool StartCommandLineExport(std::function<void(bool terminate)> then);
  void FilterToolButtonClick();
  void ActionOptionsExecute();
  void EnterBusy(const QString& status);
  void LeaveBusy();
  // Runs project work that writes a file on its thread in the busy state; `done` gets its
  // outcome from the event loop once the window has left the busy state. Work that throws
  // fails with `failure` and the exception's text.
  void StartProjectJob(const QString& status, const QString& failure, std::function<TResult()> work,
                       std::function<void(const TResult&)> done);
  // Runs `work` on its thread beside the event loop, then `done` from the event loop.
  void StartProjectWork(TProject& project, const QString& status, std::function<void()> work,
                        std::function<void()> done);
  void WaitForProjectWork();
  void ShowReadProject(TDFinder& loaded, const TProject& reader, bool ok, const std::u16string& error);
  // Writes the project's file; `done` gets the outcome.
  void SaveProjectFile(std::function<void(const TResult&)> done);
  void ApplyProjectSettings();
  void StoreScanSettingsInProject();

  // --- closing, tray ---
  bool FormCloseQuery();
  void FormClose();
  void MinimizeToTray();
  void ApplyStoredBounds();
  void MenuHelpAboutClick();

  TSettings& settings_;
  std::unique_ptr<TDFinder> DFinder;       // the scan controller
  std::unique_ptr<TFindFile> FindFile;     // the directory walker
  std::unique_ptr<TProject> Project;
  std::unique_ptr<TMostRecentFiles> RecentFiles;
  std::unique_ptr<TDFinderThread> ScanThread;  // the running scan, none when idle
  // The device and inode of the shown records' files, for the figures above the grid.
  std::unique_ptr<TFileIdentityCache> FileIdentities;

  TScanPanel* ScanPanel_ = nullptr;
  TFolderPanel* FolderPanel_ = nullptr;
  TDupGridView* GridView_ = nullptr;
  TActionPanel* ActionPanel_ = nullptr;
  TPreviewImage* PreviewImage = nullptr;

  QToolBar* ToolBar = nullptr;
  QAction* ActionNewScan = nullptr;
  QAction* ActionStartScan = nullptr;
  QAction* ActionStopScan = nullptr;
  QAction* ActionOptions = nullptr;
  QAction* ActionOpenProject = nullptr;
  QAction* ActionSaveProject = nullptr;
  QAction* ActionSaveAsProject = nullptr;
  QAction* ActionExport = nullptr;
  QToolButton* PauseToolButton = nullptr;
  QToolButton* FilterToolButton = nullptr;
  QToolButton* AutoCheckToolButton = nullptr;
  QToolButton* StartScanToolButton = nullptr;
  QToolButton* AddFolderToolButton = nullptr;
  QToolButton* QuickCheckToolButton = nullptr;
  QMenu* MenuFile = nullptr;
  QMenu* MenuReopen = nullptr;
  QMenu* MenuHelp = nullptr;
  QLabel* DupListPanel = nullptr;  // the check totals above the grid
  QWidget* LeftPanel = nullptr;
  QWidget* BottomPanel = nullptr;
  QGroupBox* PreviewGroupBox = nullptr;
  QWidget* RightPanel = nullptr;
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
  QTimer* Timer = nullptr;  // progress display, 250 ms, only during a scan
  QTimer* trayAnimation_ = nullptr;
  int trayFrame_ = 0;

  bool ResultFromProject = false;   // the result on display was read from a project file
  int ScanFindMode = 0;             // the comparison method of the running (or last) scan
  int ResultFindMode = 0;           // the comparison method that made the result on display
  double ResultSimilarity = 100.0;  // and its similarity threshold
  bool closing_ = false;            // close query answered: the completion handler will not run
  bool closed_ = false;             // FormClose ran
  bool projectWork_ = false;        // project work runs: no other project command, no closing
  bool openingProject_ = false;     // a project read is being shown: its end is ProjectOpened
  bool finishing_ = false;          // the steps after a scan (or project read) are under way
  std::jthread recordsFreeing_;     // frees the records a newly opened project replaced
};
