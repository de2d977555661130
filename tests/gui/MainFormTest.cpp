/*
 * Tests the main window as a person uses it. Scans run for real over files written to a temporary
 * directory, and every modal request is intercepted by an answerer that records it and answers by
 * kind. The fixture empties the Documents folder and the settings store, opens the window through
 * OpenMainForm (which sets the global Settings), and selects binary comparison. Tests start scans,
 * wait for ScanEnded with a QSignalSpy, and reach internals such as the finder's counters or a
 * planted scan thread only through TMainFormProbe. The grid model tests at the end need no window
 * and check row counts, colours and similarity values directly.
 */
#include "app/forms/BrowseForFolderUnit.h"
#include "app/forms/DupGridModel.h"
#include "app/forms/FolderPanel.h"
#include "app/forms/DupGridView.h"
#include "app/forms/MainUnit.h"
#include "MainFormProbe.h"
#include "app/forms/ActionPanel.h"
#include "checking/AutoCheck.h"
#include "MainFormKit.h"
#include "app/forms/ScanPanel.h"
#include "settings/SettingsUnit.h"
#include "engine/DFinder.h"
#include "engine/FindFile.h"
#include "engine/ScanThread.h"
#include "testkit/TempHome.h"
#include "GuiTestKit.h"
#include "widgets/ModalSeam.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTimer>
#include <QPushButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDoubleSpinBox>

#include <map>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

QString Q(const fs::path& p) { return guitest::PathText(p); }

// Answers every modal request: by kind from a table (the default answer otherwise), and
// remembers what was asked.
struct Answers {
  // Every request in the order it arrived, for the counts and texts checked later.
  std::vector<ModalRequest> asked;
  std::map<QString, ModalAnswer> byKind;
  ModalAnswer Answer(const ModalRequest& r) {
    asked.push_back(r);
    auto it = byKind.find(r.kind);
    // A table entry, such as a No for "confirm", overrides the default for that kind for every
    // later request.
    if (it != byKind.end()) return it->second;
    ModalAnswer a;
    // Without an entry, a confirmation is answered Yes and any other request is answered Accepted.
    a.result = r.kind == "confirm" ? int(QMessageBox::Yes) : int(QDialog::Accepted);
    return a;
  }
  int Count(const QString& kind) const {
    return static_cast<int>(std::count_if(asked.begin(), asked.end(),
                                          [&](const ModalRequest& r) { return r.kind == kind; }));
  }
  QString LastText(const QString& kind) const {
    // Searches from the newest request, so the text of the most recent request of that kind wins.
    for (auto it = asked.rbegin(); it != asked.rend(); ++it)
      if (it->kind == kind) return it->text;
    return {};
  }
};

class MainFormTest : public ::testing::Test {
protected:
  MainFormTest()
      : answerer_([this](const ModalRequest& r) { return answers.Answer(r); }) {
    guitest::App();
    fs::remove_all(Documents());
    fs::remove_all(testkit::TestHome() / ".config/veltrosa");  // each test starts from defaults
    guitest::OpenMainForm(form);
    Settings->ShowProtectSysFilesMsg = false;
    // Binary comparison is selected through the combo box, so the window's own handlers update the
    // settings.
    form->ScanPanel()->CompareMethod()->setCurrentIndex(fmBinaryEqual);
  }
  // The window is closed before the answerer and the temporary directory go away.
  ~MainFormTest() override { form.reset(); }

  static fs::path Documents() { return testkit::TestHome() / "Documents"; }

  // Two groups of copies and a file without a partner.
  void MakeDuplicates() {
    // one.txt and "one copy.txt" form one group of two, and the three two.bin files form a group
    // of three. single.txt has no partner, which gives 2 groups and 5 grid rows.
    dir.write("a/one.txt", std::string(5000, 'x'));
    dir.write("b/one copy.txt", std::string(5000, 'x'));
    dir.write("a/two.bin", std::string(9000, 'y'));
    dir.write("b/two.bin", std::string(9000, 'y'));
    dir.write("b/c/two.bin", std::string(9000, 'y'));
    dir.write("a/single.txt", "alone");
  }
  // Many folders, so a scan that is paused at once is still walking.
  void MakeLargeTree() {
    // 400 folders, each holding one small file of 100 to 106 bytes.
    for (int i = 0; i < 400; ++i)
      dir.write("t/" + std::to_string(i) + "/f.txt", std::string(100 + i % 7, 'z'));
  }

  // QSignalSpy::wait only waits for a new emission. Checking count first covers a scan whose end
  // was already recorded before the wait began.
  bool WaitForScanEnd(QSignalSpy& spy) { return spy.count() > 0 || spy.wait(30000); }

  void ScanToEnd() {
    QSignalSpy ended(form.get(), &TMainForm::ScanEnded);
    form->ActionStartScanExecute();
    ASSERT_TRUE(WaitForScanEnd(ended));
  }

  Answers answers;
  ScopedModalAnswerer answerer_;
  testkit::TempDir dir;
  std::unique_ptr<TMainForm> form;
};

TEST_F(MainFormTest, StartRefusals) {
  // An empty folder list is refused with an error, and no scan starts.
  form->ActionStartScanExecute();
  EXPECT_EQ(answers.Count("error"), 1);
  EXPECT_EQ(answers.LastText("error"), "Please add at least one folder to scan");
  EXPECT_FALSE(form->Scanning());

  // Results on display and No: nothing changes.
  MakeDuplicates();
  form->AddFolderToList(Q(dir.path()));
  ScanToEnd();
  const int rows = form->GridView()->Model()->rowCount();
  ASSERT_EQ(rows, 5);
  answers.byKind["confirm"].result = QMessageBox::No;
  form->ActionStartScanExecute();
  EXPECT_TRUE(answers.LastText("confirm").startsWith("Starting a new scan will clear the current results."));
  EXPECT_FALSE(form->Scanning());
  EXPECT_EQ(form->GridView()->Model()->rowCount(), rows);

  // The protect-system-files note: its box ticked and Cancel stops the start, and hides it.
  answers.byKind["confirm"].result = QMessageBox::Yes;
  // The note is shown again only for the part of the test that checks it.
  Settings->ShowProtectSysFilesMsg = true;
  ModalAnswer cancelTicked;
  cancelTicked.result = 2;  // the message dialog's Cancel
  cancelTicked.checked = true;
  answers.byKind["message"] = cancelTicked;
  form->ActionStartScanExecute();
  EXPECT_EQ(answers.Count("message"), 1);
  EXPECT_TRUE(answers.LastText("message").contains("option is currently ON"));
  EXPECT_FALSE(form->Scanning());
  // Ticking the box turns the note off in the settings, even though Cancel also stopped the start.
  EXPECT_FALSE(Settings->ShowProtectSysFilesMsg);
  EXPECT_EQ(form->GridView()->Model()->rowCount(), rows);
}

TEST_F(MainFormTest, ScanFillsTheGridInOneResetAndShowsTheSummary) {
  MakeDuplicates();
  form->AddFolderToList(Q(dir.path()));
  Settings->FindMode = fmBinaryEqual;
  // With rule 3, the scan checks all but one file of each group.
  Settings->AutoCheckType = 3;
  QSignalSpy resets(form->GridView()->Model(), &QAbstractItemModel::modelReset);
  QSignalSpy inserts(form->GridView()->Model(), &QAbstractItemModel::rowsInserted);
  ScanToEnd();
  EXPECT_EQ(form->GridView()->Model()->rowCount(), 5);
  EXPECT_EQ(inserts.count(), 0);
  // Each scan resets the model twice: emptied at the start, filled at the end. Rows are never
  // inserted one by one.
  EXPECT_EQ(resets.count(), 2);  // emptied at the start, filled at the end
  // Group colours alternate; every row refers to a record of its group.
  TDImage* first = form->GridView()->Model()->File(0);
  ASSERT_NE(first, nullptr);
  const QColor shade0 = form->GridView()->Model()->index(0, 3).data(Qt::BackgroundRole).value<QColor>();
  const int firstGroupSize = static_cast<int>(first->Group->size());
  // Row firstGroupSize is the first row of the second group, so the two shades belong to
  // neighbouring groups.
  const QColor shade1 =
      form->GridView()->Model()->index(firstGroupSize, 3).data(Qt::BackgroundRole).value<QColor>();
  EXPECT_EQ(shade0, QColor(224, 224, 224));
  EXPECT_EQ(shade1, QColor(204, 204, 221));
  EXPECT_EQ(form->GridView()->Model()->index(0, GroupColumn).data().toInt(), first->Group->GroupNumber);
  // Binary comparison gives every row a similarity of 100.
  EXPECT_EQ(form->GridView()->Model()->index(0, SimilarityColumn).data().toInt(), 100);
  // The rule checked all but one file of each group.
  int checked = 0;
  for (int r = 0; r < 5; ++r)
    checked += form->GridView()->Model()->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
  // One checked file in the group of two and two in the group of three give 3.
  EXPECT_EQ(checked, 3);
  EXPECT_TRUE(guitest::CheckTotals(*form)->text().contains("3 files checked"));

  // The summary dialog is requested once, at the end of the scan.
  ASSERT_EQ(answers.Count("ResultForm"), 1);
  EXPECT_EQ(guitest::StatusLabel(*form)->text(), "Scan finished.");
  EXPECT_FALSE(fs::exists(Documents() / "VLTR_AutoSave.vltr"));  // AfterScan 0
  EXPECT_TRUE(guitest::Action(*form, "ActionStartScan")->isEnabled());
  EXPECT_FALSE(guitest::ToolButton(*form, "PauseToolButton")->isEnabled());
  EXPECT_EQ(DupGridColumnCount, 10);
  // The tester walks the model and reports any inconsistency it finds as warnings.
  QAbstractItemModelTester tester(form->GridView()->Model(), QAbstractItemModelTester::FailureReportingMode::Warning);
}

TEST_F(MainFormTest, SummaryLinesAndSkippedFoldersFile) {
  MakeDuplicates();
  form->AddFolderToList(Q(dir.path()));
  ScanToEnd();
  // Completion again with skipped folders on record, as a protected or filtered walk leaves them.
  TMainFormProbe(*form).Walker().SkippedSystemFolders.Add(u"/usr/share/");
  TMainFormProbe(*form).Walker().SkippedFilterFolders.Add(u"/data/skip me/");
  std::vector<QStringList> summaries;
  answers.byKind.erase("ResultForm");
  // A later answerer, installed here to read the summary dialog's text before accepting it.
  ScopedModalAnswerer grab([&](const ModalRequest& r) {
    if (r.dialog) summaries.push_back(r.dialog->findChild<QWidget*>("ResultMemo")->property("plainText").toString().split('\n'));
    ModalAnswer a;
    a.result = QDialog::Accepted;
    return a;
  });
  QSignalSpy ended(form.get(), &TMainForm::ScanEnded);
  TMainFormProbe(*form).ScanFinished(true);
  ASSERT_TRUE(ended.wait());  // the steps after a scan run from the event loop
  ASSERT_EQ(summaries.size(), 1u);
  const QStringList& lines = summaries[0];
  ASSERT_GE(lines.size(), 9);
  EXPECT_EQ(lines[0], "Scan finished.");
  EXPECT_EQ(lines[2], "2 duplicate groups found.");
  EXPECT_EQ(lines[3], "5 duplicate files found.");
  EXPECT_TRUE(lines[6].startsWith("WARNING: Files from some folders were not scanned"));
  const fs::path list = Documents() / "VLTR_SkippedFolders.txt";
  EXPECT_EQ(lines[8], Q(list));
  // The file ends each line with CR LF, lists system-skipped folders before filter-skipped ones,
  // and keeps the trailing "/".
  EXPECT_EQ(testkit::ReadFileBytes(list),
            "Skipped (SYS): /usr/share/\r\nSkipped (Filter): /data/skip me/\r\n");
}

TEST_F(MainFormTest, AfterScanSavesProjectAndCountdownDecides) {
  MakeDuplicates();
  form->AddFolderToList(Q(dir.path()));
  // 1: saved and listed in the recent list, summary shown.
  Settings->AfterScan = 1;
  ScanToEnd();
  EXPECT_TRUE(fs::exists(Documents() / "VLTR_AutoSave.vltr"));
  EXPECT_EQ(answers.Count("ResultForm"), 1);
  EXPECT_EQ(answers.Count("ShutForm"), 0);

  // 2 with Cancel in the countdown: open, idle, results shown, no summary.
  fs::remove(Documents() / "VLTR_AutoSave.vltr");
  Settings->AfterScan = 2;
  // Rejected stands for Cancel in the countdown dialog.
  answers.byKind["ShutForm"].result = QDialog::Rejected;
  form->show();
  ScanToEnd();
  EXPECT_EQ(answers.Count("ShutForm"), 1);
  // The count is still 1, because a cancelled countdown shows no summary.
  EXPECT_EQ(answers.Count("ResultForm"), 1);
  EXPECT_TRUE(fs::exists(Documents() / "VLTR_AutoSave.vltr"));
  guitest::DeliverPostedEvents();  // a close queued by the countdown would land here
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->GridView()->Model()->rowCount(), 5);

  // 2 and the countdown runs out: the window closes.
  answers.byKind["ShutForm"].result = QDialog::Accepted;
  ScanToEnd();
  // With the countdown accepted, the window closes itself once the scan has ended.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
}

TEST_F(MainFormTest, PauseResumeAndStopWithEscTwice) {
  MakeLargeTree();
  form->AddFolderToList(Q(dir.path()));
  form->show();
  QSignalSpy ended(form.get(), &TMainForm::ScanEnded);
  form->ActionStartScanExecute();
  // Paused right after starting. With 400 folders the walk is still going, so the scan is caught
  // while paused.
  form->PauseToolButtonClick();
  // Scanning: the controls are off, Stop and the scan button (now "Stop Scan") are on.
  EXPECT_FALSE(guitest::Action(*form, "ActionStartScan")->isEnabled());
  EXPECT_TRUE(guitest::Action(*form, "ActionStopScan")->isEnabled());
  EXPECT_TRUE(form->ScanPanel()->ScanButton()->isEnabled());
  EXPECT_EQ(form->ScanPanel()->ScanButton()->text(), "Stop Scan");
  EXPECT_FALSE(form->ScanPanel()->CompareMethod()->isEnabled());
  EXPECT_FALSE(form->FolderPanel()->AddFolderButton()->isEnabled());
  EXPECT_FALSE(form->GridView()->isEnabled());
  EXPECT_FALSE(guitest::Action(*form, "ActionNewScan")->isEnabled());
  EXPECT_EQ(guitest::ToolButton(*form, "PauseToolButton")->text(), "Resume");
  // The progress timer stops while the scan is paused.
  EXPECT_FALSE(guitest::Child<QTimer>(*form, "Timer")->isActive());
  // HeldByPause becomes positive once the scan thread is actually waiting on the pause.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->Result().HeldByPause() > 0; }, 30000));
  guitest::DeliverPostedEvents();
  EXPECT_EQ(ended.count(), 0);  // held while paused
  EXPECT_TRUE(form->Scanning());
  form->PauseToolButtonClick();
  EXPECT_EQ(guitest::ToolButton(*form, "PauseToolButton")->text(), "Pause");
  EXPECT_TRUE(guitest::Child<QTimer>(*form, "Timer")->isActive());
  form->PauseToolButtonClick();  // paused again, then stopped by Esc

  QTest::keyClick(form.get(), Qt::Key_Escape);
  // The first Esc asks for confirmation. The default answer, Yes, starts the stop.
  QTest::keyClick(form.get(), Qt::Key_Escape);  // the stop is pending: no second question
  EXPECT_EQ(answers.Count("confirm"), 1);
  ASSERT_TRUE(WaitForScanEnd(ended));
  EXPECT_EQ(guitest::StatusLabel(*form)->text(), "Aborted by user.");
  // A stopped scan leaves an empty grid and shows no summary.
  EXPECT_EQ(form->GridView()->Model()->rowCount(), 0);
  EXPECT_EQ(answers.Count("ResultForm"), 0);
  EXPECT_FALSE(form->Scanning());  // the stopped scan and its stop source are gone
  EXPECT_TRUE(guitest::Action(*form, "ActionStartScan")->isEnabled());
  EXPECT_TRUE(form->ScanPanel()->CompareMethod()->isEnabled());
  EXPECT_EQ(form->ScanPanel()->ScanButton()->text(), "Start Scan");
  // The aborted scan still marks the window title as modified.
  EXPECT_TRUE(form->windowTitle().endsWith("*"));
}

TEST_F(MainFormTest, StopAnsweredNoKeepsScanning) {
  MakeLargeTree();
  form->AddFolderToList(Q(dir.path()));
  form->ActionStartScanExecute();
  form->PauseToolButtonClick();
  answers.byKind["confirm"].result = QMessageBox::No;
  form->ActionStopScanExecute();
  // Answered No, so no stop was started and Stop stays available.
  EXPECT_FALSE(TMainFormProbe(*form).ScanThread()->Stopping());
  EXPECT_TRUE(guitest::Action(*form, "ActionStopScan")->isEnabled());
  answers.byKind["confirm"].result = QMessageBox::Yes;
  QSignalSpy ended(form.get(), &TMainForm::ScanEnded);
  form->ActionStopScanExecute();
  // The Yes sets the status at once, before the scan thread has ended.
  EXPECT_EQ(guitest::StatusLabel(*form)->text(), "Aborting...");
  ASSERT_TRUE(WaitForScanEnd(ended));
}

TEST_F(MainFormTest, CloseWhilePausedStopsWithoutSummaryAndSaves) {
  MakeLargeTree();
  form->AddFolderToList(Q(dir.path()));
  form->show();
  Settings->Similarity = 88.5f;
  form->ActionStartScanExecute();
  form->PauseToolButtonClick();
  QSignalSpy ended(form.get(), &TMainForm::ScanEnded);
  // The default Yes answer to the confirmation lets the close proceed.
  EXPECT_TRUE(form->close());
  // The scan is stopped synchronously during the close, before close() returns.
  EXPECT_FALSE(form->Scanning());
  // This text differs from the stop through Esc, which ends with a single dot.
  EXPECT_EQ(guitest::StatusLabel(*form)->text(), "Aborted by user...");
  guitest::DeliverPostedEvents();  // the stopped scan's end would be queued by now
  // A scan stopped by closing emits no ScanEnded, and its summary is never requested.
  EXPECT_EQ(ended.count(), 0);
  EXPECT_EQ(answers.Count("ResultForm"), 0);
  TSettings reloaded;
  // The changed similarity was saved as the window closed.
  EXPECT_FLOAT_EQ(reloaded.Similarity, 88.5f);
}

TEST_F(MainFormTest, CloseAnsweredNoKeepsTheScan) {
  MakeLargeTree();
  form->AddFolderToList(Q(dir.path()));
  form->show();
  form->ActionStartScanExecute();
  form->PauseToolButtonClick();
  answers.byKind["confirm"].result = QMessageBox::No;
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->Scanning());
  // Yes again for whatever the fixture's teardown may ask.
  answers.byKind["confirm"].result = QMessageBox::Yes;
}

TEST_F(MainFormTest, TimerTable) {
  struct Case {
    int phase, progress, count;
    const char* status;
    // The phase, Progress and FileCount written into the finder, and the status and title prefix
    // expected after one tick.
    const char* title;  // empty: unchanged
  } cases[] = {
      {phCollecting, 0, 17, "Collecting list of possible duplicates... (Files: 17)", ""},
      {phPreprocessing, 5, 8, "Preprocessing files... 62% (Possible duplicate files: 8)", "(62% done) - "},
      {phPreprocessing, 1, 8, "Preprocessing files... 12% (Possible duplicate files: 8)", "(12% done) - "},
      {phPreprocessing, 3, 0, "before", ""},  // no count: the text stays
      {phComparing, -2, 10, "Comparing files... (-1%)", "(1% done) - "},
      {phComparing, 99, 10, "Comparing files... (100%)", "(100% done) - "},
      {phPreparingResults, 0, 10, "Preparing results... Please wait...", "(100% done) - "},
  };
  for (const Case& c : cases) {
    // The status and title are reset before each case, so the cases in which nothing should change
    // can be checked.
    guitest::StatusLabel(*form)->setText("before");
    form->setWindowTitle("unchanged");
    TMainFormProbe(*form).Finder().Phase = c.phase;
    TMainFormProbe(*form).Finder().Progress = c.progress;
    TMainFormProbe(*form).Finder().FileCount = c.count;
    TMainFormProbe(*form).ShowScanProgress();
    EXPECT_EQ(guitest::StatusLabel(*form)->text(), c.status) << c.phase << " " << c.progress;
    if (*c.title)
      EXPECT_TRUE(form->windowTitle().startsWith(c.title)) << form->windowTitle().toStdString();
    else
      EXPECT_EQ(form->windowTitle(), "unchanged");
  }
  TMainFormProbe(*form).Finder().Phase = phCollecting;
  // While a scan is aborting, the table is not shown (a scan thread that was never started,
  // stopped).
  TMainFormProbe(*form).ScanThread() = std::make_unique<TDFinderThread>(TMainFormProbe(*form).Finder(), TMainFormProbe(*form).Walker(), TScanOptions{});
  TMainFormProbe(*form).ScanThread()->Stop();
  guitest::StatusLabel(*form)->setText("Aborting...");
  TMainFormProbe(*form).ShowScanProgress();
  EXPECT_EQ(guitest::StatusLabel(*form)->text(), "Aborting...");
  // The planted thread and the phase are cleared, so the teardown finds no scan in progress.
  TMainFormProbe(*form).ScanThread().reset();
  TMainFormProbe(*form).Finder().Phase = phIdle;
}

TEST_F(MainFormTest, FolderListAddRemoveAndDrop) {
  const auto& list = form->Result().FolderList;
  auto* grid = form->FolderPanel()->FoldersGrid();
  // Paths differ by case on Linux: both are added; the same text twice is not.
  fs::create_directories(dir.path() / "X");
  fs::create_directories(dir.path() / "x");
  EXPECT_TRUE(form->AddFolderToList(Q(dir.path() / "X")));
  EXPECT_TRUE(form->AddFolderToList(Q(dir.path() / "x")));
  // The same folder with a trailing "/" matches the stored text, so it is refused as a duplicate.
  EXPECT_FALSE(form->AddFolderToList(Q(dir.path() / "X") + "/"));
  EXPECT_EQ(grid->currentRow(), 0);
  ASSERT_EQ(list.size(), 2u);
  // Stored folders always end in "/".
  EXPECT_EQ(list[0].Folder, (Q(dir.path() / "X") + "/").toStdU16String());

  // Flags follow the check cells.
  grid->item(1, 0)->setCheckState(Qt::Checked);
  grid->item(1, 1)->setCheckState(Qt::Checked);
  // Column 0 sets the excluded flag and column 1 sets the no-self-scan flag. Each check cell
  // updates the stored flags at once.
  EXPECT_EQ(list[1].Flags, FolderFlagExcluded | FolderFlagNoSelfScan);
  grid->item(1, 0)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(list[1].Flags, FolderFlagNoSelfScan);

  // Removing the last two of five selects the new last row; the second and fourth, the second.
  for (const char* name : {"p", "q", "r"}) form->AddFolderToList(Q(dir.path() / name));
  grid->clearSelection();
  grid->selectionModel()->select(grid->model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  grid->selectionModel()->select(grid->model()->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  form->FolderPanel()->RemoveSelectedFolders();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(grid->rowCount(), 3);
  EXPECT_EQ(grid->selectionModel()->selectedRows().value(0).row(), 2);
  // The list becomes X, x, p, s, t. Removing rows 1 and 3 through the Delete key leaves X, p, t,
  // and row 1 becomes selected.
  for (const char* name : {"s", "t"}) form->AddFolderToList(Q(dir.path() / name));
  grid->clearSelection();
  grid->selectionModel()->select(grid->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  grid->selectionModel()->select(grid->model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QTest::keyClick(grid, Qt::Key_Delete);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(grid->selectionModel()->selectedRows().value(0).row(), 1);
  // Column 2 shows each folder exactly as it is stored.
  for (int r = 0; r < 3; ++r) EXPECT_EQ(grid->item(r, 2)->text().toStdU16String(), list[r].Folder);

  // Nothing selected: nothing happens.
  grid->clearSelection();
  form->FolderPanel()->RemoveSelectedFolders();
  EXPECT_EQ(list.size(), 3u);

  // A drop of files and folders adds only the folders.
  const fs::path file = dir.write("drop/file.txt", "x");
  fs::create_directories(dir.path() / "drop/folder");
  // The plain file and the missing path are ignored, so only the existing folder is added.
  form->FolderPanel()->DropFolders({Q(file), Q(dir.path() / "drop/folder"), Q(dir.path() / "missing")});
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list.back().Folder, (Q(dir.path() / "drop/folder") + "/").toStdU16String());
}

TEST_F(MainFormTest, AddFolderButtonAddsTheTickedFoldersInOrder) {
  for (const char* name : {"chosen/c", "chosen/a", "chosen/B"}) fs::create_directories(dir.path() / name);
  QStringList ticked = {Q(dir.path() / "chosen/c"), Q(dir.path() / "chosen/a"), Q(dir.path() / "chosen/B")};
  bool cancel = false;
  ScopedModalAnswerer browse([&](const ModalRequest& r) {
    ModalAnswer a;
    auto* dialog = qobject_cast<TBrowseForFoldersForm*>(r.dialog);
    if (!dialog || cancel) return a;  // Rejected
    // The folders are ticked in the order c, a, B before OK is pressed.
    for (const QString& folder : ticked) dialog->Model()->SetChecked(folder, true);
    dialog->OKButtonClick();
    a.result = QDialog::Accepted;
    return a;
  });
  form->FolderPanel()->ChooseFolders();
  const auto& list = form->Result().FolderList;
  ASSERT_EQ(list.size(), 3u);
  // The list comes out as a, B, c. That order ignores letter case, because plain code-point order
  // would put B before a.
  EXPECT_EQ(list[0].Folder, (Q(dir.path() / "chosen/a") + "/").toStdU16String());
  EXPECT_EQ(list[1].Folder, (Q(dir.path() / "chosen/B") + "/").toStdU16String());
  EXPECT_EQ(list[2].Folder, (Q(dir.path() / "chosen/c") + "/").toStdU16String());
  // The last added folder becomes the last folder used.
  EXPECT_EQ(Settings->LastFolder, list[2].Folder);
  cancel = true;
  // A rejected dialog adds nothing.
  form->FolderPanel()->ChooseFolders();
  EXPECT_EQ(list.size(), 3u);
}

TEST_F(MainFormTest, CheckCellsAndAutoCheckButton) {
  MakeDuplicates();
  form->AddFolderToList(Q(dir.path()));
  Settings->AutoCheckType = 0;  // nothing checked by the scan
  ScanToEnd();
  auto* model = form->GridView()->Model();
  ASSERT_EQ(model->rowCount(), 5);
  // A check made by the user is stored as csUserChecked, which the rule button treats differently
  // below.
  EXPECT_TRUE(model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(model->File(1)->CheckState, csUserChecked);
  EXPECT_TRUE(guitest::CheckTotals(*form)->text().contains("1 files checked"));
  EXPECT_TRUE(form->windowTitle().endsWith("*"));

  // The button asks before it may uncheck what the user checked; No leaves everything.
  Settings->AutoCheckType = 1;
  answers.byKind["confirm"].result = QMessageBox::No;
  form->ActionPanel()->AutoCheckButton()->click();
  EXPECT_EQ(model->File(1)->CheckState, csUserChecked);
  answers.byKind["confirm"].result = QMessageBox::Yes;
  QSignalSpy resets(model, &QAbstractItemModel::modelReset);
  form->ActionPanel()->AutoCheckButton()->click();
  // One Yes re-applies the rule with a single model reset, checking all but one file in each of
  // the two groups.
  EXPECT_EQ(resets.count(), 1);
  int checked = 0;
  for (int r = 0; r < model->rowCount(); ++r) checked += model->File(r)->CheckState == csAutoChecked;
  EXPECT_EQ(checked, 3);

  // Every folder excluded from auto-check: the button says there is nothing to select.
  form->FolderPanel()->FoldersGrid()->item(0, 0)->setCheckState(Qt::Checked);
  guitest::ToolButton(*form, "AutoCheckToolButton")->click();
  EXPECT_TRUE(answers.LastText("error").startsWith("There is nothing to select"));
}

TEST_F(MainFormTest, MethodControlsFollowTheMethod) {
  form->ScanPanel()->TreatCopyXAsSameName()->setChecked(true);
  // Changing the method stores it in Settings->FindMode at once and switches each dependent
  // control on or off.
  for (int method = 0; method < 5; ++method) {
    form->ScanPanel()->CompareMethod()->setCurrentIndex(method);
    EXPECT_EQ(Settings->FindMode, method);
    EXPECT_EQ(form->ScanPanel()->SimilaritySpinEdit()->isEnabled(), method == 2 || method == 3) << method;
    EXPECT_EQ(form->ScanPanel()->DoNotCompareExt()->isEnabled(), method == 3) << method;
    EXPECT_EQ(form->ScanPanel()->TreatCopyXAsSameName()->isEnabled(), method == 0) << method;
    // Leaving method 0 unticks the copy-name box, not just disabling it.
    EXPECT_EQ(form->ScanPanel()->TreatCopyXAsSameName()->isChecked(), method == 0) << method;
  }
  // The exact method keeps only the date, name-length and none rules.
  form->ActionPanel()->AutoCheckCombo()->setCurrentIndex(1);
  // Rule 1 is not kept under the exact method, so the rule falls back to 3, and the date kind
  // becomes visible.
  form->ScanPanel()->CompareMethod()->setCurrentIndex(1);
  EXPECT_EQ(Settings->AutoCheckType, 3);
  EXPECT_TRUE(form->ActionPanel()->DateType()->isVisibleTo(form.get()));
  // The names option is read live by the scan.
  form->ScanPanel()->CompareMethod()->setCurrentIndex(3);
  form->ScanPanel()->DoNotCompareExt()->setChecked(true);
  // The box writes into the result's atomic flag, which the scan reads while it runs.
  EXPECT_TRUE(form->Result().DoNotCompareExt.load());
  form->ScanPanel()->CompareMethod()->setCurrentIndex(0);
  // Leaving method 3 clears the box, the flag and the setting.
  EXPECT_FALSE(form->ScanPanel()->DoNotCompareExt()->isChecked());
  EXPECT_FALSE(Settings->DoNotCompareExt);
}

TEST(DupGridModelTest, MillionRowsInOneReset) {
  guitest::App();
  // The model keeps pointers only, so a thousand records stand in for a million files.
  std::vector<std::unique_ptr<TDImage>> files;
  const TSharedFolder folder(u"/data/");
  for (int i = 0; i < 1000; ++i)
    files.push_back(std::make_unique<TDImage>(folder, false, u"f.txt", 10, 0, 0, 0));
  std::vector<std::unique_ptr<TDGroup>> groups;
  for (int g = 0; g < 250000; ++g) {
    auto group = std::make_unique<TDGroup>();
    group->GroupNumber = g + 1;
    // Group g takes records g*4 to g*4+3, wrapping around at 1000. Row 999999 is therefore record
    // 999999 % 1000 = 999.
    for (int k = 0; k < 4; ++k) group->push_back(files[(g * 4 + k) % 1000].get());
    groups.push_back(std::move(group));
  }
  // An empty group adds no rows and does not shift the group shades.
  groups.push_back(std::make_unique<TDGroup>());  // empty: adds no rows
  TDupGridModel model;
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
  model.Refill(groups);
  EXPECT_EQ(model.rowCount(), 1000000);
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(inserts.count(), 0);
  EXPECT_EQ(model.File(999999), files[999].get());
  // Row 3 is the last row of the first group and row 4 the first row of the second, so the two
  // shades alternate there.
  EXPECT_EQ(model.index(3, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(224, 224, 224));
  EXPECT_EQ(model.index(4, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(204, 204, 221));
}

TEST(DupGridModelTest, SimilarityAndColours) {
  TDImage file(TSharedFolder(u"/d/"), false, u"a", 1, 0, 0, 0);
  file.Similarity = 0.955f;
  // 0.955 gives 95 and not 96, so the value is truncated rather than rounded.
  EXPECT_EQ(SimilarityValue(file), 95);
  file.Similarity = 0.0f;
  // A similarity of zero shows as 100.
  EXPECT_EQ(SimilarityValue(file), 100);
  EXPECT_EQ(BlendColors(QColor(0, 128, 0), QColor(224, 224, 224), 25), QColor(201, 213, 201));
  EXPECT_EQ(BlendColors(QColor(0, 128, 0), QColor(204, 204, 221), 25), QColor(183, 195, 198));
}

}  // namespace

namespace {

TEST_F(MainFormTest, NewProjectClearsAndOpensTheFolderDialog) {
  MakeDuplicates();
  form->AddFolderToList(Q(dir.path()));
  ScanToEnd();
  ASSERT_GT(form->GridView()->Model()->rowCount(), 0);
  Settings->Filter->Enabled = true;
  // New Scan opens the folder dialog. Rejecting it still leaves everything cleared.
  answers.byKind["BrowseForFoldersForm"].result = QDialog::Rejected;
  guitest::Action(*form, "ActionNewScan")->trigger();
  EXPECT_EQ(form->GridView()->Model()->rowCount(), 0);
  EXPECT_TRUE(form->Result().FolderList.empty());
  EXPECT_EQ(form->FolderPanel()->FoldersGrid()->rowCount(), 0);
  EXPECT_TRUE(form->Result().GroupList.empty());
  // New Scan switches the filter off, and the filter tool button shows that.
  EXPECT_FALSE(Settings->Filter->Enabled);
  EXPECT_EQ(guitest::ToolButton(*form, "FilterToolButton")->text(), "Filter is OFF");
  EXPECT_EQ(answers.Count("BrowseForFoldersForm"), 1);
}

// The auto-check and perform box keeps what was chosen in it: the next window shows the same.
TEST_F(MainFormTest, ActionPanelChoicesOutliveTheWindow) {
  TActionPanel* panel = form->ActionPanel();
  panel->AutoCheckCombo()->setCurrentIndex(acNewerDates);
  panel->DateType()->setCurrentIndex(2);
  panel->PerformActionComboBox()->setCurrentIndex(3);
  // The text is typed with focus, so the edit reacts as it does to a person typing.
  panel->MoveToFolder()->setFocus();
  QTest::keyClicks(panel->MoveToFolder(), "/srv/kept copies");
  panel->KeepFolderStructure()->setChecked(false);
  panel->DeleteEmptyFolders()->setChecked(true);

  // Closing saves the settings, and the new window loads them again.
  guitest::OpenMainForm(form);
  panel = form->ActionPanel();
  EXPECT_EQ(panel->AutoCheckCombo()->currentIndex(), acNewerDates);
  EXPECT_TRUE(panel->DateType()->isVisibleTo(form.get()));  // a date rule shows the date kind
  EXPECT_EQ(panel->DateType()->currentIndex(), 2);
  EXPECT_EQ(panel->PerformActionComboBox()->currentIndex(), 3);
  EXPECT_EQ(panel->MoveToFolder()->text(), "/srv/kept copies");
  EXPECT_FALSE(panel->KeepFolderStructure()->isChecked());
  EXPECT_TRUE(panel->DeleteEmptyFolders()->isChecked());

  // A rule without dates hides the date kind.
  panel->AutoCheckCombo()->setCurrentIndex(acShorterNames);
  EXPECT_FALSE(panel->DateType()->isVisibleTo(form.get()));

  // The browse button starts at the typed folder when it exists and puts the chosen one in.
  panel->MoveToFolder()->setText(Q(dir.path()));
  // The folder request's text is the chosen folder. The request itself carries the folder the
  // chooser starts in.
  answers.byKind["folder"].text = Q(dir.path() / "chosen");
  guitest::Child<QAction>(*panel, "MoveToFolderButton")->trigger();
  EXPECT_EQ(answers.LastText("folder"), Q(dir.path()));
  // The chosen folder gets a trailing "/" both in the edit and in the settings.
  EXPECT_EQ(panel->MoveToFolder()->text(), Q(dir.path() / "chosen") + "/");
  EXPECT_EQ(QString::fromStdU16String(Settings->MoveToFolder), Q(dir.path() / "chosen") + "/");
}

TEST_F(MainFormTest, MinimizeWithoutTrayMinimizesNormally) {
  // With no tray available, the minimize-to-tray setting cannot hide the window.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // offscreen: no notification area
  Settings->MinimizeToTray = true;
  form->show();
  form->showMinimized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->isMinimized(); }, 5000));
  guitest::DeliverPostedEvents();  // a hide into the tray would be queued by now
  // The window is still visible and only minimized, so it was not hidden into a tray.
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->isMinimized());
}

}  // namespace
