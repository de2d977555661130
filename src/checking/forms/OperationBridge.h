#pragma once
// TOperationBridge: the host of a file operation that runs on a worker thread while its
// window stays on the window's thread.
//
// The worker calls the TDeleteFilesHost methods. Messages, status and progress are collected
// under a lock; the first one after a delivery wakes the window through a queued call, and a
// short timer then hands the whole batch over as signals (one per kind, on the window's
// thread). A question (Confirm, Retry) blocks the worker until the window has answered it
// through the usual message boxes (so the modal seam answers it in tests); the window keeps
// painting meanwhile. Abandon() answers a waiting question and every later one with No.
//
//   auto* bridge = new TOperationBridge(window);
//   connect(bridge, &TOperationBridge::MessagesAdded, window, ...);
//   worker: TDeleteFilesRun run(finder, options, *bridge, stop); run.RunOperation();
//   window, after the worker has ended: bridge->Flush();
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "checking/DeleteFilesUnit.h"

class QWidget;
class TOperationLock;

class TOperationBridge final : public QObject, public TDeleteFilesHost {
  Q_OBJECT

public:
  // owner: the window the questions belong to (also the QObject parent).
  explicit TOperationBridge(QWidget* owner, int batchMilliseconds = 50);
  ~TOperationBridge() override;

  // Window's thread: delivers what is pending now (also called when the run has ended).
  void Flush();
  // Window's thread: a waiting question and every later one are answered No/Cancel at once.
  void Abandon();

  // Worker's thread, before the run: takes the lock that lets one file operation of this user
  // run at a time. While another run holds it, the status and the memo say so and the wait
  // goes on until the lock is free or a stop is requested on `stop`. False when the run must
  // not start (stopped, or the lock failed): the memo says why, and a stop ends like a run
  // stopped before its first file (status "<operationName> operation aborted.").
  bool TakeOperationLock(TOperationLock& lock, const std::u16string& operationName,
                         const std::stop_token& stop);

  // TDeleteFilesHost (worker's thread)
  void ClearMessages() override;
  void AddMessage(const std::u16string& line) override;
  void SetStatus(const std::u16string& text) override;
  void SetProgress(int position, int maximum) override;
  bool Confirm(const std::u16string& text) override;
  bool Retry(const std::u16string& text) override;

signals:
  void MessagesCleared();
  void MessagesAdded(const QStringList& lines);
  void StatusChanged(const QString& text);
  void ProgressChanged(int position, int maximum);

private:
  enum class QuestionKind { Confirm, Retry };
  struct Pending {
    bool cleared = false;
    QStringList lines;
    bool hasStatus = false;
    QString status;
    bool hasProgress = false;
    int position = 0, maximum = 0;
  };

  // Worker side: called with lock_ held, after adding to pending_.
  void WakeLocked();
  bool Ask(QuestionKind kind, const std::u16string& text);
  // Window side.
  void StartBatchTimer();
  void AnswerQuestion();

  QWidget* owner_;
  QTimer batchTimer_;

  std::mutex lock_;
  std::condition_variable answered_;
  Pending pending_;          // under lock_
  bool wakePosted_ = false;  // under lock_: a wake-up is on its way to the window
  // The question in flight, under lock_.
  bool asking_ = false;
  bool hasAnswer_ = false;
  bool answer_ = false;
  bool abandoned_ = false;
  QuestionKind questionKind_ = QuestionKind::Confirm;
  QString questionText_;
};
