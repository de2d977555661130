// The main window: construction, layout, menus, tray, closing.
#include "app/forms/MainUnit.h"

#include "app/forms/ActionPanel.h"
#include "app/forms/AppInfo.h"
#include "app/forms/DupGridModel.h"
#include "app/forms/DupGridView.h"
#include "preview/PreviewImage.h"
#include "app/forms/MainIcons.h"
#include "app/forms/MainDialogs.h"
#include "app/forms/FolderPanel.h"
#include "app/forms/ScanPanel.h"
#include "widgets/QtText.h"
#include "settings/SettingsUnit.h"
#include "checking/CheckTotals.h"
#include "engine/DFinder.h"
#include "engine/FindFile.h"
#include "engine/ScanThread.h"
#include "platform/FileHelpers.h"
#include "platform/KnownFolders.h"
#include "project/MruUnit.h"
#include "project/Project.h"
#include "widgets/AppIcon.h"
#include "widgets/FormBounds.h"
#include "widgets/HelpTopics.h"
#include "widgets/MsgBoxes.h"
#include "widgets/OvStatusBar.h"
#include "widgets/ProgressBarFix.h"
#include "widgets/TaskbarProgress.h"
#include "widgets/UWhisperSplitter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <iterator>

namespace {

// Adds a 76x54 button with the text under its icon. The caption doubles as the tool tip, and the
// bar owns the button.
QToolButton* ToolButton(QToolBar* bar, const QString& caption, const QIcon& icon,
                        const QString& name) {
  auto* button = new QToolButton(bar);
  button->setObjectName(name);
  button->setText(caption);
  button->setToolTip(caption);
  button->setIcon(icon);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setMinimumSize(76, 54);
  bar->addWidget(button);
  return button;
}

// Unlike ToolButton, caption, icon and enabled state come from the action, so enabling the action
// enables the button.
QToolButton* ActionButton(QToolBar* bar, QAction* action, const QString& name) {
  auto* button = new QToolButton(bar);
  button->setObjectName(name);
  button->setDefaultAction(action);
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setMinimumSize(76, 54);
  bar->addWidget(button);
  return button;
}

}  // namespace

// All building happens in FormCreate. settings_ is a reference, so the settings object must
// outlive the window.
TMainForm::TMainForm(TSettings& settings, QWidget* parent) : QMainWindow(parent), settings_(settings) {
  FormCreate();
}

TMainForm::~TMainForm() {
  // A window destroyed without closing (tests) still ends its scan and saves.
  if (ScanThread) {
    // This is set before stopping, as in FormCloseQuery, so the scan's completion path skips its
    // work.
    closing_ = true;
    ScanThread->Stop();
    ScanThread->WaitFor();
    ScanThread.reset();
  }
  // Project work must end before FormClose below frees Project and DFinder.
  WaitForProjectWork();
  // closed_ is already true when closeEvent ran FormClose, so it runs only once.
  if (!closed_) FormClose();
}

// --- creation ----------------------------------------------------------------------------------

void TMainForm::FormCreate() {
  setObjectName(QStringLiteral("MainForm"));
  setWindowIcon(AppIcon());
  setAcceptDrops(true);

  // The engine objects come first because the project, folder panel and grid are all built from
  // DFinder or its FolderList.
  DFinder = std::make_unique<TDFinder>();
  FileIdentities = std::make_unique<TFileIdentityCache>();
  FindFile = std::make_unique<TFindFile>();
  Project = std::make_unique<TProject>(*DFinder);
  RecentFiles = std::make_unique<TMostRecentFiles>();
  RecentFiles->SetRegPath(RegistryRoot);

  // Actions come before the menus and toolbar, which add these same action objects.
  CreateActions();
  CreateMenus();
  CreateToolBar();

  // VertSplitter puts the grid side on the left and, on the right, ScanSplitter with the folder
  // list above the scan panel.
  VertSplitter = new QSplitter(Qt::Horizontal, this);
  VertSplitter->setObjectName(QStringLiteral("VertSplitter"));
  VertSplitter->addWidget(CreateLeftPanel());
  RightPanel = new QWidget(VertSplitter);
  auto* rightLayout = new QVBoxLayout(RightPanel);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  ScanSplitter = new QSplitter(Qt::Vertical, RightPanel);
  ScanSplitter->setObjectName(QStringLiteral("ScanSplitter"));
  FolderPanel_ = new TFolderPanel(settings_, DFinder->FolderList, ScanSplitter);
  ScanSplitter->addWidget(FolderPanel_);
  ScanPanel_ = new TScanPanel(settings_, ScanSplitter);
  ScanSplitter->addWidget(ScanPanel_);
  // Extra height goes to the folder list; the scan panel keeps its size.
  ScanSplitter->setStretchFactor(0, 1);
  ScanSplitter->setStretchFactor(1, 0);
  ScanSplitter->setChildrenCollapsible(false);
  rightLayout->addWidget(ScanSplitter);
  VertSplitter->addWidget(RightPanel);
  VertSplitter->setStretchFactor(0, 1);
  VertSplitter->setStretchFactor(1, 0);
  VertSplitter->setChildrenCollapsible(false);
  // Limits of the splitters: the right panel at least 280 wide and the left side at least
  // 660; the bottom panel at least 220 high and the grid 300 less than the window; the
  // scan panel 270 high and the folder list 250.
  RightPanel->setMinimumWidth(280);
  // LeftPanel and BottomPanel exist here because CreateLeftPanel ran inside the addWidget call
  // above.
  LeftPanel->setMinimumWidth(655);
  BottomPanel->setMinimumHeight(220);
  ScanPanel_->setMinimumHeight(270);
  FolderPanel_->setMinimumHeight(150);
  setCentralWidget(VertSplitter);
  VertSplitter->setSizes({840, 340});
  // MinSize 280 matches the right panel's minimum width.
  VertWhisper = new TWhisperSplitter(VertSplitter, RightPanel, this);
  VertWhisper->GripCount = 20;
  VertWhisper->GripBitmap = DefaultGripBitmap();
  VertWhisper->MinSize = 280;

  CreateStatusBar();
  CreateTray();

  // Calls ShowScanProgress four times a second once it runs; it is not started here.
  Timer = new QTimer(this);
  Timer->setObjectName(QStringLiteral("Timer"));
  Timer->setInterval(250);
  connect(Timer, &QTimer::timeout, this, &TMainForm::ShowScanProgress);

  // Escape stops a scan from anywhere in the window.
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  esc->setContext(Qt::WindowShortcut);
  connect(esc, &QShortcut::activated, this, &TMainForm::ActionStopScanExecute);
  auto* f1 = new QShortcut(QKeySequence(QKeySequence::HelpContents), this);
  connect(f1, &QShortcut::activated, this, [this] { OpenHelpTopic(kHelpMainWindow, this); });

  setWindowTitle(AppTitle());
  // An empty display name keeps Qt from appending the application name to the title built from the
  // project.
  QApplication::setApplicationDisplayName(QString());
  // This also sets the title, through SetProjectModified.
  LoadControlsFromSettings();
  ConnectScanPanel();
  // The preview panel in the " Preview " box.
  if (auto* placeholder = PreviewGroupBox->findChild<QWidget*>(QStringLiteral("PreviewPanel"))) {
    PreviewImage = new TPreviewImage(&settings_, PreviewGroupBox);
    PreviewImage->setObjectName(QStringLiteral("PreviewImage"));
    delete PreviewGroupBox->layout()->replaceWidget(placeholder, PreviewImage);  // the old item is ours
    // The place holder stays a child of the box, so it is hidden rather than deleted.
    placeholder->hide();
  }
  GridView_->SetPreviewPanel(PreviewImage);
  SetupCheckingPanel();
  SetupPerformAndProjects();
  // Starts idle: scan controls on, Stop off and the start action on the scan button.
  EnableScanControls(true);
  SetScanButtonStop(false);
  setMinimumSize(945, 640);
  resize(1180, 760);
  // Stored bounds replace the default size. ApplyStoredBounds applies them again after the window
  // is shown.
  RestoreFormBounds(this, QStringLiteral("MainForm"));
}

void TMainForm::CreateActions() {
  // Makes an action with its icon, caption, tool tip and object name in one call; the form owns
  // it.
  auto make = [this](const QString& caption, TMainImage image, const QString& name) {
    auto* action = new QAction(MainImage(image), caption, this);
    action->setObjectName(name);
    action->setToolTip(caption);
    return action;
  };
  ActionNewScan = make(QStringLiteral("New Project"), TMainImage::New, QStringLiteral("ActionNewScan"));
  ActionNewScan->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
  ActionStartScan = make(QStringLiteral("Start Scan"), TMainImage::Play, QStringLiteral("ActionStartScan"));
  ActionStopScan = make(QStringLiteral("Stop Scan"), TMainImage::Stop, QStringLiteral("ActionStopScan"));
  ActionOptions = make(QStringLiteral("Options..."), TMainImage::Settings, QStringLiteral("ActionOptions"));
  ActionOpenProject = make(QStringLiteral("Open Project"), TMainImage::Open, QStringLiteral("ActionOpenProject"));
  ActionOpenProject->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
  ActionSaveProject = make(QStringLiteral("Save Project"), TMainImage::Save, QStringLiteral("ActionSaveProject"));
  ActionSaveProject->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
  ActionSaveAsProject = make(QStringLiteral("Save As"), TMainImage::Save, QStringLiteral("ActionSaveAsProject"));
  // Export has no image, so it is a plain action shown as text only.
  ActionExport = new QAction(QStringLiteral("Export..."), this);
  ActionExport->setObjectName(QStringLiteral("ActionExport"));
  connect(ActionNewScan, &QAction::triggered, this, &TMainForm::ActionNewScanExecute);
  connect(ActionStartScan, &QAction::triggered, this, &TMainForm::ActionStartScanExecute);
  connect(ActionStopScan, &QAction::triggered, this, &TMainForm::ActionStopScanExecute);
  // Options, projects and export are wired in SetupPerformAndProjects.
}

void TMainForm::CreateMenus() {
  MenuFile = menuBar()->addMenu(QStringLiteral("&File"));
  MenuFile->addAction(ActionNewScan);
  // This menu item has its own longer caption and forwards to ActionOpenProject, so both run the
  // same handler.
  QAction* open = MenuFile->addAction(QStringLiteral("Open Project..."));
  open->setShortcut(ActionOpenProject->shortcut());
  connect(open, &QAction::triggered, ActionOpenProject, &QAction::trigger);
  MenuReopen = MenuFile->addMenu(QStringLiteral("Reopen"));
  MenuReopen->setObjectName(QStringLiteral("MenuReopen"));
  MenuFile->addAction(ActionSaveProject);
  QAction* saveAs = MenuFile->addAction(QStringLiteral("Save Project As..."));
  connect(saveAs, &QAction::triggered, ActionSaveAsProject, &QAction::trigger);
  MenuFile->addAction(ActionExport);
  MenuFile->addSeparator();
  MenuFile->addAction(ActionOptions);
  MenuFile->addSeparator();
  QAction* exit = MenuFile->addAction(QStringLiteral("Exit"));
  exit->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
  exit->setShortcutContext(Qt::WidgetShortcut);  // Ctrl+X stays "cut" in the edit boxes
  connect(exit, &QAction::triggered, this, &QWidget::close);
  // Rebuilds the Reopen submenu from the recent list. It is stored as OnChange so changes to the
  // list refresh it, and it is called once for the initial state.
  auto reopen = [this] {
    MenuReopen->clear();
    const auto captions = RecentFiles->Captions();
    for (const auto& caption : captions) MenuReopen->addAction(Q(caption));
    MenuReopen->setEnabled(!captions.empty());
  };
  RecentFiles->OnChange = reopen;
  reopen();

  MenuHelp = menuBar()->addMenu(QStringLiteral("&Help"));
  QAction* help = MenuHelp->addAction(MainImage(TMainImage::Help, 16), QStringLiteral("Help"));
  help->setShortcut(QKeySequence(QKeySequence::HelpContents));
  help->setShortcutContext(Qt::WidgetShortcut);  // F1 is the window's own shortcut
  connect(help, &QAction::triggered, this, [this] { OpenHelpTopic(kHelpContents, this); });
  MenuHelp->addSeparator();
  // The lambda keeps the raw pointer, so address must outlive the menu; only the named page
  // constants are passed.
  auto page = [this](TMainImage image, const QString& caption, const char* address) {
    QAction* item = MenuHelp->addAction(MainImage(image, 16), caption);
    connect(item, &QAction::triggered, this,
            [this, address] { OpenMakerPage(QString::fromLatin1(address), this); });
  };
  page(TMainImage::Home, QStringLiteral("Go To Homepage"), kHomePage);
  QAction* tell = MenuHelp->addAction(MainImage(TMainImage::Tell, 16), QStringLiteral("Tell A Friend"));
  connect(tell, &QAction::triggered, this, [this] { TellAFriend(this); });
  page(TMainImage::Mail, QStringLiteral("Support"), kSupportPage);
  page(TMainImage::Info, QStringLiteral("FAQ (Frequently Asked Questions)"), kFaqPage);
  MenuHelp->addSeparator();
  QAction* about = MenuHelp->addAction(MainImage(TMainImage::Info, 16), QStringLiteral("About"));
  connect(about, &QAction::triggered, this, &TMainForm::MenuHelpAboutClick);
}

void TMainForm::CreateToolBar() {
  ToolBar = addToolBar(QStringLiteral("Toolbar"));
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  ToolBar->setMovable(false);
  ToolBar->setIconSize(QSize(32, 32));
  ActionButton(ToolBar, ActionNewScan, QStringLiteral("NewScanToolButton"));
  ActionButton(ToolBar, ActionOpenProject, QStringLiteral("OpenToolButton"));
  ActionButton(ToolBar, ActionSaveProject, QStringLiteral("SaveToolButton"));
  ToolBar->addSeparator();
  AddFolderToolButton = ToolButton(ToolBar, QStringLiteral("Add Folder"),
                                   MainImage(TMainImage::AddFolder), QStringLiteral("AddFolderToolButton"));
  // Add Folder goes straight to the folder panel's chooser.
  connect(AddFolderToolButton, &QToolButton::clicked, this, [this] { FolderPanel_->ChooseFolders(); });
  FilterToolButton = ToolButton(ToolBar, QStringLiteral("Filter is OFF"),
                                MainImage(TMainImage::Filter), QStringLiteral("FilterToolButton"));
  // Checkable. Its check state and caption are set to match the filter in
  // LoadControlsFromSettings.
  FilterToolButton->setCheckable(true);
  ToolBar->addSeparator();
  // Kept so that SetScanButtonStop can swap this button's action between Start and Stop.
  StartScanToolButton = ActionButton(ToolBar, ActionStartScan, QStringLiteral("StartScanToolButton"));
  PauseToolButton = ToolButton(ToolBar, QStringLiteral("Pause"), MainImage(TMainImage::Pause),
                               QStringLiteral("PauseToolButton"));
  connect(PauseToolButton, &QToolButton::clicked, this, &TMainForm::PauseToolButtonClick);
  ToolBar->addSeparator();
  AutoCheckToolButton = ToolButton(ToolBar, QStringLiteral("Auto Check"), MainImage(TMainImage::Auto),
                                   QStringLiteral("AutoCheckToolButton"));
  connect(AutoCheckToolButton, &QToolButton::clicked, this,
          [this] { AutoCheckAndRefill(TRefill::Button); });
  QuickCheckToolButton = ToolButton(ToolBar, QStringLiteral("Quick Check"), MainImage(TMainImage::Quick),
                                    QStringLiteral("QuickCheckToolButton"));
  AutoCheckToolButton->setEnabled(false);
  QuickCheckToolButton->setEnabled(false);
  ToolBar->addSeparator();
  auto* options = ActionButton(ToolBar, ActionOptions, QStringLiteral("OptionsToolButton"));
  // A shorter caption than the action's "Options..." for the toolbar.
  options->setText(QStringLiteral("Options"));
  // The maker's pages.
  ToolBar->addSeparator();
  auto* home = ToolButton(ToolBar, QStringLiteral("Homepage"), MainImage(TMainImage::Home),
                          QStringLiteral("HomePageToolButton"));
  connect(home, &QToolButton::clicked, this,
          [this] { OpenMakerPage(QString::fromLatin1(kHomePage), this); });
  auto* support = ToolButton(ToolBar, QStringLiteral("Support"), MainImage(TMainImage::Help),
                             QStringLiteral("SupportToolButton"));
  connect(support, &QToolButton::clicked, this,
          [this] { OpenMakerPage(QString::fromLatin1(kSupportPage), this); });
}

QWidget* TMainForm::CreateLeftPanel() {
  LeftPanel = new QWidget(this);
  LeftPanel->setObjectName(QStringLiteral("LeftPanel"));
  auto* layout = new QVBoxLayout(LeftPanel);
  layout->setContentsMargins(4, 0, 0, 0);
  layout->setSpacing(2);
  // A label styled as a header bar. UpdateCheckSummary rewrites its text with the check totals.
  DupListPanel = new QLabel(QStringLiteral("Duplicates"), LeftPanel);
  DupListPanel->setObjectName(QStringLiteral("DupListPanel"));
  QFont bold = DupListPanel->font();
  bold.setBold(true);
  DupListPanel->setFont(bold);
  DupListPanel->setContentsMargins(6, 4, 6, 4);
  DupListPanel->setAutoFillBackground(true);
  DupListPanel->setBackgroundRole(QPalette::Mid);
  DupListPanel->setForegroundRole(QPalette::BrightText);
  layout->addWidget(DupListPanel);

  HorzSplitter = new QSplitter(Qt::Vertical, LeftPanel);
  HorzSplitter->setObjectName(QStringLiteral("HorzSplitter"));
  GridView_ = new TDupGridView(settings_, *DFinder, HorzSplitter);
  // Any edit in the grid marks the project modified and refreshes the title.
  connect(GridView_, &TDupGridView::ResultModified, this, [this] { SetProjectModified(true); });
  connect(GridView_, &TDupGridView::CheckTotalsChanged, this, &TMainForm::UpdateCheckSummary);
  // While groups are sorted, the status bar shows a busy bar (range 0..0). Afterwards it returns
  // to an empty 0..100 bar.
  connect(GridView_, &TDupGridView::GroupSortRunning, this, [this](bool running) {
    if (running) {
      StatusProgressBar->setRange(0, 0);
      StatusPanel0->setText(QStringLiteral("Preparing results..."));
    } else {
      StatusPanel0->clear();
      StatusProgressBar->setRange(0, 100);
      StatusProgressBar->setValue(0);
    }
  });
  HorzSplitter->addWidget(GridView_);
  HorzSplitter->addWidget(CreateBottomPanel());
  HorzSplitter->setStretchFactor(0, 1);
  HorzSplitter->setStretchFactor(1, 0);
  HorzSplitter->setChildrenCollapsible(false);
  layout->addWidget(HorzSplitter);
  return LeftPanel;
}

QWidget* TMainForm::CreateBottomPanel() {
  BottomPanel = new QWidget(this);
  BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
  auto* layout = new QHBoxLayout(BottomPanel);
  layout->setContentsMargins(0, 4, 0, 0);

  ActionPanel_ = new TActionPanel(settings_, BottomPanel);
  // Stretch factors 3 and 2 give the action panel three fifths of the spare width and the preview
  // box two fifths.
  layout->addWidget(ActionPanel_, 3);

  PreviewGroupBox = new QGroupBox(QStringLiteral(" Preview "), BottomPanel);
  PreviewGroupBox->setObjectName(QStringLiteral("PreviewGroupBox"));
  auto* previewLayout = new QVBoxLayout(PreviewGroupBox);
  // The preview panel takes this place once the window is built (see FormCreate): the box
  // keeps the size it has with the place holder.
  auto* placeholder = new QWidget(PreviewGroupBox);
  placeholder->setObjectName(QStringLiteral("PreviewPanel"));
  previewLayout->addWidget(placeholder);
  layout->addWidget(PreviewGroupBox, 2);
  return BottomPanel;
}

void TMainForm::CreateStatusBar() {
  StatusBar = new TOvStatusBar(this);
  setStatusBar(StatusBar);
  // Panel 1 holds the "Progress:" caption at 380 pixels.
  StatusBar->SetPanelWidth(1, 380);
  StatusPanel0 = StatusBar->Panel(0);
  StatusPanel1 = StatusBar->Panel(1);
  StatusPanel1->setText(QStringLiteral("Progress:"));
  StatusProgressBar = StatusBar->ProgressBar();
  StatusProgressBar->setRange(0, 100);
  SetPositionNow(StatusProgressBar, 0);
  // Mirrors the status progress bar on the taskbar. Code here calls Refresh after changing the
  // bar.
  TaskbarProgress = new TTaskbarListProgress(StatusProgressBar, this);
}

void TMainForm::CreateTray() {
  TrayIcon = new QSystemTrayIcon(AppIcon(), this);
  TrayIcon->setToolTip(ProductName);
  TrayMenu = new QMenu(this);
  StartScanTrayMenu = TrayMenu->addAction(QStringLiteral("Start Scan"));
  // One item serves both: SetScanButtonStop switches its caption, and the click follows
  // Scanning().
  connect(StartScanTrayMenu, &QAction::triggered, this, [this] {
    if (Scanning())
      ActionStopScanExecute();
    else
      ActionStartScanExecute();
  });
  PauseTrayMenu = TrayMenu->addAction(QStringLiteral("Pause"));
  PauseTrayMenu->setEnabled(false);
  connect(PauseTrayMenu, &QAction::triggered, this, &TMainForm::PauseToolButtonClick);
  TrayMenu->addSeparator();
  menuTrayRestore = TrayMenu->addAction(QStringLiteral("Restore"));
  connect(menuTrayRestore, &QAction::triggered, this, &TMainForm::TrayIconDblClick);
  TrayMenu->addSeparator();
  menuTrayExit = TrayMenu->addAction(QStringLiteral("Exit"));
  // Restores first, so a stop confirmation from FormCloseQuery appears over a visible window.
  connect(menuTrayExit, &QAction::triggered, this, [this] {
    TrayIconDblClick();
    close();
  });
  TrayIcon->setContextMenu(TrayMenu);
  // Single and double clicks both restore the window.
  connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Trigger) TrayIconDblClick();
  });
  trayAnimation_ = new QTimer(this);
  trayAnimation_->setInterval(200);
  // Each 200 ms tick draws the icon turned a further 45 degrees about its centre, so eight ticks
  // make a full turn. trayFrame_ keeps counting and % 8 wraps it.
  connect(trayAnimation_, &QTimer::timeout, this, [this] {
    // Frames: the application icon turned a little further each tick.
    static const QIcon base = AppIcon();
    QPixmap frame = base.pixmap(22, 22);
    QPixmap turned(frame.size());
    turned.fill(Qt::transparent);
    QPainter painter(&turned);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(frame.width() / 2.0, frame.height() / 2.0);
    painter.rotate(45.0 * (trayFrame_++ % 8));
    painter.translate(-frame.width() / 2.0, -frame.height() / 2.0);
    painter.drawPixmap(0, 0, frame);
    painter.end();
    TrayIcon->setIcon(QIcon(turned));
  });
}

bool TMainForm::TrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

// Stopping puts back the plain icon, since otherwise the last turned frame would stay.
void TMainForm::StartTrayAnimation(bool on) {
  if (on) {
    trayAnimation_->start();
  } else {
    trayAnimation_->stop();
    TrayIcon->setIcon(AppIcon());
  }
}

void TMainForm::LoadControlsFromSettings() {
  const TSettings& s = settings_;
  // A missing filter counts as off.
  const bool filterOn = s.Filter && s.Filter->Enabled;
  FilterToolButton->setChecked(filterOn);
  FilterToolButton->setText(filterOn ? QStringLiteral("Filter is ON") : QStringLiteral("Filter is OFF"));
  SetProjectModified(true);
  DFinder->DoNotCompareExt = s.DoNotCompareExt;
}

// --- helpers ------------------------------------------------------------------------------------

bool TMainForm::Scanning() const { return ScanThread != nullptr; }

// Busy also covers showing the finished result and project work, not only a running scan.
bool TMainForm::Busy() const { return Scanning() || finishing_ || projectWork_; }

TScanPanel* TMainForm::ScanPanel() const { return ScanPanel_; }

TFolderPanel* TMainForm::FolderPanel() const { return FolderPanel_; }

TDupGridView* TMainForm::GridView() const { return GridView_; }

TActionPanel* TMainForm::ActionPanel() const { return ActionPanel_; }

TPreviewImage* TMainForm::PreviewPanel() const { return PreviewImage; }

const TDFinder& TMainForm::Result() const { return *DFinder; }

const TProject& TMainForm::CurrentProject() const { return *Project; }

const TMostRecentFiles& TMainForm::RecentProjects() const { return *RecentFiles; }

void TMainForm::AddRecentProject(const QString& path) { RecentFiles->AddFile(U16(path)); }

bool TMainForm::AddFolderToList(const QString& path) { return FolderPanel_->AddFolder(path); }

// Folders dropped anywhere on the window join the folder list.
void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  // Drops are accepted only while a scan can start, so folders cannot join during a scan.
  if (event->mimeData()->hasUrls() && ActionStartScan->isEnabled()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
  QStringList paths;
  // Non-local URLs are skipped.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  FolderPanel_->DropFolders(paths);
  event->acceptProposedAction();
}

void TMainForm::SetProjectModified(bool modified) {
  Project->Modified = modified;
  // The title is built from the project, so the modified flag is set first.
  SetTitleText(Q(ProjectCaption(U16(AppTitle()), *Project)));
}

void TMainForm::SetTitleText(const QString& text) {
  setWindowTitle(text);
}

void TMainForm::SetProgressMarquee(bool on) {
  // Range 0..0 makes Qt draw a busy bar. Turning the marquee off restores 0..100 only from that
  // busy state, keeping any other range as it is.
  if (on)
    StatusProgressBar->setRange(0, 0);
  else if (StatusProgressBar->maximum() == 0)
    StatusProgressBar->setRange(0, 100);
  TaskbarProgress->SetMarquee(on);
  TaskbarProgress->Refresh();
}

void TMainForm::SetScanButtonStop(bool stop) {
  ScanPanel_->SetScanning(stop);
  // One action at a time: a tool button with two actions would show a menu arrow.
  StartScanToolButton->removeAction(stop ? ActionStartScan : ActionStopScan);
  // For example, with stop true, ActionStartScan is removed and ActionStopScan becomes the
  // default, so the button reads "Stop Scan".
  StartScanToolButton->setDefaultAction(stop ? ActionStopScan : ActionStartScan);
  StartScanTrayMenu->setText(stop ? QStringLiteral("Stop Scan") : QStringLiteral("Start Scan"));
}

QString TMainForm::DocumentsFolder() { return Q(UserDocumentsFolder()); }

void TMainForm::UpdateCheckSummary() {
  // Hard links count once: a checked name of kept data frees nothing.
  const TCheckTotals t = CountCheckTotals(*DFinder, *FileIdentities);
  // The counts fill %1 and %3, and FormatByteSize turns the byte totals into the %2 and %4 texts.
  DupListPanel->setText(
      QStringLiteral("Check the files to be moved/deleted: %1 files checked (%2) / Duplicated files: %3 (%4)")
          .arg(t.CheckedFiles)
          .arg(QString::fromStdString(FormatByteSize(t.CheckedBytes)))
          .arg(t.Files)
          .arg(QString::fromStdString(FormatByteSize(t.Bytes))));
}

// --- enabling -------------------------------------------------------------------------------------

void TMainForm::EnableScanControls(bool enable) {
  // enable true is the idle state: everything that edits or starts is on and Stop is off. false is
  // the scanning state, with only Stop and Pause on.
  ActionStartScan->setEnabled(enable);
  AddFolderToolButton->setEnabled(enable);
  FilterToolButton->setEnabled(enable);
  MenuFile->menuAction()->setEnabled(enable);
  MenuHelp->menuAction()->setEnabled(enable);
  LeftPanel->setEnabled(enable);
  FolderPanel_->setEnabled(enable);
  ScanPanel_->EnableOptions(enable);
  FolderPanel_->AddFolderButton()->setEnabled(enable);
  FolderPanel_->RemoveFolderButton()->setEnabled(enable);
  ActionOpenProject->setEnabled(enable);
  ActionSaveProject->setEnabled(enable);
  ActionSaveAsProject->setEnabled(enable);
  ActionNewScan->setEnabled(enable);
  ActionOptions->setEnabled(enable);
  // Perform also needs at least one row in the grid.
  ActionPanel_->EnablePerform(enable && GridView_->Model()->rowCount() > 0);
  ActionStopScan->setEnabled(!enable);
  // Pause follows Stop, so it is usable only while scanning.
  PauseToolButton->setEnabled(ActionStopScan->isEnabled());
}

// --- closing ---------------------------------------------------------------------------------------

bool TMainForm::FormCloseQuery() {
  if (!ScanThread) return true;
  // Declining keeps the window open and the scan running.
  if (!ConfirmBox(QStringLiteral("Do you want to stop the current operation?"), this)) return false;
  if (!ScanThread) return true;  // the scan ended while the question was open
  closing_ = true;               // the completion handler will not run
  ScanThread->Stop();
  // Waits for the thread to finish before reset destroys it.
  ScanThread->WaitFor();
  ScanThread.reset();
  // The completion handler is skipped, so the timer, status text and progress are reset here.
  Timer->stop();
  StatusPanel0->setText(QStringLiteral("Aborted by user..."));
  SetProgressMarquee(false);
  SetPositionNow(StatusProgressBar, 0);
  TaskbarProgress->Refresh();
  EnableScanControls(true);
  return true;
}

void TMainForm::FormClose() {
  // Set first, so the closeEvent that follows and the destructor both skip a second FormClose.
  closed_ = true;
  Timer->stop();
  trayAnimation_->stop();
  TrayIcon->hide();
  // Window and grid layout are saved while the grid still exists.
  SaveFormBounds(this, QStringLiteral("MainForm"));
  GridView_->SaveLayout();
  GridView_->ClearPreview();
  {
    // A failed save is reported, but closing goes on.
    if (const TResult saved = settings_.Save(); !saved)
      ErrorBox(QStringLiteral("Your settings could not be saved, so the options, folders and window "
                              "layout changed in this session will not be kept:\r\n%1\r\n\r\n"
                              "Check that you may write to the settings folder and that the disk is "
                              "not full.")
                   .arg(Q(saved.Message)),
               this);
  }
  GridView_->Clear();  // rows refer to the records freed next
  // Recent files and the project, which was built from DFinder, are freed before DFinder itself.
  RecentFiles.reset();
  Project.reset();
  DFinder.reset();
  FindFile.reset();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // FormClose has already run, so nothing is asked again.
  if (closed_) {
    event->accept();
    return;
  }
  // The result is being shown step by step: the window stays until it is idle again.
  if (finishing_ || !FormCloseQuery()) {
    event->ignore();
    return;
  }
  event->accept();
  // The window stays usable as an object until it is destroyed; its data goes now.
  FormClose();
}

// --- tray and minimising ---------------------------------------------------------------------------

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  // Only when the option is on, a tray exists and the window has not closed.
  if (closed_ || !settings_.MinimizeToTray || !TrayAvailable()) return;
  // Deferred to the event loop, so hide() does not run inside the state change being delivered.
  QTimer::singleShot(0, this, &TMainForm::MinimizeToTray);
}

void TMainForm::MinimizeToTray() {
  // The icon shows only while the window is hidden; TrayIconDblClick hides it again.
  TrayIcon->show();
  TrayIcon->showMessage(ProductName,
                        ProductName + QStringLiteral(" is still running\nClick on its icon in the system tray to restore."),
                        QSystemTrayIcon::Information);
  hide();
}

void TMainForm::TrayIconDblClick() {
  // showNormal undoes the minimised state; raise and activateWindow bring the window to the front.
  showNormal();
  TrayIcon->hide();
  raise();
  activateWindow();
}

void TMainForm::MenuHelpAboutClick() { ShowAboutBox(this); }

// --- showing ---------------------------------------------------------------------------------------

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Deferred, so the stored bounds are applied after the show has been processed.
  QTimer::singleShot(0, this, &TMainForm::ApplyStoredBounds);
}

void TMainForm::ApplyStoredBounds() {
  RestoreFormBounds(this, QStringLiteral("MainForm"));
  // Bounds stored for a monitor that is gone are pulled onto the primary one.
  if (!IsFormOnAnyMonitor(this)) FitFormToPrimaryMonitor(this);
}
