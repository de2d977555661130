#include "app/forms/MainStandIns.h"

#include "widgets/ModalSeam.h"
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

const char* const kAfterScanItems[] = {
    "Display Results",
    "Save project and display results",
    "Save project and close application",
    "Save project and Logoff Computer",
    "Save project and Stand-by Computer",
    "Save project and Hibernate Computer",
    "Save project and Shutdown Computer",
};

const char* const kCountdownLines[] = {
    "", "", "Program will close after %1 sec...", "System log off after %1 sec...",
    "System stand-by after %1 sec...", "System hibernate after %1 sec...",
    "System shut down after %1 sec...",
};

}  // namespace

void ShowScanSummary(QWidget* owner, const QStringList& lines) {
  QDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("ResultForm"));
  dialog.setWindowTitle(QStringLiteral("Scan Finished"));
  dialog.setMinimumSize(400, 100);
  dialog.resize(520, 260);
  auto* layout = new QVBoxLayout(&dialog);
  auto* memo = new QPlainTextEdit(&dialog);
  memo->setObjectName(QStringLiteral("ResultMemo"));
  memo->setReadOnly(true);
  memo->setPlainText(lines.join(QLatin1Char('\n')));
  layout->addWidget(memo);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  buttons->setCenterButtons(true);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  ExecModal(dialog);
}

int RunAfterScanCountdown(QWidget* owner, int afterScan) {
  if (afterScan < 2 || afterScan > 6) return QDialog::Rejected;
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

  const QString text = QStringLiteral("You have set the 'After scan' option to \n'") +
                       QLatin1String(kAfterScanItems[afterScan]) + QStringLiteral("'\n\n") +
                       QLatin1String(kCountdownLines[afterScan]) +
                       QStringLiteral("\n\nPress Cancel button to abort.");
  int seconds = 30;
  label->setText(text.arg(seconds));
  QTimer timer;
  timer.setInterval(1000);
  QObject::connect(&timer, &QTimer::timeout, &dialog, [&] {
    --seconds;
    label->setText(text.arg(seconds));
    if (seconds > 0) return;
    timer.stop();
    if (!CheckAfterScanAction(afterScan, true)) return;  // only Cancel closes it now
    dialog.accept();
  });
  timer.start();
  return ExecModal(dialog);
}

bool CheckAfterScanAction(int afterScan, bool silent, QWidget* owner) {
  if (afterScan <= 2) return true;
  // The power actions need the session manager; until they are wired, refuse them plainly.
  if (!silent)
    ErrorBox(QStringLiteral("Logging off, stand-by, hibernate and shut down after a scan are "
                            "not available yet.\r\nPlease change the after scan setting."),
             owner);
  return false;
}

bool ShowProtectSysFilesNote(QWidget* owner, const QString& text, bool& dontShowAgain) {
  QDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("ProtectSysFilesNote"));
  dialog.setWindowTitle(QStringLiteral("Warning"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(BoxText(text), &dialog);
  layout->addWidget(label);
  auto* check = new QCheckBox(QStringLiteral("&Don't show this message again."), &dialog);
  check->setChecked(true);
  layout->addWidget(check);
  auto* buttons =
      new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (HasModalAnswerer()) {
    ModalRequest request;
    request.kind = QStringLiteral("message");
    request.title = dialog.windowTitle();
    request.text = BoxText(text);
    request.options = {QStringLiteral("OK"), QStringLiteral("Cancel")};
    const ModalAnswer answer = AnswerModal(request);
    dontShowAgain = answer.checked;
    return answer.result == QDialog::Accepted || answer.result == 0x00000400;  // OK
  }
  const bool ok = dialog.exec() == QDialog::Accepted;
  dontShowAgain = check->isChecked();
  return ok;
}

QStringList BrowseForFoldersToAdd(QWidget* owner, const QString& start) {
  const QString folder = BrowseForFolder(QStringLiteral("Browse For Folders"), start, owner);
  if (folder.isEmpty()) return {};
  return {folder};
}

void ShowAboutBox(QWidget* owner) {
  QDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("AboutForm"));
  dialog.setWindowTitle(QStringLiteral("About"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("<b>Veltrosa</b><br>For Linux<br><br>"
                                              "Finds duplicate files and helps remove them."),
                               &dialog));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  layout->addWidget(buttons);
  ExecModal(dialog);
}

void OpenHelpTopic(int) {
  // The user guide is opened by the help component once it is part of the program.
}
