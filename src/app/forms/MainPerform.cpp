// The main window's "Perform": the checks and questions before a bulk file operation, the run
// in the operation window, and the refill of the grid afterwards.
#include "app/forms/MainUnit.h"

#include "app/forms/ActionPanel.h"
#include "app/forms/AppInfo.h"
#include "app/forms/DupGridModel.h"
#include "app/forms/DupGridView.h"
#include "app/forms/ScanPanel.h"
#include "widgets/QtText.h"
#include "settings/SettingsUnit.h"
#include "checking/CheckTotals.h"
#include "checking/DeleteFilesUnit.h"
#include "checking/ResultTrust.h"
#include "checking/forms/DeleteFilesForm.h"
#include "checking/forms/VerifyContentsForm.h"
#include "engine/DFinder.h"
#include "project/SystemFolderGuard.h"
#include "platform/FileHelpers.h"
#include "widgets/ModalSeam.h"
#include "widgets/MsgBoxes.h"
#include "widgets/MsgDlg.h"
#include "widgets/YesNoUnit.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_set>

namespace {

// The values of settings_.PerformAction as this file compares them.
enum : int { paTrash = 0, paDelete = 1, paMove = 2, paCopy = 3, paLinks = 4, paHardLinks = 5, paReflinks = 6 };

// Every value outside the cases, paMove and paCopy included, takes the default text, and only
// paMove says "move". For example, paCopy with target "/backup" gives "Do you really want to copy
// all selected files\r\nfrom all duplicate groups to /backup ?".
QString ConfirmationText(int action, const QString& target) {
  switch (action) {
    case paTrash:
      return QStringLiteral("Do you want to move all checked files to the trash?");
    case paDelete:
      return QStringLiteral("Do you want to delete permanently all checked files?");
    case paLinks:
      return QStringLiteral("Do you really want to create symbolic links of the checked duplicate files "
                            "to the first unchecked file in each group?");
    case paHardLinks:
      return QStringLiteral("Do you really want to replace the checked duplicate files with hard links "
                            "to the first unchecked file in each group?");
    case paReflinks:
      return QStringLiteral("Do you really want to replace the checked duplicate files with reflinks "
                            "(copies sharing the disk blocks) of the first unchecked file in each group?");
    default:
      return QStringLiteral("Do you really want to ") +
             (action == paMove ? QStringLiteral("move") : QStringLiteral("copy")) +
             QStringLiteral(" all selected files\r\nfrom all duplicate groups to ") + target +
             QStringLiteral(" ?");
  }
}

// Creates the folder with its parents; false with the system's error code.
bool MakeFolder(const QString& path, std::error_code& ec) {
  // create_directories returns false without setting ec when the folder already exists, so success
  // is judged by isDir afterwards. A path that exists as a non-folder can fail with ec still
  // clear.
  std::filesystem::create_directories(std::filesystem::path(path.toStdString()), ec);
  if (ec) return false;
  return QFileInfo(path).isDir();
}

// The run's checks of kept copies and of project entries, set where the run offers them.
template <class Options>
void SetResultChecks(Options& options, int findMode, bool fromProject) {
  // The requires-expression lets an options type without FindMode or CheckEntries compile, and the
  // assignments are then skipped.
  if constexpr (requires { options.FindMode; options.CheckEntries; }) {
    options.FindMode = findMode;
    options.CheckEntries = fromProject;
  }
}

}  // namespace

void TMainForm::SetupPerformAndProjects() {
  connect(ActionPanel_, &TActionPanel::PerformClicked, this, &TMainForm::PerformActionButtonClick);

  connect(ActionOpenProject, &QAction::triggered, this, &TMainForm::ActionOpenProjectExecute);
  connect(ActionSaveProject, &QAction::triggered, this, &TMainForm::ActionSaveProjectExecute);
  connect(ActionSaveAsProject, &QAction::triggered, this, &TMainForm::ActionSaveAsProjectExecute);
  connect(ActionExport, &QAction::triggered, this, &TMainForm::MenuFileExportClick);
  connect(ActionOptions, &QAction::triggered, this, &TMainForm::ActionOptionsExecute);
  connect(FilterToolButton, &QToolButton::clicked, this, &TMainForm::FilterToolButtonClick);
  connect(MenuReopen, &QMenu::triggered, this,
          [this](QAction* item) { MRUMenuClick(static_cast<int>(MenuReopen->actions().indexOf(item))); });
  connect(ActionNewScan, &QAction::triggered, this, [this] { ResultFromProject = false; });
  // A scan's result (not a project's) now decides how "Perform" checks its files.
  connect(this, &TMainForm::ScanEnded, this, [this] {
    // While a project is being opened, the values it brought are kept.
    if (openingProject_) return;
    ResultFromProject = false;
    ResultFindMode = settings_.FindMode;
    ResultSimilarity = settings_.Similarity;
    // Picture results are switched on only for the similar-images mode.
    GridView_->SetPictureResult(ResultFindMode == fmSimilarImages);
  });
}

// Symbolic links need no special rights here.
bool TMainForm::RequireAdministrator() { return true; }

// Compares every non-unchecked file's name in lower case across all groups, so "IMG.jpg" and
// "img.JPG" count as the same name. Null groups and files are skipped.
bool TMainForm::SameNamesInSelection() const {
  std::unordered_set<std::u16string> names;
  for (const auto& group : DFinder->GroupList) {
    if (!group) continue;
    for (const TDImage* file : *group) {
      if (!file || file->CheckState == csUnchecked) continue;
      if (!names.insert(U16(QCopy(file->FileName).toLower())).second) return true;
    }
  }
  return false;
}

// The questions come in a fixed order: whole groups checked, clashing names, the trash advice,
// nothing checked, inexact result, target folder, final confirmation. Any refusal returns before
// the run, and the grid is cleared only after all of them.
void TMainForm::PerformActionButtonClick() {
  const int action = settings_.PerformAction;
  const QString groups = Q(DFinder->FullyCheckedGroups());
  if (action == paLinks && !RequireAdministrator()) return;

  if (settings_.ShowDelWholeGroupWarning && !groups.isEmpty() &&
      !TYesNoForm::Ask(QStringLiteral("In the following groups all files are marked for delete/move:\r\n\r\n") +
                           groups + QStringLiteral("\r\n\r\nDo you still want to continue?"),
                       this))
    return;

  // Our moves and copies never overwrite: a name taken in the target gets a number.
  if ((action == paMove || action == paCopy) && !settings_.KeepFolderStructure && SameNamesInSelection() &&
      !TYesNoForm::Ask(QStringLiteral("There are files with the same names in your selection.\r\n"
                                      "Because \"Keep folder structure\" option is unchecked, they all go "
                                      "into the target folder,\r\nwhere a repeated name gets a number "
                                      "added: \"name (1).ext\", \"name (2).ext\"...\r\n"
                                      "No file is overwritten.\r\n\r\nDo you still want to continue?"),
                       this))
    return;

  if (settings_.ShowMoveWarning && (action == paDelete || action == paMove)) {
    TMessageDlg advice(this);
    advice.Color = palette().color(QPalette::Button);
    advice.CheckBox = true;
    advice.IniSection = Q(RegistryRoot);
    advice.SetIniItem(QStringLiteral("HideMoveWarningMsg"));
    const int answer = advice.Execute(
        QStringLiteral("We recommend that you move the files to the trash instead.\r\n"
                       "If you have deleted something by mistake you can easily restore it.\r\n"
                       "Once you are sure that the deleted files are not needed,\r\n"
                       "you can permanently delete them by emptying the trash.\r\n\r\n"
                       "Do you still want to continue?"),
        mtWarning, mbOK | mbCancel, 0);
    if (answer == mrCancel) return;
    // The flag changes only when the user continues, and it follows the dialog's "don't show
    // again" box.
    settings_.ShowMoveWarning = !advice.DontShowAgainChecked();
  }

  std::int64_t checked = 0;
  // Counts over FileList, where ConfirmInexactResult counts over GroupList.
  for (const auto& record : DFinder->FileList)
    if (record && record->CheckState != csUnchecked) ++checked;
  if (checked == 0) {
    ErrorBox(QStringLiteral("You have not checked any files!"), this);
    return;
  }
  if (PerformNeedsContentCheck(action, ResultFindMode, ResultSimilarity) && !ConfirmInexactResult(action))
    return;

  const bool toFolder = action == paMove || action == paCopy;
  if (toFolder) {
    // An empty target opens the chooser once; if it is still empty the run stops.
    if (ActionPanel_->TargetFolder().trimmed().isEmpty()) ActionPanel_->ChooseTargetFolder();
    if (ActionPanel_->TargetFolder().trimmed().isEmpty()) {
      ErrorBox(QStringLiteral("Please choose target folder first!"), this);
      return;
    }
    // The path is used as typed.
    settings_.MoveToFolder = U16(ActionPanel_->TargetFolder());
    const QString target = ActionPanel_->TargetFolder();
    // The first existence check comes before the final confirmation. The check after it reports
    // the system error in detail.
    if (!QFileInfo(target).isDir()) {
      if (!ConfirmBox(QStringLiteral("Target folder doesn't exist! Do you want to create it?"), this)) return;
      std::error_code ec;
      if (!MakeFolder(target, ec)) {
        ErrorBox(QStringLiteral("Unable to create the target folder directory!"), this);
        return;
      }
    }
  }

  const QString target = ActionPanel_->TargetFolder();
  if (!ConfirmBox(ConfirmationText(action, target), this)) return;

  if (toFolder && !QFileInfo(target).isDir()) {
    if (!ConfirmBox(target + QStringLiteral(" do not exist.\r\nDo you want to create it?"), this)) return;
    std::error_code ec;
    if (!MakeFolder(target, ec)) {
      // ENOTDIR covers MakeFolder failing with ec clear. The code is printed as uppercase hex
      // padded to two digits, for example 2 gives "02" and 13 gives "0D".
      const int code = ec ? ec.value() : ENOTDIR;
      ErrorBox(QStringLiteral("Cannot create folder %1\r\nError : 0x%2 - %3")
                   .arg(target, QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0')),
                        QString::fromLocal8Bit(std::strerror(code))),
               this);
      return;
    }
  }

  // The run may free records the rows refer to: the grid lets go of them first.
  const bool copying = action == paCopy;
  if (!copying) GridView_->Clear();

  TDeleteFilesOptions options;
  options.OperationName = PerformOperationName(action);
  options.PerformAction = action;
  options.MoveToFolder = U16(target);
  options.KeepFolderStructure = settings_.KeepFolderStructure;
  options.DeleteEmptyFolders = settings_.DeleteEmptyFolders;
  options.Priority = settings_.Priority;
  // Passes the find mode and whether the result came from a project to the run, for options types
  // that have those fields.
  SetResultChecks(options, ResultFindMode, ResultFromProject);
  // A result read from a project may name files in system folders: with the protection on,
  // the run leaves them alone (a scan would never have listed them) and they are named after it.
  QStringList inSystemFolders;
  {
    // The aside object lives exactly as long as the run's dialog. Its callback appends each file's
    // full name, which is shown after the block ends.
    const TSystemFilesAside aside(*DFinder, ResultFromProject && settings_.ProtectSysFiles,
                                  [&](const TDImage& file) { inSystemFolders << Q(file.GetFullName()); });
    TDeleteFilesForm form(*DFinder, options, this);
    form.setWindowTitle(Q(PerformCaption(action)));
    ExecModal(form, form.objectName());
  }
  if (!inSystemFolders.isEmpty())
    ErrorBox((inSystemFolders.size() == 1
                  ? QStringLiteral("1 checked file lies in a protected system folder and was left alone:")
                  : QStringLiteral("%1 checked files lie in protected system folders and were left alone:")
                        .arg(inSystemFolders.size())) +
                 QStringLiteral("\r\n\r\n") + inSystemFolders.join(QStringLiteral("\r\n")) +
                 QStringLiteral("\r\n\r\nTo act on them, turn off \"Protect system files and folders\" "
                                "in Options."),
             this);

  FileIdentities->Clear();  // links may now share data that was apart
  UpdateCheckSummary();
  SetProjectModified(true);
  // A copy leaves the records as they were, so a repaint is enough. Other actions refill the grid
  // from its groups.
  if (copying)
    GridView_->viewport()->update();
  else
    AutoCheckAndRefill(TRefill::GroupsOnly);
  // Perform stays enabled only while the grid still has rows.
  ActionPanel_->EnablePerform(GridView_->Model()->rowCount() > 0);
}

bool TMainForm::ConfirmInexactResult(int action) {
  const QString method = ScanPanel_->MethodName(ResultFindMode);
  TInexactResultForm ask(method, ActionPanel_->ActionName(action), this);
  const int answer = ExecModal(ask, ask.objectName());
  // ActAnyway accepts the result as it is. Any answer other than Verify, such as closing the
  // dialog, refuses.
  if (answer == TInexactResultForm::ActAnyway) return true;
  if (answer != TInexactResultForm::Verify) return false;

  TVerifyContentsForm verify(*DFinder, this);
  verify.Start();
  const bool completed = ExecModal(verify, verify.objectName()) == QDialog::Accepted;
  // Finish is told whether the verification dialog was closed without being accepted.
  const TVerifyOutcome& outcome = verify.Finish(!completed);
  if (!completed || outcome.Stopped) return false;
  if (outcome.Differ.empty()) return true;

  QStringList lines;
  for (const TVerifyMismatch& m : outcome.Differ) {
    // Each file whose bytes differ is unchecked, so the run will not act on it.
    m.File->CheckState = csUnchecked;
    lines << Q(m.File->GetFullName()) + QStringLiteral(": ") + Q(m.Reason);
  }
  SetProjectModified(true);
  GridView_->RefreshCheckCells();
  UpdateCheckSummary();
  // Counts the files still checked after the unchecking. For example, 5 checked with 2 differing
  // leaves 3, so the report says "The 3 files left checked..." and the function returns true.
  std::int64_t left = 0;
  for (const auto& group : DFinder->GroupList)
    if (group)
      for (const TDImage* file : *group)
        if (file->CheckState != csUnchecked) ++left;
  const std::size_t differ = outcome.Differ.size();
  const QString summary =
      (differ == 1 ? QStringLiteral("1 checked file does not have the same bytes as a kept copy of its group. "
                                    "It was unchecked and will not be acted on.")
                   : QStringLiteral("%1 checked files do not have the same bytes as a kept copy of their group. "
                                    "They were unchecked and will not be acted on.")
                         .arg(differ)) +
      (left == 0   ? QStringLiteral("\n\nNo checked file is left: nothing was done.")
       : left == 1 ? QStringLiteral("\n\nThe file left checked is equal to a kept copy.")
                   : QStringLiteral("\n\nThe %1 files left checked are equal to a kept copy.").arg(left));
  TVerifyReportForm report(summary, lines, this);
  ExecModal(report, report.objectName());
  // The run goes ahead only while at least one checked file remains.
  return left > 0;
}
