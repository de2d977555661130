#pragma once
// TDeleteFilesForm: the modal progress window of "Perform". Once it is on screen it runs the
// file operation (TDeleteFilesRun) on a worker thread, shows its messages in the memo as they
// come (in batches, see TOperationBridge), lets the user stop the run, save the messages and
// open the help page on file errors. Stop, Esc and closing the window during a run stop the
// run; the window closes once the run has ended, so exec() never returns while the worker
// still changes the result. Until then the caller must not read the finder's lists (the main
// window may repaint, but its result view is refreshed only after exec()).
//
// Use from "Perform" (the options come from the settings):
//   TDeleteFilesOptions o;
//   o.OperationName = PerformOperationName(action);  o.PerformAction = action;
//   o.MoveToFolder = ...;  o.KeepFolderStructure = ...;  o.DeleteEmptyFolders = ...;
//   o.Priority = ...;
//   TDeleteFilesForm form(finder, o, mainWindow);
//   form.setWindowTitle(QString::fromStdU16String(PerformCaption(action)));
//   form.exec();  // the result has lost the processed files (except after copying)
#include <QDialog>
#include <QString>
#include <QStringList>

#include <atomic>
#include <stop_token>

#include "checking/DeleteFilesUnit.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;
class TDFinder;
class TOperationBridge;

class TDeleteFilesForm final : public QDialog {
  Q_OBJECT

public:
  // options.OperationName is the operation ("Delete", "Move", "Copy", "Create Symbolic Links").
  TDeleteFilesForm(TDFinder& finder, const TDeleteFilesOptions& options, QWidget* parent = nullptr);
  ~TDeleteFilesForm() override;

  QLabel* StatusLabel = nullptr;
  QPlainTextEdit* ErrorMemo = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QPushButton* SaveLogButton = nullptr;
  QPushButton* StopButton = nullptr;
  QPushButton* ErrorCodesInfoButton = nullptr;

  QString OperationName() const;
  // True once the run has ended (or ended early); the Stop button then reads "Close".
  bool Finished() const { return finished_; }
  TRunOutcome Outcome() const { return outcome_; }

  // The file the save dialog proposes: VLTR_LogFile.log in the Documents folder.
  QString ProposedLogPath() const;
  // Writes the memo's lines to path, one line each. False with a reason on failure.
  bool SaveLogTo(const QString& path, QString& error) const;

  // Starts the operation on a worker thread (done by the first show through a queued call).
  void RunOperation();

  // Hides the window only when no run is going on; during a run it stops the run and closes
  // once the run has ended.
  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void StopButtonClick();
  void SaveLogButtonClick();
  void ErrorCodesInfoButtonClick();
  void StopAndCloseWhenDone();
  void RunEnded();
  void EndRun();
  void AddMessages(const QStringList& lines);
  void SetProgress(int position, int maximum);

  TDFinder& finder_;
  TDeleteFilesOptions options_;
  bool started_ = false;
  bool running_ = false;
  bool finished_ = false;
  bool closeWhenDone_ = false;
  TRunOutcome outcome_ = TRunOutcome::Completed;
  TOperationBridge* bridge_ = nullptr;  // child of the window
  // The stop of this window's run: Stop, Close and closing the window request it, the run
  // and the wait for the operation lock poll it.
  std::stop_source stop_;
  QThread* worker_ = nullptr;
  std::atomic<TRunOutcome> workerOutcome_ {TRunOutcome::Completed};
};
