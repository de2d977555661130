/*
 * Three dialogs for the byte check. TInexactResultForm closes with one of its TAnswer values as
 * the result code. TVerifyContentsForm runs VerifyCheckedContents on a std::thread that shares
 * progress_ with the GUI. A 100 ms timer copies the byte counters into the progress bar and
 * accepts the dialog once the worker sets done_, while Stop or Esc raise the stop flag and reject.
 * Finish, or the destructor, joins the thread before the outcome is read. TVerifyReportForm shows
 * a summary and one line per file.
 */
#include "checking/forms/VerifyContentsForm.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

TInexactResultForm::TInexactResultForm(const QString& methodName, const QString& actionName,
                                       QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("InexactResultForm"));
  setWindowTitle(QStringLiteral("Files may differ"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  row->addWidget(icon);
  // %1 and %2 are filled with the method and action names given by the caller.
  MessageLabel = new QLabel(
      QStringLiteral("These results come from the method \"%1\", which does not compare every byte "
                     "of the files: a checked file may differ from the file kept in its group, and "
                     "\"%2\" would give it up.\n\n"
                     "\"Verify contents first\" compares each checked file byte for byte with a kept "
                     "copy and unchecks the files that differ.")
          .arg(methodName, actionName),
      this);
  MessageLabel->setObjectName(QStringLiteral("MessageLabel"));
  MessageLabel->setWordWrap(true);
  MessageLabel->setMinimumWidth(420);
  row->addWidget(MessageLabel, 1);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(this);
  // Verify is the default button and has focus, so pressing Enter chooses the byte check.
  VerifyButton = buttons->addButton(QStringLiteral("&Verify contents first"), QDialogButtonBox::AcceptRole);
  VerifyButton->setObjectName(QStringLiteral("VerifyButton"));
  ActAnywayButton = buttons->addButton(QStringLiteral("&Act anyway"), QDialogButtonBox::DestructiveRole);
  ActAnywayButton->setObjectName(QStringLiteral("ActAnywayButton"));
  CancelButton = buttons->addButton(QDialogButtonBox::Cancel);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  VerifyButton->setDefault(true);
  VerifyButton->setFocus();
  // Each button ends the dialog with its TAnswer value. Esc or the close button reject with 0,
  // which is the same code as Cancel.
  connect(VerifyButton, &QPushButton::clicked, this, [this] { done(Verify); });
  connect(ActAnywayButton, &QPushButton::clicked, this, [this] { done(ActAnyway); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { done(Cancel); });
  layout->addWidget(buttons);
}

TVerifyContentsForm::TVerifyContentsForm(const TDFinder& finder, QWidget* parent)
    : QDialog(parent), finder_(finder) {
  setObjectName(QStringLiteral("VerifyContentsForm"));
  setWindowTitle(QStringLiteral("Verify Contents"));
  auto* layout = new QVBoxLayout(this);
  StatusLabel = new QLabel(QStringLiteral("Comparing the checked files with the kept copies..."), this);
  StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
  layout->addWidget(StatusLabel);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  // The range 0 to 1000 shows progress in tenths of a percent.
  ProgressBar->setRange(0, 1000);
  ProgressBar->setMinimumWidth(400);
  layout->addWidget(ProgressBar);
  auto* buttons = new QDialogButtonBox(this);
  StopButton = buttons->addButton(QStringLiteral("&Stop"), QDialogButtonBox::RejectRole);
  StopButton->setObjectName(QStringLiteral("StopButton"));
  // Stop goes through the overridden reject, which asks the worker to stop.
  connect(StopButton, &QPushButton::clicked, this, &TVerifyContentsForm::reject);
  layout->addWidget(buttons);
  // The timer is a child of the form and runs only from Start until the check ends or Finish stops
  // it.
  poll_ = new QTimer(this);
  poll_->setInterval(100);
  connect(poll_, &QTimer::timeout, this, &TVerifyContentsForm::Poll);
}

// The worker uses this object's members, so it is asked to stop and joined here, before those
// members are destroyed.
TVerifyContentsForm::~TVerifyContentsForm() { Finish(true); }

void TVerifyContentsForm::Start() {
  // A second Start while a worker thread exists is ignored.
  if (worker_.joinable()) return;
  worker_ = std::thread([this] {
    // outcome_ is written before done_ is set. Callers read outcome_ only through Finish, which
    // joins the thread first.
    outcome_ = VerifyCheckedContents(finder_, progress_);
    done_.store(true);
  });
  poll_->start();
}

// After the join outcome_ is complete. With stop false, this waits for the whole check to finish.
const TVerifyOutcome& TVerifyContentsForm::Finish(bool stop) {
  if (stop) progress_.Stop.store(true);
  if (worker_.joinable()) worker_.join();
  poll_->stop();
  return outcome_;
}

// Does not wait for the worker: it raises the flag, changes the label and closes the dialog. The
// join happens later, in Finish or the destructor.
void TVerifyContentsForm::reject() {
  progress_.Stop.store(true);
  StatusLabel->setText(QStringLiteral("Stopping..."));
  QDialog::reject();
}

void TVerifyContentsForm::Poll() {
  // The total is at least 1, so nothing is divided by zero before the worker has set it. For
  // example, 250 of 1000 bytes shows a bar value of 250.
  const double total = static_cast<double>(std::max<std::int64_t>(progress_.BytesTotal.load(), 1));
  const double done = static_cast<double>(progress_.BytesDone.load());
  ProgressBar->setValue(static_cast<int>(std::clamp(done / total, 0.0, 1.0) * 1000));
  // done_ is true once the worker has written outcome_. The timer stops so that accept runs only
  // once.
  if (done_.load()) {
    poll_->stop();
    accept();
  }
}

TVerifyReportForm::TVerifyReportForm(const QString& summary, const QStringList& lines, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("VerifyReportForm"));
  setWindowTitle(QStringLiteral("Verify Contents"));
  auto* layout = new QVBoxLayout(this);
  SummaryLabel = new QLabel(summary, this);
  SummaryLabel->setObjectName(QStringLiteral("SummaryLabel"));
  SummaryLabel->setWordWrap(true);
  layout->addWidget(SummaryLabel);
  List = new QPlainTextEdit(this);
  List->setObjectName(QStringLiteral("List"));
  List->setReadOnly(true);
  List->setLineWrapMode(QPlainTextEdit::NoWrap);
  // One entry per line, without wrapping; the view is read-only so the text can still be selected
  // and copied.
  List->setPlainText(lines.join(QLatin1Char('\n')));
  layout->addWidget(List, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  resize(640, 360);
}
