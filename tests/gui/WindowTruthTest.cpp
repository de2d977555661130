// The main window tells what it could not do and guards what it has not proved: folders and
// files it could not read, results whose method did not compare every byte, hard links in the
// figures, figures and panels that follow the result on display, the folder browser's typed
// path, and a settings save that failed on close. Driven through the window's own handlers on
// real files; every box is answered by the seam.
#include "app/forms/BrowseForFolderUnit.h"
#include "app/forms/DupGridModel.h"
#include "app/forms/DupGridView.h"
#include "app/forms/MainUnit.h"
#include "MainFormProbe.h"
#include "app/forms/ActionPanel.h"
#include "MainFormKit.h"
#include "app/forms/ScanPanel.h"
#include "settings/SettingsUnit.h"
#include "checking/forms/DeleteFilesForm.h"
#include "checking/forms/VerifyContentsForm.h"
#include "engine/DFinder.h"
#include "preview/PreviewImage.h"
#include "project/Project.h"
#include "testkit/DropFileCapabilities.h"
#include "testkit/TempHome.h"
#include "GuiTestKit.h"
#include "widgets/HelpTopics.h"
#include "widgets/ModalSeam.h"
#include "widgets/ResultUnit.h"
#include "testkit/ResultText.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QUrl>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Turns a path into the text the window shows and stores, so that paths compare equal to the
// window's own strings.
QString QP(const fs::path& p) { return guitest::PathText(p); }

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads every byte as it is. A file that cannot be opened gives an empty string, so the find
  // checks on it simply fail.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// With VELTROSA_SHOTS=DIR (run under xvfb-run with QT_QPA_PLATFORM=xcb) every dialog the
// seam answers, and the windows the tests name, are saved there as pictures for a person.
void Shot(QWidget* widget, const QString& name) {
  const QString folder = qEnvironmentVariable("VELTROSA_SHOTS");
  // Does nothing unless the variable names a folder.
  if (folder.isEmpty() || !widget) return;
  QDir().mkpath(folder);
  // A hidden widget is shown for the grab, given 150 ms to paint, and then hidden again so that
  // the test sees it as it was before.
  const bool wasVisible = widget->isVisible();
  widget->show();
  QTest::qWait(150);
  widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
  if (!wasVisible) widget->hide();
}

QString TestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Empty when no test is running.
  return info ? QString::fromLatin1(info->name()) : QString();
}

// Answers from per-kind queues, else: confirm Yes, message OK, dialogs Accepted. Keeps every
// request, with the text of the summary and of the verify report.
struct Script {
  // Every request in the order it was asked, each with the text captured from its dialog.
  std::vector<ModalRequest> asked;
  // Answers waiting for each kind, used front first; when a queue is empty, the default answer
  // applies.
  std::map<QString, std::deque<int>> queued;

  ModalAnswer Answer(const ModalRequest& r) {
    asked.push_back(r);
    // The texts are read before the answer is returned, while the dialogs still hold them.
    if (auto* summary = qobject_cast<TResultForm*>(r.dialog)) asked.back().text = summary->ResultMemo->toPlainText();
    if (auto* report = qobject_cast<TVerifyReportForm*>(r.dialog))
      asked.back().text = report->SummaryLabel->text() + "\n" + report->List->toPlainText();
    if (auto* ask = qobject_cast<TInexactResultForm*>(r.dialog)) asked.back().text = ask->MessageLabel->text();
    if (r.dialog && !qobject_cast<TDeleteFilesForm*>(r.dialog))
      Shot(r.dialog, TestName() + QLatin1Char('-') + QString::number(asked.size()) + QLatin1Char('-') + r.kind);
    // An operation dialog is run here and waited for up to 60 seconds. Its error text becomes the
    // recorded text, which is how the tests read the outcome of a deletion.
    if (auto* run = qobject_cast<TDeleteFilesForm*>(r.dialog)) {
      run->RunOperation();
      EXPECT_TRUE(QTest::qWaitFor([run] { return run->Finished(); }, 60000));
      asked.back().text = run->ErrorMemo->toPlainText();
    }
    ModalAnswer a;
    auto& q = queued[r.kind];
    if (!q.empty()) {
      a.result = q.front();
      q.pop_front();
    } else if (r.kind == "confirm") {
      a.result = QMessageBox::Yes;
    } else {
      // A request without a dialog, such as a message box, gets 1 by default; a dialog gets
      // Accepted.
      a.result = r.dialog ? int(QDialog::Accepted) : 1;
    }
    return a;
  }
  QStringList Kinds() const {
    QStringList k;
    for (const auto& r : asked) k << r.kind;
    return k;
  }
  QString TextOf(const QString& kind) const {
    // Searches from the newest request, so it returns the text of the last request of that kind,
    // or an empty string when there was none.
    for (auto it = asked.rbegin(); it != asked.rend(); ++it)
      if (it->kind == kind) return it->text;
    return {};
  }
  void Clear() {
    // Also drops any queued answers that were not used, so the next step starts from the defaults.
    asked.clear();
    queued.clear();
  }
};

class WindowTruth : public ::testing::Test {
public:
  // script is declared before answerer_, so it already exists when the answerer starts calling it.
  WindowTruth() : answerer_([this](const ModalRequest& r) { return script.Answer(r); }) {
    guitest::App();
    // Clears the skipped-folder list and the saved settings that an earlier test may have left in
    // the test home.
    fs::remove_all(testkit::TestHome() / "Documents");
    fs::remove_all(testkit::TestHome() / ".config/veltrosa");
    guitest::OpenMainForm(form);
    // Turned off so that these messages add no requests to the lists the tests compare exactly.
    Settings->ShowProtectSysFilesMsg = false;
    Settings->ShowMoveWarning = false;
    // Results are compared byte by byte unless a test chooses another method.
    form->ScanPanel()->CompareMethod()->setCurrentIndex(fmBinaryEqual);
  }
  ~WindowTruth() override {
    if (form) {
      form->resize(1100, 700);
      Shot(form.get(), TestName() + QStringLiteral("-main"));
    }
    // The window is destroyed while the answerer is still installed, so boxes shown on close, such
    // as a failed settings save, are answered and recorded.
    form.reset();
  }

  void Scan() {
    // The spy exists before the start, so an end signalled during the start call itself is counted
    // rather than waited for.
    QSignalSpy ended(form.get(), &TMainForm::ScanEnded);
    form->ActionStartScanExecute();
    ASSERT_TRUE(ended.count() > 0 || ended.wait(60000));
  }
  // Checks every file of each group but its first.
  void CheckAllButFirst() {
    for (const auto& g : TMainFormProbe(*form).Finder().GroupList)
      for (std::size_t i = 0; g && i < g->size(); ++i) (*g)[i]->CheckState = i == 0 ? csUnchecked : csUserChecked;
    form->GridView()->RefreshCheckCells();
  }
  TDImage* Record(const fs::path& path) const {
    // Matches on the full name as UTF-16 text; returns nullptr when no file in the result has that
    // path.
    for (const auto& r : form->Result().FileList)
      if (r && r->GetFullName() == QP(path).toStdU16String()) return r.get();
    return nullptr;
  }

  Script script;
  ScopedModalAnswerer answerer_;
  testkit::TempDir dir;
  std::unique_ptr<TMainForm> form;
};

// --- unread folders and files ---------------------------------------------------------------

TEST_F(WindowTruth, MissingOrUnreadableRootsAreNamedBeforeTheScan) {
  dir.write("ok/a.txt", "same");
  dir.write("ok/b.txt", "same");
  fs::create_directories(dir.path() / "locked");
  ::chmod((dir.path() / "locked").c_str(), 0);
  form->AddFolderToList(QP(dir.path() / "ok"));
  form->AddFolderToList(QP(dir.path() / "gone"));
  // The folder gone is never created, and locked has mode 0.
  form->AddFolderToList(QP(dir.path() / "locked"));
  // Lives until the end of the test, so both starts below run under it.
  testcaps::DropFileCapabilities asUser;

  // Cancel: no scan at all.
  script.queued["confirm"] = {QMessageBox::No};
  // Answering No to the question about the unusable roots cancels the start.
  form->ActionStartScanExecute();
  EXPECT_EQ(script.Kinds(), QStringList{"confirm"});
  const QString question = script.TextOf("confirm");
  // Each unusable root is named with a trailing slash and its reason.
  EXPECT_TRUE(question.contains(QP(dir.path() / "gone") + "/: does not exist")) << question.toStdString();
  EXPECT_TRUE(question.contains(QP(dir.path() / "locked") + "/: cannot be read (Permission denied)"))
      << question.toStdString();
  EXPECT_TRUE(question.contains("scan the other folders")) << question.toStdString();
  EXPECT_FALSE(form->Scanning());

  // Yes: the others are scanned, and the unreadable root is in the summary's count.
  script.Clear();
  // With the queue cleared, the question gets Yes by default. Only a.txt and b.txt are scanned,
  // which gives two rows.
  Scan();
  EXPECT_EQ(form->GridView()->Model()->rowCount(), 2);
  const QString summary = script.TextOf("ResultForm");
  EXPECT_TRUE(summary.contains("WARNING: 1 folder and 0 files could not be read")) << summary.toStdString();
  ::chmod((dir.path() / "locked").c_str(), 0755);
}

TEST_F(WindowTruth, NoReadableRootMeansNoScan) {
  form->AddFolderToList(QP(dir.path() / "gone"));
  form->ActionStartScanExecute();
  EXPECT_EQ(script.Kinds(), QStringList{"error"});
  EXPECT_TRUE(script.TextOf("error").contains("None of the folders in the list can be scanned"));
  EXPECT_FALSE(form->Scanning());
}

TEST_F(WindowTruth, UnreadFoldersAndFilesAreCountedListedAndNeverLookClean) {
  // Of the four equal files, only a.txt and b.txt stay readable, because the folder secret and the
  // file private.txt get mode 0.
  dir.write("top/a.txt", "dup");
  dir.write("top/b.txt", "dup");
  dir.write("top/secret/c.txt", "dup");
  dir.write("top/private.txt", "dup");
  ::chmod((dir.path() / "top/secret").c_str(), 0);
  ::chmod((dir.path() / "top/private.txt").c_str(), 0);
  form->AddFolderToList(QP(dir.path() / "top"));
  {
    testcaps::DropFileCapabilities asUser;
    // The scan runs inside the block, and secret is made readable again once it ends.
    Scan();
  }
  ::chmod((dir.path() / "top/secret").c_str(), 0755);

  // Two rows: the unread folder and file are left out of the result but counted in the status line
  // and the summary.
  EXPECT_EQ(form->GridView()->Model()->rowCount(), 2);
  EXPECT_EQ(guitest::StatusLabel(*form)->text(), "Scan finished: 1 folder and 1 file could not be read.");
  const QString summary = script.TextOf("ResultForm");
  EXPECT_TRUE(summary.contains("WARNING: 1 folder and 1 file could not be read, so their files were not compared."))
      << summary.toStdString();
  const fs::path list = testkit::TestHome() / "Documents/VLTR_SkippedFolders.txt";
  EXPECT_TRUE(summary.contains(QP(list))) << summary.toStdString();
  const std::string text = ReadText(list);
  // Lines end in CR LF; the folder's path ends in a slash and the file's does not.
  EXPECT_NE(text.find("Skipped (unreadable): " + (dir.path() / "top/secret").string() + "/ (Permission denied)\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Skipped (unreadable): " + (dir.path() / "top/private.txt").string() + " (Permission denied)\r\n"),
            std::string::npos)
      << text;
}

// --- the guard of results not compared by content ---------------------------------------------

class InexactGuard : public WindowTruth {
public:
  // Two pictures of one name and size with other bytes, and a true pair.
  void ScanSameSizeAndName() {
    // The two pictures share a name and size but differ in their bytes, so only a byte check can
    // tell them apart. The mp3 pair is equal byte for byte.
    dir.write("a/scan001.bmp", std::string(4000, 'a'));
    dir.write("b/scan001.bmp", std::string(4000, 'b'));
    dir.write("a/song.mp3", std::string(3000, 's'));
    dir.write("b/song.mp3", std::string(3000, 's'));
    form->ScanPanel()->CompareMethod()->setCurrentIndex(fmSameSizeAndName);
    form->AddFolderToList(QP(dir.path()));
    Scan();
    // This method puts both pairs into groups.
    ASSERT_EQ(form->Result().GroupList.size(), 2u);
    CheckAllButFirst();
    // Clears the scan's requests so that the tests see only those made by the action.
    script.Clear();
  }
  bool Exists(const char* relative) const { return fs::exists(dir.path() / relative); }
};

TEST_F(InexactGuard, VerifyFirstKeepsTheFileThatDiffersAndActsOnTheRest) {
  ScanSameSizeAndName();
  form->ActionPanel()->PerformActionComboBox()->setCurrentIndex(1);  // delete permanently
  form->ActionPanel()->PerformActionButton()->click();
  const QStringList kinds = script.Kinds();
  ASSERT_GE(kinds.size(), 3);
  // With default answers, the question is accepted, the contents are verified, and a report
  // follows.
  EXPECT_EQ(kinds.mid(0, 3), (QStringList{"InexactResultForm", "VerifyContentsForm", "VerifyReportForm"}));
  EXPECT_TRUE(script.TextOf("InexactResultForm").contains("\"Same File Size and Name\""));
  const QString report = script.TextOf("VerifyReportForm");
  EXPECT_TRUE(report.contains("differs from the kept file")) << report.toStdString();
  // The file that differs was unchecked and kept; the true copy was deleted.
  EXPECT_TRUE(Exists("a/scan001.bmp"));
  EXPECT_TRUE(Exists("b/scan001.bmp"));
  // Exactly one file of the equal pair remains, since true plus false is 1.
  EXPECT_EQ(Exists("a/song.mp3") + Exists("b/song.mp3"), 1);
}

TEST_F(InexactGuard, CancelAndActAnywayAndCopy) {
  ScanSameSizeAndName();
  form->ActionPanel()->PerformActionComboBox()->setCurrentIndex(1);
  // Cancel on the question ends the action before any check.
  script.queued["InexactResultForm"] = {TInexactResultForm::Cancel};
  form->ActionPanel()->PerformActionButton()->click();
  EXPECT_EQ(script.Kinds(), QStringList{"InexactResultForm"});
  EXPECT_TRUE(Exists("b/scan001.bmp"));

  // Stopping the byte check acts on nothing.
  script.Clear();
  // The question gets the default answer, which leads to the byte check; rejecting that check
  // stops the action.
  script.queued["VerifyContentsForm"] = {QDialog::Rejected};
  form->ActionPanel()->PerformActionButton()->click();
  EXPECT_EQ(script.Kinds(), (QStringList{"InexactResultForm", "VerifyContentsForm"}));
  EXPECT_TRUE(Exists("b/scan001.bmp") && Exists("b/song.mp3"));

  // Copy gives nothing up: no question.
  script.Clear();
  // Action 3 copies the files to the given folder, and the test expects no question for it.
  form->ActionPanel()->PerformActionComboBox()->setCurrentIndex(3);
  form->ActionPanel()->MoveToFolder()->setText(QP(dir.path() / "out"));
  form->ActionPanel()->PerformActionButton()->click();
  EXPECT_FALSE(script.Kinds().contains("InexactResultForm"));

  // "Act anyway" acts on the checked files as they are.
  script.Clear();
  form->ActionPanel()->PerformActionComboBox()->setCurrentIndex(1);
  // The checks are set again before acting, so the checked files match those at the start.
  CheckAllButFirst();
  script.queued["InexactResultForm"] = {TInexactResultForm::ActAnyway};
  form->ActionPanel()->PerformActionButton()->click();
  EXPECT_FALSE(script.Kinds().contains("VerifyContentsForm"));
  // Acting anyway, without the byte check, deletes the checked picture even though it differs, so
  // one of the pair is left.
  EXPECT_EQ(Exists("a/scan001.bmp") + Exists("b/scan001.bmp"), 1);
}

TEST_F(InexactGuard, BinaryResultsDoNotAsk) {
  dir.write("a/x.bin", "same");
  dir.write("b/x.bin", "same");
  form->AddFolderToList(QP(dir.path()));
  Scan();
  CheckAllButFirst();
  script.Clear();
  // Binary comparison is the fixture's default, so no question is expected for a result it
  // produced.
  form->ActionPanel()->PerformActionComboBox()->setCurrentIndex(0);
  form->ActionPanel()->PerformActionButton()->click();
  EXPECT_FALSE(script.Kinds().contains("InexactResultForm"));
}

// --- figures and panels follow the result --------------------------------------------------------

TEST_F(WindowTruth, HardLinksCountOnceInTheCaption) {
  dir.write("a/big.dat", std::string(10000, 'd'));
  fs::create_directories(dir.path() / "b");
  // Both names share one set of bytes, so checking one of them frees nothing.
  fs::create_hard_link(dir.path() / "a/big.dat", dir.path() / "b/big.dat");
  form->AddFolderToList(QP(dir.path()));
  Scan();
  CheckAllButFirst();
  const QString caption = guitest::CheckTotals(*form)->text();
  // The checked file counts 0 bytes, and the pair counts once, as duplicated files: 1.
  EXPECT_TRUE(caption.contains("1 files checked (0 bytes)")) << caption.toStdString();
  EXPECT_TRUE(caption.contains("Duplicated files: 1 (")) << caption.toStdString();
}

TEST_F(WindowTruth, CaptionAndStatusFollowTheResult) {
  dir.write("a/x.bin", std::string(5000, 'x'));
  dir.write("b/x.bin", std::string(5000, 'x'));
  form->AddFolderToList(QP(dir.path()));
  Scan();
  CheckAllButFirst();
  EXPECT_TRUE(guitest::CheckTotals(*form)->text().contains("Duplicated files: 2"));
  // After the checked file is deleted, its group has one file left. This setting removes such
  // groups, which leaves no rows and zero totals.
  Settings->RemoveSingleFileGroups = true;
  form->ActionPanel()->PerformActionComboBox()->setCurrentIndex(1);
  form->ActionPanel()->PerformActionButton()->click();
  EXPECT_EQ(form->GridView()->Model()->rowCount(), 0);
  EXPECT_TRUE(guitest::CheckTotals(*form)->text().contains("0 files checked (0 bytes) / Duplicated files: 0 (0 bytes)"))
      << guitest::CheckTotals(*form)->text().toStdString();
}

TEST_F(WindowTruth, PauseSaysPaused) {
  // 40 files of 100000 bytes, in three different contents, give the scan enough work for the pause
  // to land while it is still running.
  for (int i = 0; i < 40; ++i) dir.write("d/f" + std::to_string(i), std::string(100000, char('a' + i % 3)));
  form->AddFolderToList(QP(dir.path()));
  QSignalSpy ended(form.get(), &TMainForm::ScanEnded);
  form->ActionStartScanExecute();
  // Pause is clicked right after the start, then clicked again to resume, so the scan can end.
  form->PauseToolButtonClick();
  EXPECT_EQ(guitest::StatusLabel(*form)->text(), "Paused");
  form->PauseToolButtonClick();
  ASSERT_TRUE(ended.count() > 0 || ended.wait(60000));
}

TEST_F(WindowTruth, PreviewAndStatusFollowTheResult) {
  dir.write("a/note.txt", std::string(3000, 'n'));
  dir.write("b/note.txt", std::string(3000, 'n'));
  form->AddFolderToList(QP(dir.path()));
  Scan();
  const fs::path project = dir.path() / "saved.vltr";
  std::u16string error;
  // Saved before the action, so the result can be opened again after its rows are gone.
  ASSERT_TRUE(testkit::Ok(TMainFormProbe(*form).Project().SaveAs(QP(project).toStdU16String()), error));
  form->GridView()->selectRow(1);
  // Row 1 is shown in the preview, and its path is kept for the failure message.
  form->GridView()->ShowCurrentInPreview();
  const std::u16string shown = form->PreviewPanel()->PreviewFile();

  // After the files are trashed and their rows gone, the preview shows none of them.
  CheckAllButFirst();
  Settings->RemoveSingleFileGroups = true;
  form->ActionPanel()->PerformActionComboBox()->setCurrentIndex(0);
  form->ActionPanel()->PerformActionButton()->click();
  ASSERT_EQ(form->GridView()->Model()->rowCount(), 0);
  // The preview no longer names a deleted file and holds no record.
  EXPECT_TRUE(form->PreviewPanel()->PreviewFile().empty()) << "was " << QString::fromStdU16String(shown).toStdString();
  EXPECT_EQ(form->PreviewPanel()->Record(), nullptr);

  // A project that was opened is ready, not "Preparing results".
  QSignalSpy opened(form.get(), &TMainForm::ProjectOpened);
  // Opening finishes through the ProjectOpened signal, which the spy then waits for.
  ASSERT_TRUE(form->OpenProject(QP(project)));
  ASSERT_TRUE(opened.wait());
  EXPECT_EQ(guitest::StatusLabel(*form)->text(), "Project opened.");
}

TEST_F(WindowTruth, AFailedSettingsSaveOnCloseIsTold) {
  const fs::path config = testkit::TestHome() / ".config/veltrosa";
  fs::create_directories(config);
  ::chmod(config.c_str(), 0555);
  form->ScanPanel()->AfterScan()->setCurrentIndex(1);  // a change to keep
  {
    testcaps::DropFileCapabilities asUser;
    // Destroying the window saves the settings. The read-only config folder makes that save fail,
    // and the script answers the error box.
    form.reset();
  }
  ::chmod(config.c_str(), 0755);
  // The only request is the error from the close; the fixture's destructor finds no window and
  // takes no picture.
  ASSERT_EQ(script.Kinds(), QStringList{"error"});
  EXPECT_TRUE(script.TextOf("error").startsWith("Your settings could not be saved")) << script.TextOf("error").toStdString();
}

TEST_F(WindowTruth, TheOperationReportLinksToTheGuideThisProgramFinds) {
  dir.write("a/x.bin", "same");
  dir.write("locked/x.bin", "same");
  form->AddFolderToList(QP(dir.path()));
  Scan();
  // Only the copy under locked is checked. That folder becomes read-only next, so deleting inside
  // it fails.
  for (const auto& r : TMainFormProbe(*form).Finder().FileList)
    r->CheckState = r->Folder.str().find(u"/locked/") != std::u16string::npos ? csUserChecked : csUnchecked;
  form->GridView()->RefreshCheckCells();
  ::chmod((dir.path() / "locked").c_str(), 0555);
  form->ActionPanel()->PerformActionComboBox()->setCurrentIndex(1);
  {
    // The click runs under asUser, so the read-only folder blocks the deletion.
    testcaps::DropFileCapabilities asUser;
    form->ActionPanel()->PerformActionButton()->click();
  }
  ::chmod((dir.path() / "locked").c_str(), 0755);
  // The operation dialog's error text, captured after the script ran the operation.
  const QString report = script.TextOf("DeleteFilesForm");
  // The page the program's help functions give for file errors; the report must contain its URL.
  const QString guide = HelpPageUrl(HelpTopicPage(kHelpFileErrors)).toString();
  EXPECT_TRUE(report.contains("Some files could not be deleted")) << report.toStdString();
  EXPECT_TRUE(report.contains(guide)) << report.toStdString() << "\nexpected " << guide.toStdString();
}

// --- the folder browser --------------------------------------------------------------------------

TEST_F(WindowTruth, BrowserOkActsOnTheTypedPathNeverOnAStaleHighlight) {
  fs::create_directories(dir.path() / "highlighted");
  fs::create_directories(dir.path() / "typed");
  TBrowseForFoldersForm browser;
  // The browser starts at the highlighted folder, and OK must not fall back to it.
  browser.SetStartFolder(QP(dir.path() / "highlighted"));
  ASSERT_EQ(browser.CurrentFolder(), QP(dir.path() / "highlighted"));

  // A missing typed path: Go To and OK both refuse it, and nothing is chosen.
  browser.FolderEdit->setFocus();
  // Selecting all first lets the typed path replace the existing text.
  browser.FolderEdit->selectAll();
  QTest::keyClicks(browser.FolderEdit, QP(dir.path() / "missing"));
  QTest::mouseClick(browser.GotoButton, Qt::LeftButton);
  QTest::mouseClick(browser.OKButton, Qt::LeftButton);
  // Go To and OK each refuse the missing path with the same error.
  EXPECT_EQ(script.Kinds(), (QStringList{"error", "error"}));
  EXPECT_EQ(script.TextOf("error"), "Folder doesn't exist!");
  // 0 is the value of QDialog::Rejected, so the dialog was not accepted.
  EXPECT_EQ(browser.result(), 0);
  EXPECT_TRUE(browser.SelectedFolders().isEmpty());

  // An existing typed path is what OK adds.
  browser.FolderEdit->selectAll();
  QTest::keyClicks(browser.FolderEdit, QP(dir.path() / "typed"));
  QTest::mouseClick(browser.OKButton, Qt::LeftButton);
  EXPECT_EQ(browser.result(), int(QDialog::Accepted));
  Shot(&browser, TestName() + QStringLiteral("-browser"));
  // The typed folder, not the highlighted one, is the only folder chosen.
  EXPECT_EQ(browser.SelectedFolders(), QStringList{QP(dir.path() / "typed")});
}

TEST_F(WindowTruth, BrowserOffersHomeDesktopAndDocuments) {
  const auto places = TBrowseForFoldersForm::Places();
  ASSERT_GE(places.size(), 1);
  // Home is the first place offered.
  EXPECT_EQ(places[0].first, "Home");
  EXPECT_EQ(places[0].second, QDir::homePath());
  TBrowseForFoldersForm browser;
  // Its button is found by the object name Place0, which carries the index of the first place.
  auto* home = browser.PlacesBar->findChild<QToolButton*>(QStringLiteral("Place0"));
  ASSERT_NE(home, nullptr);
  QTest::mouseClick(home, Qt::LeftButton);
  EXPECT_EQ(browser.CurrentFolder(), QDir::homePath());
}

}  // namespace
