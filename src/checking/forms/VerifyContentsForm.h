#pragma once
// The question "Perform" asks before it gives up files of a result whose method did not
// compare every byte, the byte check it offers (on a worker, with progress and Stop), and the
// list of files that check took out.
//
//   TInexactResultForm ask(methodName, actionName, window);
//   switch (ExecModal(ask, ask.objectName())) { ... }  // Verify, ActAnyway, or 0 = Cancel
//   TVerifyContentsForm verify(finder, window);
//   verify.Start();
//   const bool completed = ExecModal(verify, verify.objectName()) == QDialog::Accepted;
//   const TVerifyOutcome& outcome = verify.Finish(!completed);  // the worker has ended
#include <QDialog>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

#include "checking/VerifyContents.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class TInexactResultForm final : public QDialog {
  Q_OBJECT

public:
  enum TAnswer : int { Cancel = 0, Verify = 1, ActAnyway = 2 };

  TInexactResultForm(const QString& methodName, const QString& actionName, QWidget* parent = nullptr);

  QLabel* MessageLabel = nullptr;
  QPushButton* VerifyButton = nullptr;
  QPushButton* ActAnywayButton = nullptr;
  QPushButton* CancelButton = nullptr;
};

class TVerifyContentsForm final : public QDialog {
  Q_OBJECT

public:
  TVerifyContentsForm(const TDFinder& finder, QWidget* parent = nullptr);
  // Stops and waits for a run still going.
  ~TVerifyContentsForm() override;

  QLabel* StatusLabel = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QPushButton* StopButton = nullptr;

  // Starts the check on a worker; the form accepts itself when the check has ended, and Stop
  // or Esc reject it (the worker is asked to stop).
  void Start();
  // Waits for the worker (after asking it to stop when stop is true) and returns its outcome.
  const TVerifyOutcome& Finish(bool stop);

protected:
  void reject() override;

private:
  void Poll();

  const TDFinder& finder_;
  TVerifyProgress progress_;
  TVerifyOutcome outcome_;
  std::atomic<bool> done_{false};
  std::thread worker_;
  QTimer* poll_ = nullptr;
};

// Lists the files the byte check took out of the selection, with their reasons.
class TVerifyReportForm final : public QDialog {
  Q_OBJECT

public:
  TVerifyReportForm(const QString& summary, const QStringList& lines, QWidget* parent = nullptr);

  QLabel* SummaryLabel = nullptr;
  QPlainTextEdit* List = nullptr;
};
