#pragma once
// TDeleteFilesForm: the modal progress window of "Perform". Once it is on screen it runs the
// whole file operation (TDeleteFilesRun) itself, shows every message in its memo, lets the
// user stop the run, save the messages and open the help page on file errors.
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

#include "checking/DeleteFilesUnit.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TDFinder;

class TDeleteFilesForm final : public QDialog, private TDeleteFilesHost {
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

  // Runs the operation (started by the first show through a queued call).
  void RunOperation();

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void StopButtonClick();
  void SaveLogButtonClick();
  void ErrorCodesInfoButtonClick();
  void EndRun();

  // TDeleteFilesHost
  void ClearMessages() override;
  void AddMessage(const std::u16string& line) override;
  void SetStatus(const std::u16string& text) override;
  void SetProgress(int position, int maximum) override;
  void ProcessMessages() override;
  bool Confirm(const std::u16string& text) override;
  bool Retry(const std::u16string& text) override;

  TDFinder& finder_;
  TDeleteFilesOptions options_;
  bool started_ = false;
  bool running_ = false;
  bool finished_ = false;
  bool closeWhenDone_ = false;
  TRunOutcome outcome_ = TRunOutcome::Completed;
};
