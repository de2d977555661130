// The operation window runs the file operation on a worker thread: the window keeps painting,
// questions wait on the worker, and Stop, Esc, closing or destroying the window stop the run
// without hanging.
#include "checking/forms/DeleteFilesForm.h"
#include "checking/forms/OperationBridge.h"

#include "checking/DeleteFilesTestKit.h"
#include "GuiTestKit.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QThread>

#include <memory>
#include <thread>

using namespace deltest;

namespace {

// Counts the paint events of the progress bar that show a run between its first and last file.
class MidRunPaints : public QObject {
public:
  // Installs itself as an event filter on the bar, so it sees the bar's events before the bar
  // handles them.
  explicit MidRunPaints(QProgressBar* bar) : bar_(bar) { bar->installEventFilter(this); }
  int count = 0;

protected:
  // Counts a paint only while the value lies strictly between zero and the maximum. Paints of the
  // empty start and the full end do not count, so two or more counts mean the window was painted
  // while files were still being handled.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == bar_ && event->type() == QEvent::Paint && bar_->value() > 0 &&
        bar_->value() < bar_->maximum())
      ++count;
    // Returning false passes every event on to the bar, so watching never stops it from painting.
    return false;
  }

private:
  QProgressBar* bar_;
};

// Each test builds its result through the ResultFixture helpers. It then runs a real delete over
// the files on disk and checks both the window and the records that are left.
class DeleteFilesWorkerTest : public ResultFixture {
protected:
  DeleteFilesWorkerTest() { guitest::App(); }

  // groups x (one kept file + `checked` checked files).
  void ManyGroups(int groups, int checked) {
    // ManyGroups(1000, 10) makes 1000 groups of 11 records. That is 10000 checked files and 1000
    // kept ones. The name index g is the same for every file of one group.
    for (int g = 0; g < groups; ++g) {
      std::vector<std::string> names {"keep/" + std::to_string(g)};
      for (int c = 0; c < checked; ++c)
        names.push_back("*d" + std::to_string(c) + "/" + std::to_string(g));
      Group(names, "content " + std::to_string(g));
    }
  }

  int CheckedLeft() const {
    int left = 0;
    // A bool adds 1 or 0, so any state other than csUnchecked counts as left.
    for (const auto& record : finder.FileList) left += record->CheckState != csUnchecked;
    return left;
  }

  // The options the tests give the form. The first test's status text shows that a run with them
  // deletes the checked files.
  static TDeleteFilesOptions PermanentDelete() {
    TDeleteFilesOptions options;
    options.OperationName = PerformOperationName(1);
    options.PerformAction = 1;
    return options;
  }
};

}  // namespace

TEST_F(DeleteFilesWorkerTest, TenThousandFilesWhileTheWindowPaints) {
  ManyGroups(1000, 10);
  TDeleteFilesForm form(finder, PermanentDelete());
  MidRunPaints paints(form.ProgressBar);
  // The lambda below is connected without a context object. It therefore runs on whichever thread
  // changes the bar's value, and comparing thread ids shows that every progress update came from
  // the window thread.
  const Qt::HANDLE windowThread = QThread::currentThreadId();
  bool messagesOnWindowThread = true;
  QObject::connect(form.ProgressBar, &QProgressBar::valueChanged, [&] {
    messagesOnWindowThread = messagesOnWindowThread && QThread::currentThreadId() == windowThread;
  });
  form.show();
  // qWaitFor keeps processing events while it polls, so the window paints and receives the
  // worker's progress. It gives up after 300 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Finished(); }, 300000));

  EXPECT_EQ(form.Outcome(), TRunOutcome::Completed);
  EXPECT_GE(paints.count, 2) << "the window did not paint while the files were deleted";
  EXPECT_TRUE(messagesOnWindowThread);
  EXPECT_EQ(form.StatusLabel->text(), "Delete operation completed.");
  EXPECT_TRUE(form.ErrorMemo->toPlainText().endsWith("Operation complete."));
  // Each group loses its 10 deleted records and keeps its one kept file, which leaves 1000
  // records.
  EXPECT_EQ(finder.FileList.size(), 1000u);
  EXPECT_EQ(CheckedLeft(), 0);
  // d9/999 is the last checked file of the last group, and keep/999 is its kept partner.
  EXPECT_FALSE(fs::exists(Path("d9/999")));
  EXPECT_TRUE(fs::exists(Path("keep/999")));
}

TEST_F(DeleteFilesWorkerTest, ClosingOrEscDuringARunStopsFirstAndThenCloses) {
  for (const bool useEscape : {false, true}) {
    SCOPED_TRACE(useEscape ? "Esc" : "close");
    // The finder is fixture state shared by both passes. Without clearing, the second pass would
    // add its groups to the first pass's records.
    finder.GroupList.clear();
    finder.FileList.clear();
    ManyGroups(300, 10);
    TDeleteFilesForm form(finder, PermanentDelete());
    bool asked = false, visibleWhileRunning = false;
    // At the first progress the window gets the request; it stays up until the run has ended.
    QObject::connect(form.ProgressBar, &QProgressBar::valueChanged, &form, [&](int value) {
      // The guard lets only the first positive value act. Later progress, and the bar's reset to
      // zero, do nothing.
      if (asked || value <= 0) return;
      asked = true;
      if (useEscape)
        QTest::keyClick(&form, Qt::Key_Escape);
      else
        form.close();
      // The close request must not hide the window before the run has ended. An already finished
      // run is accepted too, because it may end before the request arrives.
      visibleWhileRunning = form.isVisible() || form.Finished();
    });
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 300000));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(visibleWhileRunning);
    EXPECT_TRUE(form.Finished());
    EXPECT_EQ(form.StopButton->text(), "Close");
    // Files not handed over stay checked in the result; handed-over ones are gone.
    int present = 0;
    for (const auto& record : finder.FileList)
      if (record->CheckState != csUnchecked)
        present += fs::exists(EncodePath(record->GetFullName()));
    // Every record still checked must still have its file. Equal counts mean that no checked
    // record lost its file, and no file of an unchecked record remains to be counted.
    EXPECT_EQ(present, CheckedLeft());
  }
}

TEST_F(DeleteFilesWorkerTest, DestroyedDuringARunStopsAndWaits) {
  ManyGroups(300, 10);
  auto form = std::make_unique<TDeleteFilesForm>(finder, PermanentDelete());
  form->show();
  // The wait ends once the worker has reported progress, or has finished, so the form is destroyed
  // in the middle of a run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->ProgressBar->value() > 0 || form->Finished(); }, 300000));
  form.reset();  // returns once the worker has ended
  // After the stop, the finder's counter agrees with the records that remain.
  EXPECT_EQ(finder.FileCount.load(), static_cast<std::int32_t>(finder.FileList.size()));
}

TEST(OperationBridge, AQuestionWaitsOnTheWorkerWhileTheWindowRuns) {
  guitest::App();
  QWidget window;
  // The window is its parent, so the bridge is deleted together with the window.
  auto* bridge = new TOperationBridge(&window);
  QStringList memo;
  QObject::connect(bridge, &TOperationBridge::MessagesAdded, [&](const QStringList& lines) { memo += lines; });
  QObject::connect(bridge, &TOperationBridge::MessagesCleared, [&] { memo.clear(); });

  std::vector<ModalRequest> asked;
  QStringList memoWhenAsked;
  ScopedModalAnswerer answerer([&](const ModalRequest& request) {
    asked.push_back(request);
    memoWhenAsked = memo;
    ModalAnswer answer;
    // Confirm is answered Yes. Any other kind, here the retry, is answered Cancel.
    answer.result = request.kind == "confirm" ? QMessageBox::Yes : QMessageBox::Cancel;
    return answer;
  });

  // Atomic because the worker increments it while the window thread's wait predicate reads it.
  std::atomic<int> answers {0};
  bool confirmed = false, retried = true;
  std::thread worker([&] {
    bridge->AddMessage(u"old");
    bridge->ClearMessages();
    bridge->AddMessage(u"before the question");
    // Confirm blocks the worker until the window thread has answered through the answerer.
    confirmed = bridge->Confirm(u"Go on?");
    ++answers;
    retried = bridge->Retry(u"No room.");
    ++answers;
    bridge->AddMessage(u"after");
  });
  // The wait processes events, which lets the blocked questions be answered on the window thread.
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.load() == 2; }, 10000));
  worker.join();
  // Flush delivers messages still held after the last question, so "after" reaches the memo.
  bridge->Flush();

  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].kind, "confirm");
  EXPECT_EQ(asked[0].text, "Go on?");
  EXPECT_EQ(asked[1].kind, "retry");
  // Messages given before a question reach the window before that question is asked. "old" is gone
  // because ClearMessages ran before it.
  EXPECT_EQ(memoWhenAsked, QStringList {"before the question"});
  EXPECT_TRUE(confirmed);
  EXPECT_FALSE(retried);
  EXPECT_EQ(memo, (QStringList {"before the question", "after"}));

  // Abandoned (the window goes away): questions are answered No at once, nobody is asked.
  bridge->Abandon();
  bool late = true;
  std::thread lateWorker([&] { late = bridge->Confirm(u"Still there?"); });
  lateWorker.join();
  EXPECT_FALSE(late);
  // Lets any request the late Confirm might have queued run, so the count below proves nobody was
  // asked.
  QCoreApplication::processEvents();
  EXPECT_EQ(asked.size(), 2u);
}
