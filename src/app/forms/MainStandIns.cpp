/*
 * Builds and runs the small modal windows the main window opens. Each function creates its dialog
 * on the stack, fills it from its arguments and returns the outcome, mostly through ExecModal.
 * Only the after-scan countdown is assembled here by hand: its text comes from two tables indexed
 * by the same after-scan value, and a one-second timer counts it down.
 */
#include "app/forms/MainStandIns.h"

#include "app/forms/AppInfo.h"
#include "platform/Registry.h"
#include "widgets/AboutUnit.h"
#include "widgets/HelpTopics.h"
#include "widgets/ModalSeam.h"
#include "widgets/MsgDlg.h"
#include "widgets/ResultUnit.h"
#include "widgets/MsgBoxes.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Indexed by the after-scan setting. RunAfterScanCountdown reads only entries 2 to 6, so the order
// must follow that setting's numbering.
const char* const kAfterScanItems[] = {
    "Display Results",
    "Save project and display results",
    "Save project and close application",
    "Save project and Logoff Computer",
    "Save project and Stand-by Computer",
    "Save project and Hibernate Computer",
    "Save project and Shutdown Computer",
};

// Indexed in step with kAfterScanItems. Each entry in use carries a %1 that receives the seconds
// left.
const char* const kCountdownLines[] = {
    "", "", "Program will close after %1 sec...", "System log off after %1 sec...",
    "System stand-by after %1 sec...", "System hibernate after %1 sec...",
    "System shut down after %1 sec...",
};

}  // namespace

void ShowScanSummary(QWidget* owner, const QStringList& lines) {
  TResultForm form(owner);
  form.SetLines(lines.join(QLatin1Char('\n')));
  ExecModal(form);
}

int RunAfterScanCountdown(QWidget* owner, int afterScan) {
  // Values outside 2..6 would index past both tables, so they return Rejected without showing a
  // window.
  if (afterScan < 2 || afterScan > 6) return QDialog::Rejected;
  // A title hint without system-menu hints leaves the title bar without its buttons.
  QDialog dialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  dialog.setObjectName(QStringLiteral("ShutForm"));
  dialog.setWindowTitle(QStringLiteral("Warning"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* box = new QGroupBox(&dialog);
  auto* boxLayout = new QVBoxLayout(box);
  auto* label = new QLabel(box);
  label->setObjectName(QStringLiteral("ShutLabel"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->setMinimumSize(297, 95);
  boxLayout->addWidget(label);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), box);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  boxLayout->addWidget(cancel, 0, Qt::AlignHCenter);
  layout->addWidget(box);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

  // %1 stays unfilled so that each tick can call arg on the same template. For example, afterScan
  // 6 with 29 seconds left reads "System shut down after 29 sec...".
  const QString text = QStringLiteral("You have set the 'After scan' option to \n'") +
                       QLatin1String(kAfterScanItems[afterScan]) + QStringLiteral("'\n\n") +
                       QLatin1String(kCountdownLines[afterScan]) +
                       QStringLiteral("\n\nPress Cancel button to abort.");
  int seconds = 30;
  label->setText(text.arg(seconds));
  QTimer timer;
  timer.setInterval(1000);
  // seconds, label and timer live in this frame and are used only while ExecModal runs below, so
  // capture by reference holds.
  QObject::connect(&timer, &QTimer::timeout, &dialog, [&] {
    --seconds;
    label->setText(text.arg(seconds));
    if (seconds > 0) return;
    // The timer stops before the check, so a refused action is not retried every second.
    timer.stop();
    if (!CheckAfterScanAction(afterScan, true)) return;  // only Cancel closes it now
    dialog.accept();
  });
  timer.start();
  return ExecModal(dialog);
}

bool ShowProtectSysFilesNote(QWidget* owner, const QString& text, bool& dontShowAgain) {
  TMessageDlg dialog(owner);
  dialog.CheckBox = true;
  dialog.IniSection = QString::fromStdU16String(RegistryRoot);
  dialog.SetIniItem(QStringLiteral("HideProtectSysFilesMsg"));
  const int result = dialog.Execute(BoxText(text), mtWarning, mbOK | mbCancel, 0);
  // This is read after Execute returns, so it reflects the box as the user left it.
  dontShowAgain = dialog.DontShowAgainChecked();
  return result != mrCancel;
}

QStringList BrowseForFoldersToAdd(QWidget* owner, const QString& start) {
  const QString folder = BrowseForFolder(QStringLiteral("Browse For Folders"), start, owner);
  if (folder.isEmpty()) return {};
  return {folder};
}

void ShowAboutBox(QWidget* owner) {
  TAboutForm form(AppTitle(), owner);
  ExecModal(form);
}

void OpenHelpTopic(int topic, QWidget* owner) { ShowHelpTopic(topic, owner); }
