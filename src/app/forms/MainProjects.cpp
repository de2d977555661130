// The main window's project commands (open, reopen, save, save as, export, the last project at
// start, the command-line export after a scan), the scan filter button and the Options dialog.
#include "app/forms/MainUnit.h"

#include "app/forms/DupGridModel.h"
#include "app/forms/OptionsFormUnit.h"
#include "app/forms/QtText.h"
#include "app/settings/SettingsUnit.h"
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
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <cstdio>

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

void TMainForm::EnterBusy(const QString& status) {
  SetProgressMarquee(true);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  StatusPanel0->setText(status);
  // The window paints while the work pumps messages, but takes no commands meanwhile.
  setEnabled(false);
  Project->OnProgress = [this, status](std::int64_t files) {
    StatusPanel0->setText(QStringLiteral("%1 (%2 files)").arg(status).arg(files));
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TMainForm::LeaveBusy() {
  Project->OnProgress = nullptr;
  setEnabled(true);
  QApplication::restoreOverrideCursor();
  SetProgressMarquee(false);
  SetPositionNow(StatusProgressBar, 0);
  TaskbarProgress->Refresh();
  StatusPanel0->clear();
}

// --- opening --------------------------------------------------------------------------------------

void TMainForm::ActionOpenProjectExecute() {
  if (Scanning()) return;
  const QString path = ChooseFile(this, QStringLiteral("open-file"), QStringLiteral("Open Project"),
                                  DocumentsFolder(), kProjectFilter, QStringLiteral("vltr"));
  if (path.isEmpty()) return;
  if (OpenProject(path)) RecentFiles->AddFile(U16(path));
}

void TMainForm::MRUMenuClick(int index) {
  if (index < 0 || Scanning()) return;
  const TMruChoice choice = RecentFiles->Choose(static_cast<std::size_t>(index));
  if (!choice.Valid) return;
  if (!choice.Exists) {
    ErrorBox(QStringLiteral("File %1 doesn't exist!").arg(Q(choice.Path)), this);
    return;
  }
  OpenProject(Q(choice.Path));
}

bool TMainForm::OpenProject(const QString& path) {
  if (Scanning()) return false;
  EnterBusy(QStringLiteral("Opening project... Please wait..."));
  std::u16string error;
  // The current result stays until the file has been read completely; the grid lets go of
  // the old records only once the new ones are in place (nothing paints in between).
  const bool ok = Project->Open(U16(path), error);
  if (ok) DupGridModel->Clear();
  LeaveBusy();
  if (!ok) {
    ErrorBox(Q(error), this);
    return false;
  }
  ApplyProjectSettings();
  openingProject_ = true;
  ScanFinished(false);
  openingProject_ = false;
  ResultFromProject = true;
  ResultFindMode = Project->Settings.FindMode;
  SetProjectModified(false);
  return true;
}

void TMainForm::ApplyProjectSettings() {
  const TProjectSettings& s = Project->Settings;
  Settings->FindMode = static_cast<std::uint8_t>(std::clamp(s.FindMode, 0, 4));
  Settings->Similarity = s.Similarity;
  CompareMethod->setCurrentIndex(Settings->FindMode);
  SimilaritySpinEdit->setValue(s.Similarity);
  DoNotCompareExt->setChecked(s.DoNotCompareExt);
  ScanEqualExtOnly->setChecked(s.ScanEqualExtOnly);
  Settings->DoNotCompareExt = s.DoNotCompareExt;
  Settings->ScanEqualExtOnly = s.ScanEqualExtOnly;
  DFinder->DoNotCompareExt = s.DoNotCompareExt;
}

void TMainForm::LoadLastProject() {
  if (!Settings->LoadLastProject || RecentFiles->FileList.empty()) return;
  const QString path = Q(RecentFiles->FileList.front());
  // A last project that is gone is not worth a message at start.
  if (!QFileInfo(path).isFile()) return;
  OpenProject(path);
}

// --- saving and export ----------------------------------------------------------------------------

bool TMainForm::ActionSaveProjectExecute() {
  if (Scanning()) return false;
  if (Project->IsUntitled()) return ActionSaveAsProjectExecute();
  Project->Settings.FindMode = Settings->FindMode;
  Project->Settings.Similarity = Settings->Similarity;
  Project->Settings.DoNotCompareExt = Settings->DoNotCompareExt;
  Project->Settings.ScanEqualExtOnly = Settings->ScanEqualExtOnly;
  EnterBusy(QStringLiteral("Saving project... Please wait..."));
  std::u16string error;
  const bool ok = Project->Save(error);
  LeaveBusy();
  if (ok)
    SetProjectModified(false);
  else
    ErrorBox(Q(error), this);
  return ok;
}

bool TMainForm::ActionSaveAsProjectExecute() {
  if (Scanning()) return false;
  const QString path = ChooseFile(this, QStringLiteral("save-file"), QStringLiteral("Save Project As"),
                                  StartPath(*Project, DocumentsFolder()), kProjectFilter,
                                  QStringLiteral("vltr"));
  if (path.isEmpty()) return false;
  Project->Settings.FindMode = Settings->FindMode;
  Project->Settings.Similarity = Settings->Similarity;
  Project->Settings.DoNotCompareExt = Settings->DoNotCompareExt;
  Project->Settings.ScanEqualExtOnly = Settings->ScanEqualExtOnly;
  EnterBusy(QStringLiteral("Saving project... Please wait..."));
  std::u16string error;
  const bool ok = Project->SaveAs(U16(path), error);
  LeaveBusy();
  if (ok) {
    RecentFiles->AddFile(U16(path));
    SetProjectModified(false);
  } else {
    SetProjectModified(Project->Modified);  // the caption names the new path
    ErrorBox(Q(error), this);
  }
  return ok;
}

void TMainForm::MenuFileExportClick() {
  if (Scanning()) return;
  const QString path = ChooseFile(this, QStringLiteral("save-file"), QStringLiteral("Export"),
                                  DocumentsFolder() + QStringLiteral("export.csv"),
                                  QStringLiteral("CSV Files (*.csv);;XML Files (*.xml)"), QStringLiteral("csv"));
  if (path.isEmpty()) return;
  const QString ext = QFileInfo(path).suffix().toLower();
  if (ext != QStringLiteral("csv") && ext != QStringLiteral("xml")) {
    ErrorBox(QStringLiteral("Cannot export to %1:\r\nthe file name must end with .csv or .xml.").arg(path), this);
    return;
  }
  EnterBusy(QStringLiteral("Exporting... Please Wait..."));
  std::u16string error;
  const bool ok = ext == QStringLiteral("csv") ? Project->ExportCsv(U16(path), error)
                                               : Project->ExportXml(U16(path), error);
  LeaveBusy();
  if (!ok) ErrorBox(Q(error), this);
}

bool TMainForm::CommandLineExportAfterScan() {
  if (CommandLineParams.size() < 2) return false;
  Project->Settings.FindMode = Settings->FindMode;
  Project->Settings.Similarity = Settings->Similarity;
  Project->Settings.DoNotCompareExt = Settings->DoNotCompareExt;
  Project->Settings.ScanEqualExtOnly = Settings->ScanEqualExtOnly;
  StatusPanel0->setText(Q(std::u16string(ExportingStatusText)));
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  const TCommandLineExportResult result = RunCommandLineExport(*Project, CommandLineParams);
  StatusPanel0->clear();
  if (!result.Ok) {
    if (result.Terminate)
      std::fprintf(stderr, "veltrosa: %s\n", Q(result.Error).toLocal8Bit().constData());
    else
      ErrorBox(Q(result.Error), this);
  }
  return result.Terminate;
}

// --- filter and options ---------------------------------------------------------------------------

void TMainForm::FilterToolButtonClick() {
  if (!Settings->Filter) Settings->Filter = std::make_shared<TFilter>();
  TFilter& filter = *Settings->Filter;
  filter.Enabled = !filter.Enabled;
  if (filter.Enabled) {
    TFilterForm form(*Settings, this);
    if (ExecModal(form, form.objectName()) != QDialog::Accepted) filter.Enabled = false;
  }
  FilterToolButton->setChecked(filter.Enabled);
  FilterToolButton->setText(filter.Enabled ? QStringLiteral("Filter is ON") : QStringLiteral("Filter is OFF"));
}

void TMainForm::ActionOptionsExecute() {
  TOptionsForm form(*Settings, this);
  if (ExecModal(form, form.objectName()) != QDialog::Accepted) return;
  DupGridModel->ShowUserCheckedColor = Settings->ShowUserCheckedColor;
  DupGridModel->ShowUserCheckedBold = Settings->ShowUserCheckedBold;
  ApplyColumnVisibility();
  DupGrid->viewport()->update();
}

