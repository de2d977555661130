// The main window's Perform, project commands, filter button and Options dialog, driven as a
// user would through the window's own handlers, on real files in temporary folders.
#include "app/forms/DupGridModel.h"
#include "app/forms/FolderPanel.h"
#include "app/forms/DupGridView.h"
#include "app/forms/MainUnit.h"
#include "MainFormProbe.h"
#include "app/forms/ActionPanel.h"
#include "MainFormKit.h"
#include "app/forms/ScanPanel.h"
#include "app/forms/OptionsFormUnit.h"
#include "settings/SettingsUnit.h"
#include "checking/forms/DeleteFilesForm.h"
#include "engine/DFinder.h"
#include "engine/Filter.h"
#include "platform/PathCodec.h"
#include "project/MruUnit.h"
#include "project/Project.h"
#include "testkit/TempHome.h"
#include "GuiTestKit.h"
#include "widgets/ModalSeam.h"
#include "widgets/YesNoUnit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

// Shorthand used wherever a filesystem path has to be typed into an edit or queued as a dialog
// answer.
QString QP(const fs::path& p) { return guitest::PathText(p); }

// Reads the whole file as raw bytes, so content checks compare files byte for byte.
std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Answers modal requests from per-kind queues (then the kind's default), and records the
// kinds in the order they were asked.
struct Script {
  // Only the kind of each request, in the order asked; tests compare this whole sequence to an
  // expected list.
  std::vector<QString> kinds;
  // The full requests in the same order as kinds, kept so a test can inspect the text of a given
  // question.
  std::vector<ModalRequest> asked;
  // One first-in-first-out queue per kind; Answer takes from the front, so answers queued for a
  // kind are used in the order they were queued.
  std::map<QString, std::deque<ModalAnswer>> queued;
  std::function<void(const ModalRequest&)> onDialog;  // may act on a dialog before it "closes"

  // Adds one answer for the next unanswered request of this kind; text carries a chosen path for
  // the file choosers.
  void Queue(const QString& kind, int result, const QString& text = {}) {
    ModalAnswer a;
    a.result = result;
    a.text = text;
    queued[kind].push_back(a);
  }
  ModalAnswer Answer(const ModalRequest& r) {
    kinds.push_back(r.kind);
    asked.push_back(r);
    // For the yes/no form the recorded text is replaced by its memo contents, so that is the text
    // the tests search for the warning wording.
    if (auto* yesNo = qobject_cast<TYesNoForm*>(r.dialog)) asked.back().text = yesNo->Memo->toPlainText();
    // Runs before the answer is picked, so the hook can click buttons or run an operation inside
    // the dialog first.
    if (r.dialog && onDialog) onDialog(r);
    auto& q = queued[r.kind];
    if (!q.empty()) {
      ModalAnswer a = q.front();
      q.pop_front();
      return a;
    }
    // With nothing queued the answer goes ahead: confirm gets Yes, message gets 1 and every other
    // kind is accepted, so only the step a test wants refused needs a queued answer.
    ModalAnswer a;
    if (r.kind == "confirm") a.result = QMessageBox::Yes;
    else if (r.kind == "message") a.result = 1;  // OK
    else a.result = QDialog::Accepted;
    return a;
  }
  // Searches from the newest request backwards and gives the text of the latest one of that kind,
  // or an empty string if none was asked.
  QString TextOf(const QString& kind) const {
    for (auto it = asked.rbegin(); it != asked.rend(); ++it)
      if (it->kind == kind) return it->text;
    return {};
  }
};

class MainPerformTest : public ::testing::Test {
public:
  // script is declared before answerer_, so it is fully built when the answerer starts sending
  // requests to it.
  MainPerformTest() : answerer_([this](const ModalRequest& r) { return script.Answer(r); }) {
    guitest::App();
    // Removes the documents and application config folders under the test home, so settings and
    // recent projects from earlier tests do not carry over.
    fs::remove_all(testkit::TestHome() / "Documents");
    fs::remove_all(testkit::TestHome() / ".config/veltrosa");
    guitest::OpenMainForm(form);
    // Turns off the system-files message so it is not queued as an extra question in tests that
    // don't expect it.
    Settings->ShowProtectSysFilesMsg = false;
    form->ScanPanel()->CompareMethod()->setCurrentIndex(fmBinaryEqual);
    // The operation window runs its operation when "shown" by the seam; the run is on a
    // worker thread, so the answer waits until it has ended, as the user closing it would.
    script.onDialog = [](const ModalRequest& r) {
      if (auto* run = qobject_cast<TDeleteFilesForm*>(r.dialog)) {
        run->RunOperation();
        EXPECT_TRUE(QTest::qWaitFor([run] { return run->Finished(); }, 60000));
      }
    };
  }
  // The window is destroyed in the body, while the answerer and the temporary folder still exist.
  ~MainPerformTest() override { form.reset(); }

  // Two groups: one.txt (2 files) and two.bin (3 files), and a file without a partner.
  void MakeDuplicatesAndScan() {
    // The pair is 5000 bytes of 'x' and the triple is 9000 bytes of 'y'; single.txt has different
    // content and size, so it forms no group.
    dir.write("src/a/one.txt", std::string(5000, 'x'));
    dir.write("src/b/one copy.txt", std::string(5000, 'x'));
    dir.write("src/a/two.bin", std::string(9000, 'y'));
    dir.write("src/b/two.bin", std::string(9000, 'y'));
    dir.write("src/b/c/two.bin", std::string(9000, 'y'));
    dir.write("src/a/single.txt", "alone");
    form->AddFolderToList(QP(dir.path() / "src"));
    QSignalSpy ended(form.get(), &TMainForm::ScanEnded);
    form->ActionStartScanExecute();
    // The count check covers a scan that ended before wait was called; otherwise the test waits up
    // to 30 s for the signal.
    ASSERT_TRUE(ended.count() > 0 || ended.wait(30000));
    // The scan's own questions are cleared, so each test sees only the requests its own action
    // raises.
    script.kinds.clear();
    script.asked.clear();
  }

  // Sorted, so two snapshots can be compared with == whatever order the directory walk returns.
  std::vector<fs::path> FilesOnDisk() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  // Counts every state except csUnchecked, so user and other checked states both count.
  int Checked() const {
    int n = 0;
    for (const auto& r : form->Result().FileList)
      if (r && r->CheckState != csUnchecked) ++n;
    return n;
  }
  void CheckAll(bool on) {
    // Writes the check states directly on the finder's records rather than going through grid
    // clicks.
    for (const auto& r : TMainFormProbe(*form).Finder().FileList)
      if (r) r->CheckState = on ? csUserChecked : csUnchecked;
  }
  // Checks the files of the group of two.bin except the first (the kept copy).
  void CheckAllButFirstOfEachGroup() {
    // Walks every group and leaves index 0 unchecked in each; on the scan above that checks 1 of 2
    // one.txt files and 2 of 3 two.bin files, 3 in all.
    for (const auto& g : TMainFormProbe(*form).Finder().GroupList) {
      if (!g) continue;
      for (std::size_t i = 0; i < g->size(); ++i) (*g)[i]->CheckState = i == 0 ? csUnchecked : csUserChecked;
    }
  }

  Script script;
  ScopedModalAnswerer answerer_;
  testkit::TempDir dir;
  std::unique_ptr<TMainForm> form;
};

// Each refusal stops at its own question, in the fixed order, and leaves files, groups and
// grid as they were.
TEST_F(MainPerformTest, RefusalsStopInOrderAndChangeNothing) {
  MakeDuplicatesAndScan();
  struct Case {
    const char* name;
    int action;
    bool keepStructure;
    // An empty string leaves the target edit blank rather than pointing it at dir itself.
    const char* target;  // relative to dir; "" = empty edit
    std::function<void(MainPerformTest&)> checks;
    std::vector<std::pair<QString, int>> answers;  // queued before the click
    std::vector<QString> expectedKinds;
    QString expectedText;  // part of the last question's text
  };
  // Action indices as used in these tests: 0 trash, 1 delete, 2 move, 3 copy.
  const std::vector<Case> cases = {
      {"whole group, No", 0, true, "", [](MainPerformTest& t) { t.CheckAll(true); },
       {{"YesNoForm", QDialog::Rejected}}, {"YesNoForm"}, "all files are marked"},
      {"whole group warning also for copy", 3, true, "out", [](MainPerformTest& t) { t.CheckAll(true); },
       {{"YesNoForm", QDialog::Rejected}}, {"YesNoForm"}, "Do you still want to continue?"},
      {"same names without folder structure", 2, false, "out",
       [](MainPerformTest& t) { t.CheckAllButFirstOfEachGroup(); }, {{"YesNoForm", QDialog::Rejected}},
       {"YesNoForm"}, "No file is overwritten"},
      {"advice cancelled", 1, true, "", [](MainPerformTest& t) { t.CheckAllButFirstOfEachGroup(); },
       {{"message", 2 /* Cancel */}}, {"message"}, "move the files to the trash instead"},
      {"no checked files", 0, true, "", [](MainPerformTest& t) { t.CheckAll(false); }, {}, {"error"},
       "You have not checked any files!"},
      {"no target after the picker", 3, true, "", [](MainPerformTest& t) { t.CheckAllButFirstOfEachGroup(); },
       {{"folder", QDialog::Rejected}}, {"folder", "error"}, "Please choose target folder first!"},
      {"missing target not created", 3, true, "new/target",
       [](MainPerformTest& t) { t.CheckAllButFirstOfEachGroup(); }, {{"confirm", QMessageBox::No}},
       {"confirm"}, "Target folder doesn't exist!"},
      {"confirmation refused", 0, true, "", [](MainPerformTest& t) { t.CheckAllButFirstOfEachGroup(); },
       {{"confirm", QMessageBox::No}}, {"confirm"}, "Do you want to move all checked files to the trash?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.checks(*this);
    // Both warnings are switched back on before each case, so every case starts from the same
    // settings whatever earlier cases did.
    Settings->ShowMoveWarning = true;
    Settings->ShowDelWholeGroupWarning = true;
    form->ActionPanel()->PerformActionComboBox()->setCurrentIndex(c.action);
    form->ActionPanel()->KeepFolderStructure()->setChecked(c.keepStructure);
    form->ActionPanel()->MoveToFolder()->setText(*c.target ? QP(dir.path() / c.target) : QString());
    script.kinds.clear();
    script.asked.clear();
    // Leftover answers from the previous case are dropped so they cannot answer a question of this
    // case.
    script.queued.clear();
    for (const auto& [kind, result] : c.answers) script.Queue(kind, result);
    // Files, rows, groups and checked count are snapshotted before the click, and each must match
    // afterwards.
    const auto files = FilesOnDisk();
    const int rows = form->GridView()->Model()->rowCount();
    const std::size_t groups = form->Result().GroupList.size();
    const int checked = Checked();

    form->ActionPanel()->PerformActionButton()->click();

    // The whole sequence must match, so a refusal that let a later question through would fail
    // here.
    EXPECT_EQ(script.kinds, c.expectedKinds);
    EXPECT_TRUE(script.asked.back().text.contains(c.expectedText)) << script.asked.back().text.toStdString();
    EXPECT_EQ(FilesOnDisk(), files);
    EXPECT_EQ(form->GridView()->Model()->rowCount(), rows);
    EXPECT_EQ(form->Result().GroupList.size(), groups);
    EXPECT_EQ(Checked(), checked);
  }
}

TEST_F(MainPerformTest, MoveFromTheWindowMovesAndRefillsTheGrid) {
  MakeDuplicatesAndScan();
  CheckAllButFirstOfEachGroup();
  // With this on, groups left with one file are dropped from the grid, which is what makes the row
  // count reach zero below.
  Settings->RemoveSingleFileGroups = true;
  form->ActionPanel()->PerformActionComboBox()->setCurrentIndex(2);
  // Without folder structure all three checked files land directly in the target, so the two
  // two.bin files collide by name.
  form->ActionPanel()->KeepFolderStructure()->setChecked(false);
  const fs::path target = dir.path() / "moved";
  form->ActionPanel()->MoveToFolder()->setText(QP(target));  // missing: offered for creation
  form->ActionPanel()->PerformActionButton()->click();

  // Advice, missing-target question, confirmation, the run.
  ASSERT_GE(script.kinds.size(), 4u);
  EXPECT_EQ(script.kinds[0], "YesNoForm");  // two.bin twice among the checked names
  EXPECT_EQ(script.kinds[1], "message");
  EXPECT_EQ(script.kinds[2], "confirm");
  // The third request is the offer to create the missing target; the default Yes lets the window
  // create it.
  EXPECT_TRUE(script.asked[2].text.contains("doesn't exist"));
  EXPECT_EQ(script.kinds[3], "confirm");
  EXPECT_TRUE(script.asked[3].text.contains("move"));
  EXPECT_TRUE(fs::is_directory(target));
  int movedCount = 0;
  for (const auto& e : fs::directory_iterator(target)) movedCount += e.is_regular_file();
  // Three checked files, flattened into one folder: the second two.bin is stored under a new name
  // instead of overwriting the first.
  EXPECT_EQ(movedCount, 3);  // one copy.txt (or one.txt), two.bin, two (1).bin
  EXPECT_EQ(Checked(), 0);
  // Every group has one file left: with RemoveSingleFileGroups the grid is empty.
  EXPECT_EQ(form->GridView()->Model()->rowCount(), 0);
  // The trailing " *" in the title marks a result changed since it was last saved.
  EXPECT_TRUE(form->windowTitle().endsWith(" *"));
}

TEST_F(MainPerformTest, TrashRunFromTheWindowMovesFilesToTheTrash) {
  // The test home's trash is shared by the whole test program: count what this run adds.
  auto inTrash = [] {
    int count = 0;
    const char* data = std::getenv("XDG_DATA_HOME");
    // Follows the freedesktop trash location: $XDG_DATA_HOME, else ~/.local/share, then
    // Trash/files.
    const fs::path trash = (data ? fs::path(data) : testkit::TestHome() / ".local/share") / "Trash/files";
    if (fs::exists(trash))
      for ([[maybe_unused]] const auto& e : fs::directory_iterator(trash)) ++count;
    return count;
  };
  MakeDuplicatesAndScan();
  CheckAllButFirstOfEachGroup();
  const int rowsBefore = form->GridView()->Model()->rowCount();
  const int trashBefore = inTrash();
  form->ActionPanel()->PerformActionComboBox()->setCurrentIndex(0);
  form->ActionPanel()->PerformActionButton()->click();
  EXPECT_EQ(script.kinds.front(), "confirm");
  EXPECT_EQ(Checked(), 0);
  // Three checked files went to the trash, so three rows fewer.
  EXPECT_EQ(form->GridView()->Model()->rowCount(), rowsBefore - 3);
  int left = 0;
  for (const auto& f : FilesOnDisk()) left += f.filename() != "single.txt";
  // Of the five duplicates three were trashed, leaving two besides single.txt.
  EXPECT_EQ(left, 2);
  EXPECT_EQ(inTrash() - trashBefore, 3);
}

// The window offers the link actions of the command line after the five of the list, keeps
// the choice in the settings, and runs them through the same checked run.
TEST_F(MainPerformTest, HardLinksAndReflinksAreOfferedAndRunFromTheWindow) {
  QComboBox* actions = form->ActionPanel()->PerformActionComboBox();
  // Five list actions plus the two link actions make seven entries.
  ASSERT_EQ(actions->count(), 7);
  EXPECT_EQ(actions->itemText(0), "Move Checked Files to Trash");
  EXPECT_EQ(actions->itemText(4), "Create Symbolic Links");
  EXPECT_EQ(actions->itemText(5), "Replace Checked Files with Hard Links");
  EXPECT_EQ(actions->itemText(6), "Replace Checked Files with Reflinks");
  // The new choices are kept in the settings like the others: a new window shows them.
  actions->setCurrentIndex(6);
  // Closing and reopening the window shows that the index chosen above was stored in the settings.
  form.reset();
  guitest::OpenMainForm(form);
  // The new window needs the same setup as the fixture constructor gave the first one.
  Settings->ShowProtectSysFilesMsg = false;
  form->ScanPanel()->CompareMethod()->setCurrentIndex(fmBinaryEqual);
  actions = form->ActionPanel()->PerformActionComboBox();
  EXPECT_EQ(actions->currentIndex(), 6);

  MakeDuplicatesAndScan();
  CheckAllButFirstOfEachGroup();
  std::vector<std::pair<fs::path, fs::path>> replaced;  // checked file, kept file
  // Pairs each checked file (index 1 and up) with its group's kept file at index 0; 3 pairs as
  // counted above.
  for (const auto& g : form->Result().GroupList)
    for (std::size_t i = 1; g && i < g->size(); ++i)
      replaced.emplace_back(fs::path(EncodePath((*g)[i]->GetFullName())), fs::path(EncodePath((*g)[0]->GetFullName())));
  ASSERT_EQ(replaced.size(), 3u);
  QString memo;
  // Same as the fixture hook, but also keeps the run's error memo for the checks after each click.
  script.onDialog = [&memo](const ModalRequest& r) {
    if (auto* run = qobject_cast<TDeleteFilesForm*>(r.dialog)) {
      run->RunOperation();
      EXPECT_TRUE(QTest::qWaitFor([run] { return run->Finished(); }, 60000));
      memo = run->ErrorMemo->toPlainText();
    }
  };

  // Reflinks: where the filesystem cannot share blocks each file is skipped with the reason;
  // either way every file keeps its content.
  actions->setCurrentIndex(6);
  EXPECT_EQ(Settings->PerformAction, 6);
  form->ActionPanel()->PerformActionButton()->click();
  ASSERT_FALSE(script.kinds.empty());
  EXPECT_EQ(script.kinds.front(), "confirm");
  EXPECT_TRUE(script.asked.front().text.contains("reflinks")) << script.asked.front().text.toStdString();
  // Either each file was reported as unable to share blocks, or the run completed normally.
  EXPECT_TRUE(memo.contains("cannot share blocks") || memo.endsWith("Operation complete.")) << memo.toStdString();
  for (const auto& [file, kept] : replaced) EXPECT_EQ(Contents(file), Contents(kept));

  // Hard links: each checked file becomes a name of its group's kept file.
  script.kinds.clear();
  script.asked.clear();
  // Checks the same three files again, so the hard-link run works on the same files as the reflink
  // run whatever that run left checked.
  CheckAllButFirstOfEachGroup();
  actions->setCurrentIndex(5);
  EXPECT_EQ(Settings->PerformAction, 5);
  form->ActionPanel()->PerformActionButton()->click();
  ASSERT_FALSE(script.kinds.empty());
  EXPECT_EQ(script.kinds.front(), "confirm");
  EXPECT_TRUE(script.asked.front().text.contains("hard links")) << script.asked.front().text.toStdString();
  EXPECT_TRUE(memo.endsWith("Operation complete.")) << memo.toStdString();
  for (const auto& [file, kept] : replaced) {
    // equivalent compares file identity, so it holds only if both names refer to the same file;
    // the symlink check excludes a symbolic link passing for it.
    EXPECT_TRUE(fs::equivalent(file, kept)) << file;
    EXPECT_FALSE(fs::is_symlink(file)) << file;
  }
  EXPECT_EQ(Checked(), 0);
}

TEST_F(MainPerformTest, FilterButtonOkKeepsTheFilterOnCancelSwitchesItOff) {
  // The first click, with the filter off, opens the filter form; accepting it turns the filter on.
  script.Queue("FilterForm", QDialog::Accepted);
  guitest::ToolButton(*form, "FilterToolButton")->click();
  EXPECT_TRUE(Settings->Filter->Enabled);
  EXPECT_TRUE(guitest::ToolButton(*form, "FilterToolButton")->isChecked());
  EXPECT_EQ(guitest::ToolButton(*form, "FilterToolButton")->text(), "Filter is ON");
  guitest::ToolButton(*form, "FilterToolButton")->click();  // off again without a dialog
  EXPECT_FALSE(Settings->Filter->Enabled);
  EXPECT_EQ(guitest::ToolButton(*form, "FilterToolButton")->text(), "Filter is OFF");
  // Turning it on again opens the form; rejecting it leaves the filter off and the button
  // unchecked.
  script.Queue("FilterForm", QDialog::Rejected);
  guitest::ToolButton(*form, "FilterToolButton")->click();
  EXPECT_FALSE(Settings->Filter->Enabled);
  EXPECT_FALSE(guitest::ToolButton(*form, "FilterToolButton")->isChecked());
  // Three clicks and two forms: switching off never asks.
  EXPECT_EQ(std::count(script.kinds.begin(), script.kinds.end(), QString("FilterForm")), 2);
}

TEST_F(MainPerformTest, OptionsOkHidesColumnsCancelChangesNothing) {
  // All 31 value bits set, so every column is visible before the dialog opens.
  Settings->Columns = 2147483647;
  bool pressOk = false;
  script.onDialog = [&pressOk](const ModalRequest& r) {
    if (auto* options = qobject_cast<TOptionsForm*>(r.dialog)) {
      // Box 1 controls bit 2: 2147483647 & ~4 gives 2147483643, the value expected after OK.
      options->ColumnBoxes[1]->setChecked(false);  // grid column 2
      if (pressOk) options->OKButton->click();
    }
  };
  // Rejected: the unticked box is thrown away and both the setting and the grid stay unchanged.
  script.Queue("OptionsForm", QDialog::Rejected);
  guitest::Action(*form, "ActionOptions")->trigger();
  EXPECT_EQ(Settings->Columns, 2147483647);
  EXPECT_FALSE(form->GridView()->isColumnHidden(2));

  // Now OK is clicked inside the dialog before the seam returns Accepted, so the change is
  // applied.
  pressOk = true;
  script.Queue("OptionsForm", QDialog::Accepted);
  guitest::Action(*form, "ActionOptions")->trigger();
  EXPECT_EQ(Settings->Columns, 2147483647 & ~(1 << 2));
  EXPECT_TRUE(form->GridView()->isColumnHidden(2));
  EXPECT_FALSE(form->GridView()->isColumnHidden(1));
}

TEST_F(MainPerformTest, SaveNewOpenRoundTripThroughTheMenu) {
  MakeDuplicatesAndScan();
  CheckAllButFirstOfEachGroup();
  const int rows = form->GridView()->Model()->rowCount();
  const int checked = Checked();
  const fs::path file = dir.path() / "saved.vltr";
  // Answered without extension; the window adds .vltr, which is the file checked below.
  script.Queue("save-file", 0, QP(dir.path() / "saved"));  // the extension is added
  QSignalSpy saved(form.get(), &TMainForm::ProjectSaved);
  guitest::Action(*form, "ActionSaveProject")->trigger();  // untitled: goes through the chooser
  ASSERT_TRUE(saved.wait());
  EXPECT_TRUE(saved.at(0).at(0).toBool());
  ASSERT_TRUE(fs::exists(file));
  EXPECT_TRUE(form->windowTitle().contains(QP(file)));
  EXPECT_FALSE(form->windowTitle().endsWith(" *"));
  // The request text is the name the chooser proposed, which for an untitled result ends in
  // untitled.vltr.
  EXPECT_TRUE(script.TextOf("save-file").endsWith("untitled.vltr"));

  // New Scan opens the folder browser; cancelling it still leaves an empty grid and an unsaved
  // title.
  script.Queue("BrowseForFoldersForm", QDialog::Rejected);
  guitest::Action(*form, "ActionNewScan")->trigger();
  EXPECT_EQ(form->GridView()->Model()->rowCount(), 0);
  EXPECT_TRUE(form->windowTitle().endsWith(" *"));

  script.Queue("open-file", 0, QP(file));
  QSignalSpy opened(form.get(), &TMainForm::ProjectOpened);
  guitest::Action(*form, "ActionOpenProject")->trigger();
  ASSERT_TRUE(opened.wait());
  // The reopened project restores the same rows and checked count as before the save.
  EXPECT_EQ(form->GridView()->Model()->rowCount(), rows);
  EXPECT_EQ(Checked(), checked);
  EXPECT_TRUE(TMainFormProbe(*form).ResultFromProject());
  EXPECT_FALSE(form->windowTitle().endsWith(" *"));
  EXPECT_EQ(form->FolderPanel()->FoldersGrid()->rowCount(), 1);
  ASSERT_FALSE(form->RecentProjects().FileList.empty());
  // The opened project is first in the recent-projects list.
  EXPECT_EQ(QString::fromStdU16String(form->RecentProjects().FileList.front()), QP(file));
}

TEST_F(MainPerformTest, DamagedProjectIsRefusedAndTheResultStays) {
  MakeDuplicatesAndScan();
  const int rows = form->GridView()->Model()->rowCount();
  const std::size_t groups = form->Result().GroupList.size();
  const QString title = form->windowTitle();
  const fs::path bad = dir.path() / "bad.vltr";
  { std::ofstream(bad, std::ios::binary) << std::string("\x40\x00\x00\x00dpckd garbage", 17); }
  // The file is not a valid project; opening it must fail without touching the current result.
  script.Queue("open-file", 0, QP(bad));
  QSignalSpy opened(form.get(), &TMainForm::ProjectOpened);
  guitest::Action(*form, "ActionOpenProject")->trigger();
  ASSERT_TRUE(opened.wait());
  // The signal's argument reports failure, and the last request is an error naming the file.
  EXPECT_FALSE(opened.at(0).at(0).toBool());
  EXPECT_EQ(script.kinds.back(), "error");
  EXPECT_TRUE(script.asked.back().text.contains("bad.vltr"));
  EXPECT_EQ(form->GridView()->Model()->rowCount(), rows);
  EXPECT_EQ(form->Result().GroupList.size(), groups);
  EXPECT_EQ(form->windowTitle(), title);
  // The window is enabled again after the failed open.
  EXPECT_TRUE(form->isEnabled());
}

TEST_F(MainPerformTest, CommandLineExportWritesItsTargetsAfterAScan) {
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  // One -exp argument, a semicolon-separated list of three targets whose extensions choose csv,
  // xml and project output.
  const std::string list = (out / "a.csv").string() + ";" + (out / "b.xml").string() + ";" +
                           (out / "c.vltr").string();
  // Set before the scan, because the export is done when the scan ends.
  form->CommandLineParams = {u"-exp", QString::fromStdString(list).toStdU16String()};
  MakeDuplicatesAndScan();
  EXPECT_TRUE(fs::exists(out / "a.csv"));
  EXPECT_TRUE(fs::exists(out / "b.xml"));
  EXPECT_TRUE(fs::exists(out / "c.vltr"));
  EXPECT_FALSE(TMainFormProbe(*form).Closed());  // without -s the window stays

  fs::remove_all(out);
  fs::create_directories(out);
  // Adding -s makes the window close itself after the export; the next scan checks this.
  form->CommandLineParams.push_back(u"-s");
  QSignalSpy ended(form.get(), &TMainForm::ScanEnded);
  form->ActionStartScanExecute();
  ASSERT_TRUE(ended.count() > 0 || ended.wait(30000));
  EXPECT_TRUE(fs::exists(out / "a.csv"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return TMainFormProbe(*form).Closed(); }, 5000));  // closed
}

// A project may list files in system folders (here the application-data folder): with the
// protection on, Perform leaves them alone, names them, and they stay checked.
TEST_F(MainPerformTest, ProjectFilesInSystemFoldersAreLeftAlone) {
  // The config folder taken from XDG_CONFIG_HOME stands here for a system folder.
  const fs::path config = std::getenv("XDG_CONFIG_HOME");
  const fs::path guarded = config / "some-app/two.bin";
  fs::create_directories(guarded.parent_path());
  { std::ofstream(guarded) << std::string(9000, 'y'); }
  const fs::path free = dir.write("src/b/two.bin", std::string(9000, 'y'));
  dir.write("src/a/two.bin", std::string(9000, 'y'));
  // Protection off for the scan, so the guarded copy joins the group and can be saved in the
  // project.
  Settings->ProtectSysFiles = false;  // the scan that made the project could see them
  form->AddFolderToList(QP(dir.path() / "src"));
  form->AddFolderToList(QP(guarded.parent_path()));
  QSignalSpy ended(form.get(), &TMainForm::ScanEnded);
  form->ActionStartScanExecute();
  ASSERT_TRUE(ended.count() > 0 || ended.wait(30000));
  const std::u16string kept = DecodePath((dir.path() / "src/a/two.bin").native());
  for (const auto& r : TMainFormProbe(*form).Finder().FileList)
    if (r) r->CheckState = r->GetFullName() == kept ? csUnchecked : csUserChecked;
  // Saving and reopening makes the result come from a project rather than from the scan.
  script.Queue("save-file", 0, QP(dir.path() / "crafted"));
  QSignalSpy saved(form.get(), &TMainForm::ProjectSaved);
  guitest::Action(*form, "ActionSaveProject")->trigger();
  ASSERT_TRUE(saved.wait());
  script.Queue("open-file", 0, QP(dir.path() / "crafted.vltr"));
  QSignalSpy opened(form.get(), &TMainForm::ProjectOpened);
  guitest::Action(*form, "ActionOpenProject")->trigger();
  ASSERT_TRUE(opened.wait());
  ASSERT_TRUE(TMainFormProbe(*form).ResultFromProject());

  // Protection is switched on only now, after the result already holds the guarded file.
  Settings->ProtectSysFiles = true;
  script.kinds.clear();
  script.asked.clear();
  form->ActionPanel()->PerformActionComboBox()->setCurrentIndex(1);  // delete
  form->ActionPanel()->PerformActionButton()->click();
  EXPECT_TRUE(fs::exists(guarded));
  EXPECT_FALSE(fs::exists(free));
  ASSERT_FALSE(script.asked.empty());
  // The last request names the skipped file and the option that protected it.
  EXPECT_TRUE(script.asked.back().text.contains(QP(guarded))) << script.asked.back().text.toStdString();
  EXPECT_TRUE(script.asked.back().text.contains("Protect system files and folders"));
  int stillChecked = 0;
  for (const auto& r : form->Result().FileList)
    if (r && r->CheckState != csUnchecked) stillChecked += r->GetFullName() == DecodePath(guarded.native());
  EXPECT_EQ(stillChecked, 1);
}

}  // namespace
