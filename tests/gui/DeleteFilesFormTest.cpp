/*
 * Drives the delete-files window over groups set up by ResultFixture, where the starred entries
 * are the ones the run acts on. The run starts once the window is shown and ends with Stop turned
 * into Close and the log enabled, whether it completes, is aborted or ends early. Runs take turns
 * through an operation lock. BoxAnswer checks the message box helpers by clicking a chosen button
 * on the next modal box.
 */
#include "checking/forms/DeleteFilesForm.h"

#include "TestApp.h"

#include "checking/DeleteFilesTestKit.h"
#include "platform/OperationLock.h"
#include "widgets/MsgBoxes.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace deltest;

namespace {

using guitest::App;

// Answers the next modal message box with the given button; records its title and text.
struct BoxAnswer {
  QString title, text;
  bool seen = false;
  void ClickNext(QMessageBox::StandardButton button) {
    // The zero-delay timer fires inside the modal box's own event loop, after the blocking box
    // call has started; ClickNext must therefore come first, and this object must outlive the box.
    QTimer::singleShot(0, [this, button] {
      (void)QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 2000);
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // If no message box appears within 2 seconds, nothing is clicked and seen stays false.
      if (!box) return;
      seen = true;
      title = box->windowTitle();
      text = box->text();
      box->button(button)->click();
    });
  }
};

class DeleteFilesFormTest : public ResultFixture {
protected:
  DeleteFilesFormTest() { App(); }

  TDeleteFilesOptions Options(int performAction) {
    TDeleteFilesOptions options;
    // Action 1 deletes and action 2 moves to MoveToFolder, as the tests below show by their status
    // and memo.
    options.OperationName = PerformOperationName(performAction);
    options.PerformAction = performAction;
    return options;
  }
};

}  // namespace

TEST_F(DeleteFilesFormTest, RunsWhenShownAndEndsWithCloseAndSaveLog) {
  Group({"keep/a", "*x/a", "*y/a"});
  TDeleteFilesForm form(finder, Options(1));
  form.setWindowTitle(QString::fromStdU16String(PerformCaption(1)));
  EXPECT_EQ(form.StopButton->text(), "Stop");
  EXPECT_FALSE(form.SaveLogButton->isEnabled());
  form.show();
  // Showing the window starts the run; the poll allows 10 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Finished(); }, 10000));

  EXPECT_EQ(form.windowTitle(), "Delete Files");
  EXPECT_EQ(form.StatusLabel->text(), "Delete operation completed.");
  EXPECT_EQ(form.StopButton->text(), "Close");
  EXPECT_TRUE(form.SaveLogButton->isEnabled());
  EXPECT_TRUE(form.ErrorMemo->toPlainText().endsWith("Operation complete."));
  EXPECT_EQ(form.ProgressBar->maximum(), 0);
  EXPECT_FALSE(fs::exists(Path("x/a")));
  // Both starred files left the list, leaving only keep/a.
  EXPECT_EQ(finder.FileList.size(), 1u);

  // The log holds the memo, one line each.
  EXPECT_TRUE(form.ProposedLogPath().endsWith("/Documents/VLTR_LogFile.log"));
  const QString log = QString::fromStdString(Path("run.log"));
  QString error;
  // The log is the memo text plus a closing newline; a path in a missing folder fails and fills in
  // the error text.
  ASSERT_TRUE(form.SaveLogTo(log, error)) << error.toStdString();
  EXPECT_EQ(testkit::ReadFileBytes(Path("run.log")), form.ErrorMemo->toPlainText().toStdString() + "\n");
  EXPECT_FALSE(form.SaveLogTo(QString::fromStdString(Path("no/such/folder/x.log")), error));
  EXPECT_FALSE(error.isEmpty());

  QTest::mouseClick(form.StopButton, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(DeleteFilesFormTest, StopBeforeTheFirstGroupLeavesEverything) {
  Group({"keep/a", "*x/a"});
  Group({"keep/b", "*y/b"});
  TDeleteFilesForm form(finder, Options(1));
  form.show();
  // Stop is clicked before the queued run begins.
  QTest::mouseClick(form.StopButton, Qt::LeftButton);
  EXPECT_EQ(form.StopButton->text(), "Close");
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Finished(); }, 10000));
  EXPECT_EQ(form.Outcome(), TRunOutcome::Aborted);
  EXPECT_EQ(form.StatusLabel->text(), "Delete operation aborted.");
  EXPECT_TRUE(form.ErrorMemo->toPlainText().endsWith("Operation aborted."));
  EXPECT_TRUE(fs::exists(Path("x/a")));
  EXPECT_TRUE(fs::exists(Path("y/b")));
  EXPECT_EQ(finder.FileList.size(), 4u);
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(DeleteFilesFormTest, MissingTargetEndsEarlyWithTheReason) {
  Group({"keep/a", "*x/a"});
  TDeleteFilesOptions options = Options(2);
  // The move target does not exist, so the run stops before touching any file, and the memo holds
  // only the reason.
  options.MoveToFolder = DecodePath(Path("missing"));
  TDeleteFilesForm form(finder, options);
  form.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Finished(); }, 10000));
  EXPECT_EQ(form.Outcome(), TRunOutcome::EndedEarly);
  EXPECT_EQ(form.ErrorMemo->toPlainText().toStdString(),
            "Target folder " + Path("missing") + " doesn't exist!");
  EXPECT_EQ(form.StopButton->text(), "Close");
  EXPECT_TRUE(form.SaveLogButton->isEnabled());
  EXPECT_TRUE(fs::exists(Path("x/a")));
}

TEST(MsgBoxes, TitlesButtonsAndAnswers) {
  App();
  BoxAnswer answer;
  answer.ClickNext(QMessageBox::Yes);
  // The CRLF in the text shows as a single newline, and Yes gives true.
  EXPECT_TRUE(ConfirmBox("Delete?\r\nReally?"));
  EXPECT_TRUE(answer.seen);
  EXPECT_EQ(answer.title, "Confirm");
  EXPECT_EQ(answer.text, "Delete?\nReally?");

  BoxAnswer no;
  no.ClickNext(QMessageBox::No);
  EXPECT_FALSE(ConfirmBox("Delete?"));

  BoxAnswer cancel;
  cancel.ClickNext(QMessageBox::Cancel);
  // Cancel on a retry box means false, and Retry means true.
  EXPECT_FALSE(RetryBox("No room."));
  EXPECT_EQ(cancel.title, "Error");

  BoxAnswer retry;
  retry.ClickNext(QMessageBox::Retry);
  EXPECT_TRUE(RetryBox("No room."));

  BoxAnswer ok;
  ok.ClickNext(QMessageBox::Ok);
  ErrorBox("You have not checked any files!");
  EXPECT_EQ(ok.title, "Error");
  EXPECT_EQ(ok.text, "You have not checked any files!");
}

// The window's run takes turns with other runs of this user (a script, a second window): it
// waits while another holds the lock, Stop gives up the wait with nothing done, and a run
// whose turn comes does its work.
TEST_F(DeleteFilesFormTest, WaitsForAnotherOperationAndStopEndsTheWait) {
  Group({"keep/a", "*x/a"});
  TOperationLock other;
  // Holding the lock in this test makes each form below wait for its turn.
  ASSERT_EQ(other.Acquire(false, nullptr, nullptr), TLockOutcome::Taken) << other.FailureText();
  const auto waitingShown = [](TDeleteFilesForm& form) {
    return QTest::qWaitFor(
        [&] { return form.ErrorMemo->toPlainText().contains("Waiting for another Veltrosa operation to finish"); },
        10000);
  };
  {
    TDeleteFilesForm form(finder, Options(1));
    form.show();
    ASSERT_TRUE(waitingShown(form));
    EXPECT_EQ(form.StatusLabel->text(), QString::fromUtf8("Waiting for another Veltrosa operation to finish…"));
    EXPECT_FALSE(form.Finished());
    // Stop during the wait ends the run as aborted with nothing done.
    QTest::mouseClick(form.StopButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Finished(); }, 10000));
    EXPECT_EQ(form.Outcome(), TRunOutcome::Aborted);
    EXPECT_EQ(form.StatusLabel->text(), "Delete operation aborted.");
    EXPECT_TRUE(form.ErrorMemo->toPlainText().contains("Stopped while waiting")) << form.ErrorMemo->toPlainText().toStdString();
    EXPECT_TRUE(fs::exists(Path("x/a")));
  }
  {
    TDeleteFilesForm form(finder, Options(1));
    form.show();
    ASSERT_TRUE(waitingShown(form));
    // Releasing the lock lets the waiting run take its turn, and it completes and deletes x/a.
    other.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Finished(); }, 10000));
    EXPECT_EQ(form.Outcome(), TRunOutcome::Completed);
    EXPECT_FALSE(fs::exists(Path("x/a")));
  }
}
