// The main window's "Export...", the "Reopen" menu, project work running beside the window's
// event loop, and the pair counts of the similarity passes in the status text; driven through
// the window's own commands on real files in temporary folders.
#include "app/forms/DupGridModel.h"
#include "app/forms/DupGridView.h"
#include "app/forms/MainUnit.h"
#include "MainFormProbe.h"
#include "MainFormKit.h"
#include "app/forms/ScanPanel.h"
#include "settings/SettingsUnit.h"
#include "engine/DFinder.h"
#include "project/Export.h"
#include "project/MruUnit.h"
#include "project/Project.h"
#include "testkit/TempHome.h"
#include "GuiTestKit.h"
#include "widgets/ModalSeam.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QDoubleSpinBox>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

QString QP(const fs::path& p) { return guitest::PathText(p); }

class MainProjectsTest : public ::testing::Test {
public:
  MainProjectsTest() {
    guitest::App();
    fs::remove_all(testkit::TestHome() / "Documents");
    fs::remove_all(testkit::TestHome() / ".config/veltrosa");
    guitest::OpenMainForm(form);
    Settings->ShowProtectSysFilesMsg = false;
    Settings->AfterScan = 0;
    form->ScanPanel()->CompareMethod()->setCurrentIndex(fmBinaryEqual);
  }
  ~MainProjectsTest() override { form.reset(); }

  // Two groups: one.txt (2 files) and two.bin (3 files).
  void Scan() {
    dir.write("src/a/one.txt", std::string(5000, 'x'));
    dir.write("src/b/one copy.txt", std::string(5000, 'x'));
    dir.write("src/a/two.bin", std::string(9000, 'y'));
    dir.write("src/b/two.bin", std::string(9000, 'y'));
    dir.write("src/b/c/two.bin", std::string(9000, 'y'));
    form->AddFolderToList(QP(dir.path() / "src"));
    QSignalSpy ended(form.get(), &TMainForm::ScanEnded);
    form->ActionStartScanExecute();
    ASSERT_TRUE(ended.count() > 0 || ended.wait(30000));
    answers.seen.clear();
  }
  // Saves through "Save Project As..." with the chooser answered by `path`; the save ends
  // with ProjectSaved.
  void SaveAs(const fs::path& path) {
    answers.chosen = QP(path);
    QSignalSpy saved(form.get(), &TMainForm::ProjectSaved);
    guitest::Action(*form, "ActionSaveAsProject")->trigger();
    ASSERT_TRUE(saved.wait());
    EXPECT_TRUE(saved.at(0).at(0).toBool());
    ASSERT_TRUE(fs::exists(path));
  }
  std::vector<QString> ReopenCaptions() const {
    std::vector<QString> captions;
    for (QAction* a : guitest::Child<QMenu>(*form, "MenuReopen")->actions()) captions.push_back(a->text());
    return captions;
  }
  const ModalRequest* LastOfKind(const QString& kind) const {
    for (auto it = answers.seen.rbegin(); it != answers.seen.rend(); ++it)
      if (it->kind == kind) return &*it;
    return nullptr;
  }

  guitest::RecordingAnswerer answers;
  ScopedModalAnswerer answerer_{answers.Function()};
  testkit::TempDir dir;
  std::unique_ptr<TMainForm> form;
};

// The target's extension picks the format; the file holds the result on display. A name
// without an extension gets ".csv"; another extension is refused and nothing is written. A
// file that cannot be written ends the export with the writer's error; the window stays idle.
TEST_F(MainProjectsTest, ExportWritesTheFormatOfTheTargetsExtension) {
  Scan();
  // A changed result is what gets written, not the one of the scan.
  TMainFormProbe(*form).Finder().GroupList.front()->front()->CheckState = csUserChecked;
  const std::string csv = BuildCsvExport(form->Result());
  const std::string xml = BuildXmlExport(form->Result());
  ASSERT_NE(csv.find("two.bin"), std::string::npos);

  struct Case {
    const char* chosen;
    const char* written;  // nullptr: nothing written
    const std::string* content;
    const char* error;    // words of the error shown, when there is one
    bool started;         // the export ran (ResultExported tells its end)
  } cases[] = {
      {"out/result.csv", "out/result.csv", &csv, nullptr, true},
      {"out/result.XML", "out/result.XML", &xml, nullptr, true},
      {"out/plain", "out/plain.csv", &csv, nullptr, true},
      {"out/result.txt", nullptr, nullptr, ".csv or .xml", false},
      {"gone/result.csv", nullptr, nullptr, "Error while exporting to", true},  // no such folder
  };
  fs::create_directories(dir.path() / "out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    answers.seen.clear();
    answers.chosen = QP(dir.path() / c.chosen);
    QSignalSpy exported(form.get(), &TMainForm::ResultExported);
    guitest::Action(*form, "ActionExport")->trigger();
    ASSERT_NE(LastOfKind("save-file"), nullptr);
    if (c.started) {
      EXPECT_TRUE(form->Busy());
      ASSERT_TRUE(exported.wait());
      EXPECT_EQ(exported.at(0).at(0).toBool(), c.written != nullptr);
    }
    if (c.written) {
      EXPECT_EQ(LastOfKind("error"), nullptr);
      EXPECT_EQ(testkit::ReadFileBytes(dir.path() / c.written), *c.content);
    } else {
      const ModalRequest* error = LastOfKind("error");
      ASSERT_NE(error, nullptr);
      EXPECT_TRUE(error->text.contains(QP(dir.path() / c.chosen))) << error->text.toStdString();
      EXPECT_TRUE(error->text.contains(c.error)) << error->text.toStdString();
      EXPECT_FALSE(fs::exists(dir.path() / c.chosen));
    }
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(form->isEnabled());
  }
  // Cancelling the chooser writes nothing and asks nothing more.
  answers.seen.clear();
  answers.chosen.clear();
  const auto before = std::distance(fs::directory_iterator(dir.path() / "out"), fs::directory_iterator());
  guitest::Action(*form, "ActionExport")->trigger();
  EXPECT_EQ(answers.seen.size(), 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "out"), fs::directory_iterator()), before);
}

// "Reopen" lists the saved projects, newest first; choosing one opens it. An entry whose file
// is gone is reported and dropped, a damaged file is refused with the reader's message, and
// neither changes the result on display.
TEST_F(MainProjectsTest, ReopenOpensTheChosenProjectAndRefusesMissingOrDamagedFiles) {
  Scan();
  const int fullRows = form->GridView()->Model()->rowCount();
  SaveAs(dir.path() / "full.vltr");
  // A smaller result in a second project.
  auto& groupList = TMainFormProbe(*form).Finder().GroupList;
  groupList.erase(groupList.begin());
  TMainFormProbe(*form).Refill();
  const int smallRows = form->GridView()->Model()->rowCount();
  ASSERT_LT(smallRows, fullRows);
  SaveAs(dir.path() / "small.vltr");

  std::vector<QString> captions = ReopenCaptions();
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_TRUE(captions[0].endsWith(QP(dir.path() / "small.vltr"))) << captions[0].toStdString();
  EXPECT_TRUE(captions[1].endsWith(QP(dir.path() / "full.vltr"))) << captions[1].toStdString();

  QSignalSpy opened(form.get(), &TMainForm::ProjectOpened);
  guitest::Child<QMenu>(*form, "MenuReopen")->actions().at(1)->trigger();
  ASSERT_TRUE(opened.wait());
  EXPECT_EQ(opened.takeFirst().at(0).toBool(), true);
  EXPECT_EQ(form->GridView()->Model()->rowCount(), fullRows);
  EXPECT_TRUE(form->windowTitle().contains(QP(dir.path() / "full.vltr")));
  EXPECT_FALSE(form->windowTitle().endsWith(" *"));
  EXPECT_TRUE(TMainFormProbe(*form).ResultFromProject());
  captions = ReopenCaptions();
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_TRUE(captions[0].endsWith(QP(dir.path() / "full.vltr")));  // chosen entry moved up

  const QString title = form->windowTitle();
  const std::size_t groups = form->Result().GroupList.size();
  const TDImage* firstRow = form->GridView()->Model()->File(0);
  auto unchanged = [&] {
    EXPECT_EQ(form->GridView()->Model()->rowCount(), fullRows);
    EXPECT_EQ(form->GridView()->Model()->File(0), firstRow);
    EXPECT_EQ(form->Result().GroupList.size(), groups);
    EXPECT_EQ(form->windowTitle(), title);
    EXPECT_TRUE(form->isEnabled());
  };

  // A damaged file: the reader's refusal naming the file.
  { std::ofstream(dir.path() / "small.vltr", std::ios::binary) << std::string("\x40\x00\x00\x00dpckd garbage", 17); }
  answers.seen.clear();
  guitest::Child<QMenu>(*form, "MenuReopen")->actions().at(1)->trigger();
  ASSERT_TRUE(opened.wait());
  EXPECT_EQ(opened.takeFirst().at(0).toBool(), false);
  const ModalRequest* error = LastOfKind("error");
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->text.startsWith("Error while opening " + QP(dir.path() / "small.vltr")));
  EXPECT_TRUE(error->text.contains("damaged"));
  unchanged();

  // A file that is gone: reported, and its entry leaves the menu.
  fs::remove(dir.path() / "small.vltr");
  captions = ReopenCaptions();
  const int gone = captions[0].endsWith("small.vltr") ? 0 : 1;
  answers.seen.clear();
  guitest::Child<QMenu>(*form, "MenuReopen")->actions().at(gone)->trigger();
  error = LastOfKind("error");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->text, "File " + QP(dir.path() / "small.vltr") + " doesn't exist!");
  unchanged();
  captions = ReopenCaptions();
  ASSERT_EQ(captions.size(), 1u);
  EXPECT_TRUE(captions[0].endsWith(QP(dir.path() / "full.vltr")));
}

// While a project is read the window's event loop goes on (it paints), but the window takes
// no commands: no second open, no save, no closing.
TEST_F(MainProjectsTest, ProjectWorkRunsBesideTheEventLoopAndIsGuarded) {
  Scan();
  const fs::path file = dir.path() / "p.vltr";
  SaveAs(file);
  const int rows = form->GridView()->Model()->rowCount();
  form->show();

  bool ran = false, enabled = true, secondOpen = true, saved = true;
  QString status;
  QTimer::singleShot(0, form.get(), [&] {
    ran = true;
    enabled = form->isEnabled();
    status = guitest::StatusLabel(*form)->text();
    secondOpen = form->OpenProject(QP(file));
    saved = TMainFormProbe(*form).SaveProject();
    form->close();
  });
  QSignalSpy opened(form.get(), &TMainForm::ProjectOpened);
  // The read begins; the window's event loop runs on, and ProjectOpened tells its end.
  ASSERT_TRUE(form->OpenProject(QP(file)));
  EXPECT_FALSE(form->isEnabled());
  EXPECT_FALSE(form->OpenProject(QP(file)));
  ASSERT_TRUE(opened.wait());
  EXPECT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened.at(0).at(0).toBool());
  EXPECT_TRUE(ran);
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(status.startsWith("Opening project... Please wait..."));
  EXPECT_FALSE(secondOpen);
  EXPECT_FALSE(saved);
  EXPECT_TRUE(form->isVisible());  // the close request was refused
  EXPECT_TRUE(form->isEnabled());
  EXPECT_EQ(form->GridView()->Model()->rowCount(), rows);
  form->hide();
}

// A save runs beside the event loop like a read: the window takes no command and refuses to
// close until ProjectSaved; then the file is written, the project unchanged, and the window
// closes when asked.
TEST_F(MainProjectsTest, SaveHoldsTheWindowOpenUntilTheFileIsWritten) {
  Scan();
  const fs::path file = dir.path() / "p.vltr";
  SaveAs(file);
  fs::remove(file);
  TMainFormProbe(*form).Refill();  // a change to save
  ASSERT_TRUE(form->windowTitle().endsWith(" *"));
  form->show();

  QSignalSpy saved(form.get(), &TMainForm::ProjectSaved);
  ASSERT_TRUE(TMainFormProbe(*form).SaveProject());  // named: no chooser
  EXPECT_TRUE(form->Busy());
  EXPECT_FALSE(form->isEnabled());
  EXPECT_TRUE(guitest::StatusLabel(*form)->text().startsWith("Saving project... Please wait..."));
  EXPECT_FALSE(TMainFormProbe(*form).SaveProject());
  EXPECT_FALSE(form->OpenProject(QP(file)));
  EXPECT_FALSE(form->close());
  ASSERT_TRUE(saved.wait());
  ASSERT_EQ(saved.size(), 1);
  EXPECT_TRUE(saved.at(0).at(0).toBool());
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(form->windowTitle().endsWith(" *"));
  EXPECT_FALSE(form->Busy());
  EXPECT_TRUE(form->isEnabled());
  EXPECT_TRUE(form->isVisible());

  EXPECT_TRUE(form->close());
  EXPECT_TRUE(TMainFormProbe(*form).Closed());  // the window let go of its data as it closed
}

// A save that cannot write its file ends with ProjectSaved(false) and the writer's error; the
// window stays open and idle with the project unsaved, and a save to a good place then works.
TEST_F(MainProjectsTest, FailedSaveKeepsTheWindowOpenWithTheError) {
  Scan();
  fs::create_directories(dir.path() / "taken.vltr");
  fs::create_directories(dir.path() / "locked");
  fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  const struct Case {
    const char* target;
    bool needsNonRoot;  // root writes into a read-only folder anyway
  } cases[] = {
      {"gone/p.vltr", false},    // no such folder
      {"taken.vltr", false},     // a folder of that name
      {"locked/p.vltr", true},   // a read-only folder
  };
  form->show();
  for (const Case& c : cases) {
    if (c.needsNonRoot && geteuid() == 0) continue;
    SCOPED_TRACE(c.target);
    const fs::path target = dir.path() / c.target;
    answers.seen.clear();
    answers.chosen = QP(target);
    QSignalSpy saved(form.get(), &TMainForm::ProjectSaved);
    guitest::Action(*form, "ActionSaveAsProject")->trigger();
    ASSERT_TRUE(saved.wait());
    EXPECT_FALSE(saved.at(0).at(0).toBool());
    const ModalRequest* error = LastOfKind("error");
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->text.startsWith("Error while saving " + QP(target))) << error->text.toStdString();
    EXPECT_FALSE(fs::is_regular_file(target));
    EXPECT_TRUE(form->windowTitle().endsWith(" *"));
    EXPECT_TRUE(form->RecentProjects().FileList.empty());
    EXPECT_FALSE(form->Busy());
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(form->isVisible());
  }
  fs::permissions(dir.path() / "locked", fs::perms::owner_all);
  SaveAs(dir.path() / "good.vltr");
  EXPECT_FALSE(form->windowTitle().endsWith(" *"));
  form->hide();
}

// During a similarity pass the status text adds the pairs compared, the pairs to compare and
// the groups found to the percentage; other methods and a pass still counting its pairs show
// the percentage alone.
TEST_F(MainProjectsTest, SimilarityPassesShowPairsAndGroupsInTheStatusText) {
  const QLocale locale;
  const QString counts = QString::fromUtf8(" \u2014 %1 of %2 pairs, %3 groups")
                             .arg(locale.toString(1234), locale.toString(56789), locale.toString(12));
  struct Case {
    int mode;
    std::uint64_t done, total, groups;
    QString extra;
  } cases[] = {
      {fmSimilarNames, 1234, 56789, 12, counts},
      {fmSimilarContent, 1234, 56789, 12, counts},
      {fmSimilarNames, 0, 0, 0, QString()},  // still counting
      {fmBinaryEqual, 1234, 56789, 12, QString()},
      {fmSimilarContent, 70000, 56789, 12,
       QString::fromUtf8(" \u2014 %1 of %1 pairs, %2 groups").arg(locale.toString(56789), locale.toString(12))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TMainFormProbe(*form).ScanFindMode() = c.mode;
    TMainFormProbe(*form).Finder().PairProgress.PairsDone = c.done;
    TMainFormProbe(*form).Finder().PairProgress.PairsTotal = c.total;
    TMainFormProbe(*form).Finder().PairProgress.GroupsFound = c.groups;
    TMainFormProbe(*form).Finder().Phase = phComparing;
    TMainFormProbe(*form).Finder().Progress = 41;
    TMainFormProbe(*form).ShowScanProgress();
    EXPECT_EQ(guitest::StatusLabel(*form)->text(), "Comparing files... (42%)" + c.extra);
  }
  TMainFormProbe(*form).Finder().Phase = phIdle;
}

// A real similar-names scan counts its pairs and groups where the timer reads them.
TEST_F(MainProjectsTest, SimilarNamesScanCountsItsPairs) {
  for (int i = 0; i < 40; ++i)
    dir.write("names/holiday photo " + std::to_string(i) + ".jpg", std::string(100 + i, 'z'));
  form->ScanPanel()->CompareMethod()->setCurrentIndex(fmSimilarNames);
  form->ScanPanel()->SimilaritySpinEdit()->setValue(80);
  form->AddFolderToList(QP(dir.path() / "names"));
  QSignalSpy ended(form.get(), &TMainForm::ScanEnded);
  form->ActionStartScanExecute();
  ASSERT_TRUE(ended.count() > 0 || ended.wait(30000));
  const TPairProgress& pairs = form->Result().PairProgress;
  const std::uint64_t total = pairs.PairsTotal.load();
  const std::uint64_t groups = pairs.GroupsFound.load();
  EXPECT_GT(total, 0u);
  EXPECT_EQ(pairs.PairsDone.load(), total);
  EXPECT_GE(groups, 1u);
  // The text the timer shows at the pass's last tick.
  TMainFormProbe(*form).Finder().Phase = phComparing;
  TMainFormProbe(*form).Finder().Progress = 99;
  TMainFormProbe(*form).ShowScanProgress();
  const QLocale locale;
  EXPECT_EQ(guitest::StatusLabel(*form)->text(),
            QString::fromUtf8("Comparing files... (100%) \u2014 %1 of %1 pairs, %2 groups")
                .arg(locale.toString(qulonglong(total)), locale.toString(qulonglong(groups))));
  TMainFormProbe(*form).Finder().Phase = phIdle;
}

}  // namespace
