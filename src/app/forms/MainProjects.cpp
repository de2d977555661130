// The main window's project commands (open, reopen, save, save as, export, the last project at
// start, the command-line export after a scan), the scan filter button and the Options dialog.
#include "app/forms/MainUnit.h"

#include "app/forms/DupGridModel.h"
#include "app/forms/DupGridView.h"
#include "app/forms/OptionsFormUnit.h"
#include "app/forms/ScanPanel.h"
#include "widgets/QtText.h"
#include "settings/SettingsUnit.h"
#include "checking/forms/FilterUnit.h"
#include "engine/DFinder.h"
#include "platform/FileHelpers.h"
#include "project/Export.h"
#include "project/MruUnit.h"
#include "project/Project.h"
#include "widgets/ModalSeam.h"
#include "widgets/MsgBoxes.h"
#include "widgets/ProgressBarFix.h"
#include "widgets/TaskbarProgress.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>

namespace {

const QString kProjectFilter = QStringLiteral("VLTR Files (*.vltr);;All Files (*)");

// A file chooser through the modal seam: kind "open-file" or "save-file". Empty when cancelled.
QString ChooseFile(QWidget* owner, const QString& kind, const QString& title, const QString& start,
                   const QString& filters, const QString& defaultSuffix) {
  QString path;
  if (HasModalAnswerer()) {
    ModalRequest request;
    request.kind = kind;
    request.title = title;
    request.text = start;
    request.options = filters.split(QStringLiteral(";;"));
    path = AnswerModal(request).text;
  } else {
    QFileDialog dialog(owner, title, start, filters);
    dialog.setAcceptMode(kind == QStringLiteral("save-file") ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(kind == QStringLiteral("save-file") ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      path = dialog.selectedFiles().first();
  }
  if (!path.isEmpty() && !defaultSuffix.isEmpty() && QFileInfo(path).suffix().isEmpty())
    path += QLatin1Char('.') + defaultSuffix;
  return path;
}

// Where a chooser starts: the project's folder, else Documents.
QString StartPath(const TProject& project, const QString& documents) {
  if (project.IsUntitled()) return documents + Q(std::u16string(UntitledProjectName));
  return Q(project.FileName);
}

}  // namespace

// --- busy state -------------------------------------------------------------------------------------

namespace {

// Keeps the window open while project work runs on its thread: the work reads or fills the
// window's result, so a close request is refused until it has ended.
class TCloseGuard : public QObject {
protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    event->ignore();
    return true;
  }
};

}  // namespace

void TMainForm::EnterBusy(const QString& status) {
  projectWork_ = true;
  SetProgressMarquee(true);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  StatusPanel0->setText(status);
  // The window paints while the work runs, but takes no commands meanwhile.
  setEnabled(false);
}

void TMainForm::LeaveBusy() {
  setEnabled(true);
  QApplication::restoreOverrideCursor();
  SetProgressMarquee(false);
  SetPositionNow(StatusProgressBar, 0);
  TaskbarProgress->Refresh();
  StatusPanel0->clear();
  projectWork_ = false;
}

namespace {

// One piece of project work on a thread of its own, beside the window's event loop. The work
// reports every 10,000 files from its thread; the window shows the count it last reported, a
// few times a second, keeps painting in between, and refuses to close until the work has ended.
class TProjectWork final : public QObject {
public:
  TProjectWork(QWidget& window, TProject& project, QLabel& statusLabel, const QString& status,
               std::function<void()> work)
      : QObject(&window)
      , window_(window)
      , project_(project)
      , thread_(QThread::create(std::move(work))) {
    project.OnProgress = [this](std::int64_t done) { files_.store(done, std::memory_order_relaxed); };
    display_.setInterval(100);
    connect(&display_, &QTimer::timeout, this, [this, &statusLabel, status] {
      const std::int64_t done = files_.load(std::memory_order_relaxed);
      if (done == shown_) return;
      shown_ = done;
      statusLabel.setText(QStringLiteral("%1 (%2 files)").arg(status).arg(done));
    });
    window.installEventFilter(&guard_);
  }
  // A window destroyed meanwhile waits for the work; its continuation does not run.
  ~TProjectWork() override { End(); }

  // Starts the work; `done` runs on the window's thread, from its event loop, once it has ended.
  void Start(std::function<void()> done) {
    connect(thread_.get(), &QThread::finished, this,
            [this, done = std::move(done)] {
              End();
              deleteLater();
              done();
            },
            Qt::QueuedConnection);
    display_.start();
    thread_->start();
  }

private:
  void End() {
    if (ended_) return;
    ended_ = true;
    thread_->wait();
    display_.stop();
    window_.removeEventFilter(&guard_);
    project_.OnProgress = nullptr;
  }

  QWidget& window_;
  TProject& project_;
  std::atomic<std::int64_t> files_{-1};
  std::int64_t shown_ = -1;
  QTimer display_;
  TCloseGuard guard_;
  std::unique_ptr<QThread> thread_;
  bool ended_ = false;
};

}  // namespace

void TMainForm::StartProjectWork(TProject& project, const QString& status, std::function<void()> work,
                                 std::function<void()> done) {
  auto* job = new TProjectWork(*this, project, *StatusPanel0, status, std::move(work));
  job->Start(std::move(done));
}

// Project work still running as the window goes (tests) ends while the result it uses exists.
void TMainForm::WaitForProjectWork() {
  const QObjectList all = children();
  for (QObject* child : all)
    if (auto* work = dynamic_cast<TProjectWork*>(child)) delete work;
}

void TMainForm::StartProjectJob(const QString& status, const QString& failure, std::function<TResult()> work,
                                std::function<void(const TResult&)> done) {
  EnterBusy(status);
  auto outcome = std::make_shared<TResult>();
  StartProjectWork(
      *Project, status,
      [outcome, failure, work = std::move(work)] {
        try {
          *outcome = work();
        } catch (const std::exception& e) {
          *outcome = TResult::Failure(EIO, U16(failure + QStringLiteral("\r\n") + QString::fromLocal8Bit(e.what())));
        }
      },
      [this, outcome, done = std::move(done)] {
        LeaveBusy();
        done(*outcome);
      });
}

// --- opening --------------------------------------------------------------------------------------

void TMainForm::ActionOpenProjectExecute() {
  if (Busy()) return;
  const QString path = ChooseFile(this, QStringLiteral("open-file"), QStringLiteral("Open Project"),
                                  DocumentsFolder(), kProjectFilter, QStringLiteral("vltr"));
  if (path.isEmpty() || !OpenProject(path)) return;
  connect(
      this, &TMainForm::ProjectOpened, this,
      [this, path](bool ok) {
        if (ok) RecentFiles->AddFile(U16(path));
      },
      Qt::SingleShotConnection);
}

void TMainForm::MRUMenuClick(int index) {
  if (index < 0 || Busy()) return;
  const TMruChoice choice = RecentFiles->Choose(static_cast<std::size_t>(index));
  if (!choice.Valid) return;
  if (!choice.Exists) {
    ErrorBox(QStringLiteral("File %1 doesn't exist!").arg(Q(choice.Path)), this);
    return;
  }
  OpenProject(Q(choice.Path));
}

bool TMainForm::OpenProject(const QString& path) {
  if (Busy()) return false;
  const QString status = QStringLiteral("Opening project... Please wait...");
  EnterBusy(status);
  // The file is read into a result of its own on the worker thread; the result on display
  // stays as it is (and keeps painting) until the file has been read completely, and a file
  // that is refused never touches it.
  struct TOpening {
    TDFinder loaded;
    TProject reader{loaded};
    std::u16string error;
    bool ok = false;
  };
  auto opening = std::make_shared<TOpening>();
  StartProjectWork(
      opening->reader, status,
      [opening, path] {
        try {
          const TResult opened = opening->reader.Open(U16(path));
          opening->ok = opened.ok();
          opening->error = opened.Message;
        } catch (const std::exception& e) {
          opening->error =
              U16(QStringLiteral("Error while opening %1\r\n%2").arg(path, QString::fromLocal8Bit(e.what())));
        }
      },
      [this, opening] { ShowReadProject(opening->loaded, opening->reader, opening->ok, opening->error); });
  return true;
}

// The project's file has been read (ok) or refused: a read result replaces the one on display.
void TMainForm::ShowReadProject(TDFinder& loaded, const TProject& reader, bool ok, const std::u16string& error) {
  if (ok) {
    // The grid lets go of the old records before they go (nothing paints in between). They
    // are freed on a thread of their own: half a million of them take a while.
    GridView_->Clear();
    recordsFreeing_ = std::jthread(
        [files = std::move(DFinder->FileList), groups = std::move(DFinder->GroupList)]() mutable {
          groups.clear();
          files.clear();
        });
    TProjectContent content;
    content.Settings = reader.Settings;
    content.FileList = std::move(loaded.FileList);
    content.GroupList = std::move(loaded.GroupList);
    content.FolderList = std::move(loaded.FolderList);
    InstallProjectContent(std::move(content), *DFinder);
    Project->Settings = reader.Settings;
    Project->FileName = reader.FileName;
    Project->Modified = false;
  }
  LeaveBusy();
  if (!ok) {
    ErrorBox(Q(error), this);
    emit ProjectOpened(false);
    return;
  }
  ApplyProjectSettings();
  // The result is shown in steps from the event loop; ProjectShown ends them. The window
  // takes no commands until then.
  openingProject_ = true;
  setEnabled(false);
  ScanFinished(false);
}

// The project's result is on display and the window idle: it records where the result came
// from, and the project is unchanged.
void TMainForm::ProjectShown() {
  openingProject_ = false;
  ResultFromProject = true;
  ResultFindMode = Project->Settings.FindMode;
  ResultSimilarity = Project->Settings.Similarity;
  GridView_->SetPictureResult(ResultFindMode == fmSimilarImages);
  SetProjectModified(false);
  emit ProjectOpened(true);
}

// The scan settings a saved project records: those of the result on display.
void TMainForm::StoreScanSettingsInProject() {
  Project->Settings.FindMode = settings_.FindMode;
  Project->Settings.Similarity = settings_.Similarity;
  Project->Settings.DoNotCompareExt = settings_.DoNotCompareExt;
  Project->Settings.ScanEqualExtOnly = settings_.ScanEqualExtOnly;
}

void TMainForm::ApplyProjectSettings() {
  const TProjectSettings& s = Project->Settings;
  ScanPanel_->ShowProjectSettings(s);
  DFinder->DoNotCompareExt = s.DoNotCompareExt;
}

void TMainForm::LoadLastProject() {
  if (!settings_.LoadLastProject || RecentFiles->FileList.empty()) return;
  const QString path = Q(RecentFiles->FileList.front());
  // A last project that is gone is not worth a message at start.
  if (!QFileInfo(path).isFile()) return;
  OpenProject(path);
}

// --- saving and export ----------------------------------------------------------------------------

// Writes the result to the project's file on the worker thread. The result is only read
// meanwhile: the window paints it but takes no commands and stays open.
void TMainForm::SaveProjectFile(std::function<void(const TResult&)> done) {
  StartProjectJob(QStringLiteral("Saving project... Please wait..."),
                  QStringLiteral("Error while saving %1").arg(Q(Project->FileName)),
                  [this] { return Project->Save(); }, std::move(done));
}

bool TMainForm::ActionSaveProjectExecute() {
  if (Busy()) return false;
  if (Project->IsUntitled()) return ActionSaveAsProjectExecute();
  StoreScanSettingsInProject();
  SaveProjectFile([this](const TResult& saved) {
    if (saved)
      SetProjectModified(false);
    else
      ErrorBox(Q(saved.Message), this);
    emit ProjectSaved(saved.ok());
  });
  return true;
}

bool TMainForm::ActionSaveAsProjectExecute() {
  if (Busy()) return false;
  const QString path = ChooseFile(this, QStringLiteral("save-file"), QStringLiteral("Save Project As"),
                                  StartPath(*Project, DocumentsFolder()), kProjectFilter,
                                  QStringLiteral("vltr"));
  if (path.isEmpty()) return false;
  StoreScanSettingsInProject();
  Project->FileName = U16(path);  // kept even when saving fails, as the caption shows
  SaveProjectFile([this, path](const TResult& saved) {
    if (saved) {
      RecentFiles->AddFile(U16(path));
      SetProjectModified(false);
    } else {
      SetProjectModified(Project->Modified);  // the caption names the new path
      ErrorBox(Q(saved.Message), this);
    }
    emit ProjectSaved(saved.ok());
  });
  return true;
}

void TMainForm::MenuFileExportClick() {
  if (Busy()) return;
  const QString path = ChooseFile(this, QStringLiteral("save-file"), QStringLiteral("Export"),
                                  DocumentsFolder() + QStringLiteral("export.csv"),
                                  QStringLiteral("CSV Files (*.csv);;XML Files (*.xml)"), QStringLiteral("csv"));
  if (path.isEmpty()) return;
  const QString ext = QFileInfo(path).suffix().toLower();
  if (ext != QStringLiteral("csv") && ext != QStringLiteral("xml")) {
    ErrorBox(QStringLiteral("Cannot export to %1:\r\nthe file name must end with .csv or .xml.").arg(path), this);
    return;
  }
  const bool csv = ext == QStringLiteral("csv");
  StartProjectJob(
      QStringLiteral("Exporting... Please Wait..."), QStringLiteral("Error while exporting %1").arg(path),
      [this, csv, target = U16(path)] { return csv ? Project->ExportCsv(target) : Project->ExportXml(target); },
      [this](const TResult& written) {
        if (!written) ErrorBox(Q(written.Message), this);
        emit ResultExported(written.ok());
      });
}

bool TMainForm::StartCommandLineExport(std::function<void(bool terminate)> then) {
  if (CommandLineParams.size() < 2) return false;
  StoreScanSettingsInProject();
  // Written on a thread of its own, as the manual save: the window keeps painting.
  const QString status = Q(std::u16string(ExportingStatusText));
  EnterBusy(status);
  auto result = std::make_shared<TCommandLineExportResult>();
  StartProjectWork(
      *Project, status,
      [this, result] {
        try {
          *result = RunCommandLineExport(*Project, CommandLineParams);
        } catch (const std::exception& e) {
          result->Ok = false;
          result->Error = U16(QStringLiteral("Error while exporting:\r\n%1").arg(QString::fromLocal8Bit(e.what())));
        }
      },
      [this, result, then = std::move(then)] {
        LeaveBusy();
        if (!result->Ok) {
          if (result->Terminate)
            std::fprintf(stderr, "veltrosa: %s\n", Q(result->Error).toLocal8Bit().constData());
          else
            ErrorBox(Q(result->Error), this);
        }
        then(result->Terminate);
      });
  return true;
}

// --- filter and options ---------------------------------------------------------------------------

void TMainForm::FilterToolButtonClick() {
  if (!settings_.Filter) settings_.Filter = std::make_shared<TFilter>();
  TFilter& filter = *settings_.Filter;
  filter.Enabled = !filter.Enabled;
  if (filter.Enabled) {
    TFilterForm form(settings_, this);
    if (ExecModal(form, form.objectName()) != QDialog::Accepted) filter.Enabled = false;
  }
  FilterToolButton->setChecked(filter.Enabled);
  FilterToolButton->setText(filter.Enabled ? QStringLiteral("Filter is ON") : QStringLiteral("Filter is OFF"));
}

void TMainForm::ActionOptionsExecute() {
  TOptionsForm form(settings_, this);
  if (ExecModal(form, form.objectName()) != QDialog::Accepted) return;
  GridView_->ApplyDisplaySettings();
}

