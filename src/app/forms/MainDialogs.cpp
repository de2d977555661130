/*
 * Thin wrappers around the main window's modal dialogs. Each one builds its dialog on the stack
 * with the given owner, runs it through ExecModal or the dialog's own Execute, and returns only
 * the outcome the caller needs.
 */
#include "app/forms/MainDialogs.h"

#include "app/forms/AppInfo.h"
#include "app/forms/BrowseForFolderUnit.h"
#include "app/forms/ShutUnit.h"
#include "platform/Registry.h"
#include "widgets/AboutUnit.h"
#include "widgets/HelpTopics.h"
#include "widgets/ModalSeam.h"
#include "widgets/MsgDlg.h"
#include "widgets/ResultUnit.h"
#include "widgets/MsgBoxes.h"

#include <QDialog>

void ShowScanSummary(QWidget* owner, const QStringList& lines) {
  TResultForm form(owner);
  form.SetLines(lines.join(QLatin1Char('\n')));
  ExecModal(form);
}

int RunAfterScanCountdown(QWidget* owner, int afterScan) {
  // An afterScan value outside 2 to 6 shows no countdown and reports Rejected, the same result as
  // a cancelled countdown.
  if (afterScan < 2 || afterScan > 6) return QDialog::Rejected;
  TShutForm form(afterScan, owner);
  return ExecModal(form);
}

bool ShowProtectSysFilesNote(QWidget* owner, const QString& text, bool& dontShowAgain) {
  TMessageDlg dialog(owner);
  dialog.CheckBox = true;
  dialog.IniSection = QString::fromStdU16String(RegistryRoot);
  dialog.SetIniItem(QStringLiteral("HideProtectSysFilesMsg"));
  const int result = dialog.Execute(BoxText(text), mtWarning, mbOK | mbCancel, 0);
  // dontShowAgain is written whichever button was pressed, including Cancel.
  dontShowAgain = dialog.DontShowAgainChecked();
  // Any result other than Cancel counts as agreeing to go on.
  return result != mrCancel;
}

QStringList BrowseForFoldersToAdd(QWidget* owner, const QString& start) {
  TBrowseForFoldersForm dialog(owner);
  dialog.SetStartFolder(start);
  // A cancelled dialog yields an empty list, which callers treat as nothing to add.
  if (ExecModal(dialog) != QDialog::Accepted) return {};
  return dialog.SelectedFolders();
}

void ShowAboutBox(QWidget* owner) {
  TAboutForm form(AppTitle(), owner);
  ExecModal(form);
}

void OpenHelpTopic(int topic, QWidget* owner) { ShowHelpTopic(topic, owner); }
