/*
 * Carries a worker-thread file run's output and questions to the window's thread. Worker calls
 * change only pending_ under lock_, and WakeLocked posts at most one queued StartBatchTimer per
 * batch. The single-shot timer then calls Flush on the window's thread, which takes the batch and
 * emits it as signals. Confirm and Retry block the worker on answered_ until the queued
 * AnswerQuestion has shown a box, or until Abandon.
 */
#include "checking/forms/OperationBridge.h"

#include <QWidget>

#include "platform/OperationLock.h"
#include "widgets/MsgBoxes.h"

TOperationBridge::TOperationBridge(QWidget* owner, int batchMilliseconds)
    : QObject(owner), owner_(owner) {
  // Single-shot: the first wake of a batch starts it once, so lines arriving meanwhile wait at
  // most batchMilliseconds (50 by default) after that wake.
  batchTimer_.setSingleShot(true);
  batchTimer_.setInterval(batchMilliseconds);
  connect(&batchTimer_, &QTimer::timeout, this, &TOperationBridge::Flush);
}

TOperationBridge::~TOperationBridge() { Abandon(); }

// wakePosted_ stays true until Flush clears it, so a thousand AddMessage calls between two flushes
// post one queued call, not a thousand.
void TOperationBridge::WakeLocked() {
  if (wakePosted_) return;
  wakePosted_ = true;
  QMetaObject::invokeMethod(this, &TOperationBridge::StartBatchTimer, Qt::QueuedConnection);
}

// isActive() keeps a running timer from being restarted, which would push the delivery of the
// batch further out.
void TOperationBridge::StartBatchTimer() {
  if (!batchTimer_.isActive()) batchTimer_.start();
}

// Stopping the timer lets a direct call stand in for the timed one. The batch is swapped out under
// the lock, but the signals are emitted after the lock is released, so slots never run with lock_
// held. The clear is emitted before the lines, so lines added after a ClearMessages in the same
// batch survive it. Of status and progress, only the latest values are emitted.
void TOperationBridge::Flush() {
  batchTimer_.stop();
  Pending batch;
  {
    std::lock_guard guard(lock_);
    std::swap(batch, pending_);
    wakePosted_ = false;
  }
  if (batch.cleared) emit MessagesCleared();
  if (!batch.lines.isEmpty()) emit MessagesAdded(batch.lines);
  if (batch.hasStatus) emit StatusChanged(batch.status);
  if (batch.hasProgress) emit ProgressChanged(batch.position, batch.maximum);
}

// abandoned_ is set under the lock before the notify, so a waiting Ask sees it on waking, and
// every later Ask returns false at once.
void TOperationBridge::Abandon() {
  {
    std::lock_guard guard(lock_);
    abandoned_ = true;
  }
  answered_.notify_all();
}

bool TOperationBridge::TakeOperationLock(TOperationLock& lock, const std::u16string& operationName,
                                         const std::stop_token& stop) {
  bool waited = false;
  // waited records that the waiting callback ran, so the "Stopped while waiting" line appears only
  // after the wait message was shown.
  const auto waiting = [this, &waited] {
    waited = true;
    SetStatus(u"Waiting for another Veltrosa operation to finish…");
    AddMessage(u"Waiting for another Veltrosa operation to finish… (Stop gives up the wait)");
  };
  switch (lock.Acquire(true, [&stop] { return stop.stop_requested(); }, waiting)) {
    case TLockOutcome::Taken:
      return true;
    case TLockOutcome::Stopped:
      // Ends like a run stopped before its first file.
      if (waited) AddMessage(u"Stopped while waiting for another Veltrosa operation: nothing was done.");
      SetStatus(operationName + u" operation aborted.");
      AddMessage(u"Operation aborted.");
      return false;
    // Busy and Failed both end with the lock's own failure text, decoded as UTF-8 by
    // QString::fromStdString.
    case TLockOutcome::Busy:
    case TLockOutcome::Failed:
      break;
  }
  AddMessage(QString::fromStdString(lock.FailureText()).toStdU16String());
  return false;
}

// Lines still pending are dropped here as well, so they are never emitted.
void TOperationBridge::ClearMessages() {
  std::lock_guard guard(lock_);
  pending_.cleared = true;
  pending_.lines.clear();
  WakeLocked();
}

void TOperationBridge::AddMessage(const std::u16string& line) {
  QString text = QString::fromStdU16String(line);
  std::lock_guard guard(lock_);
  pending_.lines.push_back(std::move(text));
  WakeLocked();
}

void TOperationBridge::SetStatus(const std::u16string& text) {
  QString status = QString::fromStdU16String(text);
  std::lock_guard guard(lock_);
  pending_.hasStatus = true;
  pending_.status = std::move(status);
  WakeLocked();
}

void TOperationBridge::SetProgress(int position, int maximum) {
  std::lock_guard guard(lock_);
  pending_.hasProgress = true;
  pending_.position = position;
  pending_.maximum = maximum;
  WakeLocked();
}

bool TOperationBridge::Confirm(const std::u16string& text) { return Ask(QuestionKind::Confirm, text); }

bool TOperationBridge::Retry(const std::u16string& text) { return Ask(QuestionKind::Retry, text); }

// hasAnswer_ is reset before the question is posted, so an answer to an earlier question is not
// reused. The wait releases lock_, so Flush and AnswerQuestion can take it meanwhile. An abandoned
// question gives false even when no box was shown.
bool TOperationBridge::Ask(QuestionKind kind, const std::u16string& text) {
  std::unique_lock guard(lock_);
  if (abandoned_) return false;
  asking_ = true;
  hasAnswer_ = false;
  questionKind_ = kind;
  questionText_ = QString::fromStdU16String(text);
  QMetaObject::invokeMethod(this, &TOperationBridge::AnswerQuestion, Qt::QueuedConnection);
  answered_.wait(guard, [this] { return hasAnswer_ || abandoned_; });
  asking_ = false;
  return hasAnswer_ && answer_;
}

// Returns without a box if Abandon came first. lock_ is released before the box, because the batch
// timer can still call Flush, which takes lock_, inside the box's modal loop.
void TOperationBridge::AnswerQuestion() {
  QuestionKind kind;
  QString text;
  {
    std::lock_guard guard(lock_);
    if (!asking_ || abandoned_) return;
    kind = questionKind_;
    text = questionText_;
  }
  Flush();  // the memo shows everything said before the question
  const bool yes = kind == QuestionKind::Confirm ? ConfirmBox(text, owner_) : RetryBox(text, owner_);
  {
    std::lock_guard guard(lock_);
    answer_ = yes;
    hasAnswer_ = true;
  }
  answered_.notify_all();
}
