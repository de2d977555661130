/*
 * Runs a delete operation on a worker thread and shows its messages, status and progress, which a
 * TOperationBridge forwards from the run to this dialog's widgets. The first showEvent queues
 * RunOperation. The worker takes the operation lock unless it is a dry run, runs TDeleteFilesRun
 * and stores the outcome atomically. RunEnded then handles the end on the GUI thread. While
 * running_ is set, Close, Escape and done() only request a stop and set closeWhenDone_, so the
 * dialog closes after the worker has ended. started_, running_ and finished_ keep each step from
 * running twice.
 */
#include "checking/forms/DeleteFilesForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include "checking/forms/OperationBridge.h"
#include "platform/KnownFolders.h"
#include "platform/OperationLock.h"
#include "widgets/HelpTopics.h"
#include "widgets/MsgBoxes.h"
#include "widgets/QtText.h"

TDeleteFilesForm::TDeleteFilesForm(TDFinder& finder, const TDeleteFilesOptions& options,
                                   QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      finder_(finder),
      options_(options) {
  setObjectName(QStringLiteral("DeleteFilesForm"));
  setWindowTitle(QStringLiteral("Deleting..."));
  setModal(true);

  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  StatusLabel->setAlignment(Qt::AlignCenter);
  auto* messagesLabel = new QLabel(QStringLiteral("Messages:"), this);
  ErrorMemo = new QPlainTextEdit(this);
  ErrorMemo->setObjectName(QStringLiteral("ErrorMemo"));
  ErrorMemo->setReadOnly(true);
  ErrorMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setTextVisible(false);
  // A range of 0..0 shows a busy bar until SetProgress gives a real maximum.
  ProgressBar->setRange(0, 0);
  SaveLogButton = new QPushButton(QStringLiteral("Save Log..."), this);
  SaveLogButton->setObjectName(QStringLiteral("SaveLogButton"));
  SaveLogButton->setEnabled(false);
  StopButton = new QPushButton(QStringLiteral("Stop"), this);
  StopButton->setObjectName(QStringLiteral("StopButton"));
  ErrorCodesInfoButton = new QPushButton(QStringLiteral("Error Codes Information"), this);
  ErrorCodesInfoButton->setObjectName(QStringLiteral("ErrorCodesInfoButton"));
  // With auto-default off, Enter never presses Stop or another button by accident.
  for (QPushButton* button : {SaveLogButton, StopButton, ErrorCodesInfoButton})
    button->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ErrorCodesInfoButton);
  buttons->addStretch(1);
  buttons->addWidget(SaveLogButton);
  buttons->addWidget(StopButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(StatusLabel);
  layout->addWidget(messagesLabel);
  layout->addWidget(ErrorMemo, 1);
  layout->addWidget(ProgressBar);
  layout->addLayout(buttons);
  setFixedSize(620, 380);

  bridge_ = new TOperationBridge(this);
  connect(bridge_, &TOperationBridge::MessagesCleared, ErrorMemo, &QPlainTextEdit::clear);
  connect(bridge_, &TOperationBridge::MessagesAdded, this, &TDeleteFilesForm::AddMessages);
  connect(bridge_, &TOperationBridge::StatusChanged, StatusLabel, &QLabel::setText);
  connect(bridge_, &TOperationBridge::ProgressChanged, this, &TDeleteFilesForm::SetProgress);

  connect(StopButton, &QPushButton::clicked, this, &TDeleteFilesForm::StopButtonClick);
  connect(SaveLogButton, &QPushButton::clicked, this, &TDeleteFilesForm::SaveLogButtonClick);
  connect(ErrorCodesInfoButton, &QPushButton::clicked, this,
          &TDeleteFilesForm::ErrorCodesInfoButtonClick);
}

TDeleteFilesForm::~TDeleteFilesForm() {
  if (!worker_) return;
  // Destroyed during a run: stop it, answer a waiting question with No and wait for the end.
  stop_.request_stop();
  bridge_->Abandon();
  // The worker must have ended before the QThread is deleted; stopping and abandoning first keeps
  // this wait from blocking on a run that waits for the dialog.
  worker_->wait();
  delete worker_;
  // RunEnded will not run now, so the busy cursor set in RunOperation is restored here.
  QApplication::restoreOverrideCursor();
}

QString TDeleteFilesForm::OperationName() const { return Q(options_.OperationName); }

void TDeleteFilesForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // showEvent fires on every show; started_ lets only the first one queue a run.
  if (started_) return;
  started_ = true;
  // The run starts once the window is on screen.
  QMetaObject::invokeMethod(this, &TDeleteFilesForm::RunOperation, Qt::QueuedConnection);
}

void TDeleteFilesForm::RunOperation() {
  if (running_ || finished_) return;
  running_ = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  // The lambda uses this and members, which is why the destructor waits for the thread before
  // members go away.
  worker_ = QThread::create([this] {
    // Runs of this user take turns, from the first check to the last act (a rehearsal changes
    // nothing and does not wait).
    TOperationLock lock;
    const std::stop_token stop = stop_.get_token();
    // If the lock is not taken, a requested stop counts as Aborted; any other failure counts as
    // EndedEarly.
    if (!options_.DryRun && !bridge_->TakeOperationLock(lock, options_.OperationName, stop)) {
      workerOutcome_.store(stop.stop_requested() ? TRunOutcome::Aborted : TRunOutcome::EndedEarly);
      return;
    }
    TDeleteFilesRun run(finder_, options_, *bridge_, stop);
    workerOutcome_.store(run.RunOperation());
  });
  // The connection is queued so RunEnded runs on the GUI thread, after the thread function has
  // returned.
  connect(worker_, &QThread::finished, this, &TDeleteFilesForm::RunEnded, Qt::QueuedConnection);
  worker_->start();
}

void TDeleteFilesForm::RunEnded() {
  // finished can arrive just before the thread fully ends, so wait before delete.
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
  bridge_->Flush();
  QApplication::restoreOverrideCursor();
  running_ = false;
  outcome_ = workerOutcome_.load();
  // A refused run closes the dialog with reject and never shows the Close or Save Log state.
  if (outcome_ == TRunOutcome::Refused) {
    finished_ = true;
    reject();
    return;
  }
  EndRun();
}

void TDeleteFilesForm::EndRun() {
  finished_ = true;
  SaveLogButton->setEnabled(true);
  StopButton->setText(QStringLiteral("Close"));
  // Scrolls to the last message so the end of the run is visible.
  ErrorMemo->verticalScrollBar()->setValue(ErrorMemo->verticalScrollBar()->maximum());
  // This is set when Close or Escape was pressed during the run; running_ is already false here,
  // so accept passes through done().
  if (closeWhenDone_) accept();
}

void TDeleteFilesForm::StopAndCloseWhenDone() {
  stop_.request_stop();
  closeWhenDone_ = true;
  StopButton->setText(QStringLiteral("Close"));
}

void TDeleteFilesForm::StopButtonClick() {
  // After the run, the button reads "Close" and closes the dialog.
  if (finished_) {
    accept();
    return;
  }
  // A second press during a stopping run only marks the dialog to close once the run ends.
  if (stop_.stop_requested()) {
    // "Close" pressed while the last handed-over tasks finish: close once they have.
    closeWhenDone_ = true;
    return;
  }
  stop_.request_stop();
  StopButton->setText(QStringLiteral("Close"));
}

void TDeleteFilesForm::done(int result) {
  // Catches accept and reject from any source during a run, such as QDialog's own Escape handling.
  if (running_) {
    // The worker still changes the result: stop it and close when it has ended.
    StopAndCloseWhenDone();
    return;
  }
  QDialog::done(result);
}

void TDeleteFilesForm::closeEvent(QCloseEvent* event) {
  if (running_) {
    StopAndCloseWhenDone();
    // Keeps the window open until RunEnded closes it.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TDeleteFilesForm::keyPressEvent(QKeyEvent* event) {
  // Escape is handled here so a finished dialog closes with accept instead of QDialog's reject.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    if (running_)
      StopAndCloseWhenDone();
    else
      accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

QString TDeleteFilesForm::ProposedLogPath() const {
  QString folder = QString::fromStdU16String(UserDocumentsFolder());
  // The '/' lets the file name be appended directly to the home path.
  if (folder.isEmpty()) folder = QDir::homePath() + QLatin1Char('/');
  return folder + QStringLiteral("VLTR_LogFile.log");
}

bool TDeleteFilesForm::SaveLogTo(const QString& path, QString& error) const {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    error = file.errorString();
    return false;
  }
  QString text = ErrorMemo->toPlainText();
  // Ends a non-empty log with a newline; an empty memo gives an empty file.
  if (!text.isEmpty()) text += QLatin1Char('\n');
  const QByteArray bytes = text.toUtf8();
  // A short write or a failed flush reports the file's error text.
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    error = file.errorString();
    return false;
  }
  file.close();
  // Closing can still fail while writing out buffered data, so the error state is checked after
  // close.
  if (file.error() != QFileDevice::NoError) {
    error = file.errorString();
    return false;
  }
  return true;
}

void TDeleteFilesForm::SaveLogButtonClick() {
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Log File"),
                                                    ProposedLogPath(),
                                                    QStringLiteral("Log Files (*.log)"));
  // An empty path means the user cancelled the file dialog.
  if (path.isEmpty()) return;
  QString error;
  if (!SaveLogTo(path, error))
    ErrorBox(QStringLiteral("Cannot save the log file %1:\r\n%2\r\n\r\nChoose another file or folder.")
                 .arg(path, error),
             this);
}

void TDeleteFilesForm::ErrorCodesInfoButtonClick() {
  ShowHelpTopic(kHelpFileErrors, this);
}

void TDeleteFilesForm::AddMessages(const QStringList& lines) {
  // The run names the guide where it is installed; the link shows where this program finds it.
  const QString installed = Q(kFileErrorsHelpUrl);
  const QString found = HelpPageUrl(HelpTopicPage(kHelpFileErrors)).toString();
  QString text = lines.join(QLatin1Char('\n'));
  // For example, if the run names a guide URL different from the page this program finds, each
  // occurrence is rewritten before the text is shown.
  if (installed != found) text.replace(installed, found);
  ErrorMemo->appendPlainText(text);
}

void TDeleteFilesForm::SetProgress(int position, int maximum) {
  // The maximum is set first so the new position is not clamped to the old range; a maximum of 0
  // keeps the busy bar.
  ProgressBar->setMaximum(maximum);
  ProgressBar->setValue(position);
}
