/*
 * Shows the program's message boxes and folder picker through the modal seam. With an answerer
 * installed, a ModalRequest is built and its answer returned; otherwise a QMessageBox or
 * QFileDialog is run. BoxText turns CR LF into LF for every box.
 */
#include "widgets/MsgBoxes.h"

#include "widgets/ModalSeam.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

namespace {

// A null owner falls back to the active window, which may itself be null.
QWidget* OwnerOr(QWidget* owner) { return owner ? owner : QApplication::activeWindow(); }

QMessageBox::StandardButton ShowBox(QMessageBox::Icon icon, const QString& title,
                                    const QString& message, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton, QWidget* owner) {
  if (HasModalAnswerer()) {
    ModalRequest request;
    // The kind follows the caller: the title "Confirm" gives confirm, a Retry button gives retry,
    // and all else gives error. The answer is read as a StandardButton: QMessageBox::Yes makes
    // ConfirmBox true, while the default 0 counts as No or Cancel.
    request.kind = title == QLatin1String("Confirm") ? QStringLiteral("confirm")
                   : buttons.testFlag(QMessageBox::Retry) ? QStringLiteral("retry")
                                                          : QStringLiteral("error");
    request.title = title;
    request.text = BoxText(message);
    return static_cast<QMessageBox::StandardButton>(AnswerModal(request).result);
  }
  QMessageBox box(icon, title, BoxText(message), buttons, OwnerOr(owner));
  box.setDefaultButton(defaultButton);
  box.setObjectName(QStringLiteral("MsgBox"));
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

QString BoxText(const QString& text) {
  QString result = text;
  // "a\r\nb" becomes "a\nb"; a lone CR is left as it is.
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return result;
}

void ErrorBox(const QString& message, QWidget* owner) {
  ShowBox(QMessageBox::Critical, QStringLiteral("Error"), message, QMessageBox::Ok,
          QMessageBox::Ok, owner);
}

bool ConfirmBox(const QString& message, QWidget* owner) {
  return ShowBox(QMessageBox::Warning, QStringLiteral("Confirm"), message,
                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No, owner) == QMessageBox::Yes;
}

bool RetryBox(const QString& message, QWidget* owner) {
  return ShowBox(QMessageBox::Critical, QStringLiteral("Error"), message,
                 QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry,
                 owner) == QMessageBox::Retry;
}

QString BrowseForFolder(const QString& title, const QString& startFolder, QWidget* owner) {
  // A start folder that does not exist is replaced by the home folder, which the answerer also
  // receives in request.text.
  const QString start = QFileInfo(startFolder).isDir() ? startFolder : QDir::homePath();
  QString folder;
  if (HasModalAnswerer()) {
    ModalRequest request;
    request.kind = QStringLiteral("folder");
    request.title = title;
    request.text = start;
    folder = AnswerModal(request).text;
  } else {
    folder = QFileDialog::getExistingDirectory(OwnerOr(owner), title, start,
                                               QFileDialog::ShowDirsOnly);
  }
  // Example: "/home/a" becomes "/home/a/", "/" stays "/", and an empty result (cancelled) stays
  // empty.
  if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}
