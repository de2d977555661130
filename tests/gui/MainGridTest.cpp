// The results grid in the main window: column comparisons, the model under Qt's tester, the
// group keys, the list commands with their questions, and deleting to the trash.
#include "app/forms/DupGridColumns.h"
#include "app/forms/DupGridModel.h"
#include "app/forms/DupGridView.h"
#include "app/forms/MainUnit.h"
#include "app/forms/ActionPanel.h"
#include "MainFormKit.h"
#include "app/forms/ScanPanel.h"
#include "settings/SettingsUnit.h"
#include "checking/AutoCheck.h"
#include "checking/QuickCheckUnit.h"
#include "checking/forms/QuickCheckForm.h"
#include "engine/DFinder.h"
#include "engine/DImage.h"
#include "platform/DateText.h"
#include "preview/PreviewNavigator.h"
#include "testkit/TempHome.h"
#include "GuiTestKit.h"
#include "widgets/ModalSeam.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <filesystem>
#include <map>
#include <random>

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDay = 864000000000ull;  // FILETIME ticks of one day

// Each case gives the sign of DupGridCompare(x, y, column), and the loop also checks that swapping
// the arguments flips it. For example, FileNameColumn expects 1 for "Report.txt" against
// "apple.txt". Plain code-unit order would put 'R' (82) before 'a' (97), so names compare without
// case. GroupColumn expects 1 for group 10 against group 2, so groups order by number, not by
// their text.
TEST(DupGridCompareTest, EveryColumn) {
  const TSharedFolder a(u"/data/A/"), b(u"/data/b/");
  // Made with new, so that they have room for a picture size.
  const auto xp = std::make_unique<TDImage>(a, false, u"Report.txt", 3ll * 1024 * 1024 * 1024, 0, 0, 0);
  // x's size of 3 GiB does not fit in 32 bits, so FileSizeColumn must compare the full 64-bit
  // sizes to rank it above 1024.
  const auto yp = std::make_unique<TDImage>(b, false, u"apple.txt", 1024, 0, 0, 0);
  TDImage& x = *xp;
  TDImage& y = *yp;
  // A base time in FILETIME ticks; the cases depend only on whole days added to it.
  const std::uint64_t may3 = 133590000000000000ull;
  x.ModifiedTime = may3;
  y.ModifiedTime = may3 + 14 * kDay;  // three weeks' distance is two here: same clock time
  x.CreatedTime = may3 + 21 * kDay;
  y.CreatedTime = may3;
  // These similarities differ by 0.004, yet SimilarityColumn expects 0, so the comparison takes
  // values this close as equal.
  x.Similarity = 0.955f;
  y.Similarity = 0.951f;
  TDGroup g1, g2;
  g1.GroupNumber = 2;
  g2.GroupNumber = 10;
  x.Group = &g2;
  y.Group = &g1;
  // y keeps the check state it was constructed with, and CheckBoxColumn expects the user-checked x
  // to sort above it.
  x.CheckState = csUserChecked;
  // Resolution by pixels, not by width: 1000 x 300 has fewer than 800 x 600.
  ASSERT_TRUE(x.SetPictureSize({1000, 300}));
  ASSERT_TRUE(y.SetPictureSize({800, 600}));
  struct Case {
    int column;
    int sign;  // expected sign of compare(x, y)
  } cases[] = {
      {CheckBoxColumn, 1},  {FileNameColumn, 1}, {FolderColumn, -1},    {FileSizeColumn, 1},
      {CreatedColumn, 1},   {ModifiedColumn, -1}, {AccessedColumn, 0},  {SimilarityColumn, 0},
      {GroupColumn, 1},     {ResolutionColumn, -1},
  };
  for (const Case& c : cases) {
    const int r = DupGridCompare(x, y, c.column);
    // (r > 0) - (r < 0) turns any result into -1, 0 or 1, so only the sign is tested.
    // AccessedColumn expects 0 because both accessed times are still 0.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << "column " << c.column;
    const int back = DupGridCompare(y, x, c.column);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << "column " << c.column;
  }
  // 0 counts as 1: an exact record sorts above 0.99.
  x.Similarity = 0.0f;
  y.Similarity = 0.98f;
  EXPECT_GT(DupGridCompare(x, y, SimilarityColumn), 0);
}

// Five files in two groups are sorted by size across group boundaries. The Fatal tester aborts at
// the first inconsistent signal or answer the model gives, from Refill through Clear.
TEST(DupGridModelTest, TesterAndFreeSortKeepShades) {
  guitest::App();
  const TSharedFolder folder(u"/d/");
  std::vector<std::unique_ptr<TDImage>> files;
  std::vector<std::unique_ptr<TDGroup>> groups;
  // Files 0 and 1 (50, 10) go to group 0 and files 2 to 4 (40, 20, 30) to group 1. An ascending
  // size sort therefore interleaves the groups: 10 (group 0), then 20 (group 1), 30, 40, 50.
  const std::int64_t sizes[] = {50, 10, 40, 20, 30};
  for (int g = 0; g < 2; ++g) groups.push_back(std::make_unique<TDGroup>());
  for (int i = 0; i < 5; ++i) {
    files.push_back(std::make_unique<TDImage>(folder, false, u"f" + std::u16string(1, char16_t(u'a' + i)),
                                              sizes[i], 0, 0, 0));
    TDGroup& g = *groups[i < 2 ? 0 : 1];
    g.push_back(files.back().get());
    files.back()->Group = &g;
  }
  TDupGridModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.Refill(groups);
  ASSERT_EQ(model.rowCount(), 5);
  model.SortRows(FileSizeColumn, false);
  const std::int64_t ascending[] = {10, 20, 30, 40, 50};
  for (int r = 0; r < 5; ++r) EXPECT_EQ(model.File(r)->Size, ascending[r]);
  // Each row keeps the shade of its own group.
  EXPECT_EQ(model.index(0, 2).data(Qt::BackgroundRole).value<QColor>(), QColor(224, 224, 224));  // 10: group 0
  EXPECT_EQ(model.index(1, 2).data(Qt::BackgroundRole).value<QColor>(), QColor(204, 204, 221));  // 20: group 1
  // The sorted column is drawn darker.
  model.SortedColumn = FileSizeColumn;
  // Once SortedColumn names the size column, that cell is its group shade blended toward black by
  // BlendColors with 15.
  EXPECT_EQ(model.index(0, FileSizeColumn).data(Qt::BackgroundRole).value<QColor>(),
            BlendColors(Qt::black, QColor(224, 224, 224), 15));
  // Descending puts size 50 in row 0.
  model.SortRows(FileSizeColumn, true);
  EXPECT_EQ(model.File(0)->Size, 50);
  // RowsChanged and Clear also run under the tester, so their signals must keep the model
  // consistent too.
  model.RowsChanged();
  model.Clear();
}

// Refills the model, sorts it freely by column and counts the rows that are not where a stable
// sort with DupGridCompare puts them.
int RowsOutOfStableSortOrder(TDupGridModel& model, const std::vector<std::unique_ptr<TDGroup>>& groups,
                             int column, bool descending) {
  // The rows in Refill order are the reference. std::stable_sort keeps that order for rows
  // DupGridCompare calls equal, so any tie the model orders differently counts as a wrong row.
  model.Refill(groups);
  std::vector<TDImage*> expected;
  for (int r = 0; r < model.rowCount(); ++r) expected.push_back(model.File(r));
  std::stable_sort(expected.begin(), expected.end(), [&](const TDImage* a, const TDImage* b) {
    const int c = DupGridCompare(*a, *b, column);
    return descending ? c > 0 : c < 0;
  });
  model.SortRows(column, descending);
  int wrong = 0;
  // Pointers are compared, so two records that look alike but sit in swapped places still count as
  // wrong.
  for (int r = 0; r < model.rowCount(); ++r) wrong += model.File(r) != expected[r];
  return wrong;
}

// The free sort by a key per row (size, dates, group, check state) and by the comparison (the
// rest) gives the order of a stable sort by DupGridCompare, both ways.
TEST(DupGridModelTest, FreeSortMatchesAStableSortByTheColumnComparison) {
  guitest::App();
  // The folders and names differ only in case, accents or digit count ("img_2" against "IMG_10"),
  // so many pairs are ties or near ties.
  const TSharedFolder folders[] = {TSharedFolder(u"/d/x/"), TSharedFolder(u"/d/Y/"), TSharedFolder(u"/d/ä/")};
  const char16_t* const names[] = {u"b.txt", u"A.txt", u"a.txt", u"Ä.txt", u"img_2.jpg", u"IMG_10.jpg"};
  const std::uint64_t may3 = 133590000000000000ull;
  // 0, 7 and ~0ull test both ends of the 64-bit time range, next to times only a tick or a few
  // days apart.
  const std::uint64_t times[] = {0, may3, may3 + 21 * kDay, may3 + 1, may3 + 10000, ~0ull, 7, may3 - 14 * kDay};
  const std::int64_t sizes[] = {0, 1024, 3ll << 30, 1024, 5, 1ll << 40};
  std::vector<std::unique_ptr<TDImage>> files;
  std::vector<std::unique_ptr<TDGroup>> groups;
  // A fixed seed makes the random grid the same on every run, so a failure reproduces.
  std::mt19937 rng(7);
  for (int g = 0; g < 12; ++g) {
    groups.push_back(std::make_unique<TDGroup>());
    // Twelve groups draw from only five numbers, so at least two groups share one and GroupColumn
    // has ties.
    groups.back()->GroupNumber = static_cast<std::int32_t>(rng() % 5);
    // 2 + g % 3 gives groups of 2, 3 and 4 files, four of each, for 36 files.
    for (int m = 0; m < 2 + g % 3; ++m) {
      files.push_back(std::make_unique<TDImage>(folders[rng() % 3], false, names[rng() % 6], sizes[rng() % 6],
                                                times[rng() % 8], times[rng() % 8], times[rng() % 8]));
      files.back()->CheckState = static_cast<std::uint8_t>(rng() % 3);
      files.back()->Similarity = 0.9f + static_cast<float>(rng() % 10) / 100.0f;
      // Widths 0 to 300 against a height of 100 give few distinct pixel counts, including zero, so
      // ResolutionColumn has many ties.
      files.back()->SetPictureSize({100 * static_cast<std::uint32_t>(rng() % 4), 100});
      files.back()->Group = groups.back().get();
      groups.back()->push_back(files.back().get());
    }
  }
  TDupGridModel model;
  // Each column is tested both ways. The helper refills the reused model every time, so each sort
  // starts from the same row order.
  for (int column = 0; column < DupGridColumnCount; ++column)
    for (bool descending : {false, true})
      EXPECT_EQ(RowsOutOfStableSortOrder(model, groups, column, descending), 0)
          << "column " << column << (descending ? " descending" : "");
}

// Large grids sort their texts in two halves on two threads: same order as one stable sort,
// ties (a small set of names, many equal) in row order.
TEST(DupGridModelTest, FreeSortOfALargeGridByTextMatchesAStableSort) {
  guitest::App();
  // "/d/Y/" and "/d/y/" differ only in case.
  const TSharedFolder folders[] = {TSharedFolder(u"/d/x/"), TSharedFolder(u"/d/Y/"), TSharedFolder(u"/d/y/")};
  const char16_t* const names[] = {u"b.txt", u"A.txt", u"a.txt", u"Ä.txt", u"img_2.jpg", u"IMG_10.jpg", u"ä.txt"};
  std::vector<std::unique_ptr<TDImage>> files;
  std::vector<std::unique_ptr<TDGroup>> groups;
  std::mt19937 rng(11);
  // 35000 groups of two give 70000 rows. With 7 names and 3 folders most rows tie, so the result
  // only matches when ties keep their row order across the split.
  for (int g = 0; g < 35000; ++g) {
    groups.push_back(std::make_unique<TDGroup>());
    for (int m = 0; m < 2; ++m) {
      files.push_back(std::make_unique<TDImage>(folders[rng() % 3], false, names[rng() % 7], 1, 0, 0, 0));
      files.back()->Group = groups.back().get();
      groups.back()->push_back(files.back().get());
    }
  }
  TDupGridModel model;
  for (int column : {FileNameColumn, FolderColumn})
    for (bool descending : {false, true})
      EXPECT_EQ(RowsOutOfStableSortOrder(model, groups, column, descending), 0)
          << "column " << column << (descending ? " descending" : "");
}

// Answers every modal request the form raises and records each one, so tests can count questions
// and read their texts.
struct Answers {
  std::vector<ModalRequest> asked;
  std::map<QString, int> byKind;
  // Records the request, then answers with byKind's value for its kind. Without one, "confirm"
  // gets QMessageBox::Yes and every other kind gets QDialog::Accepted, so tests set only the
  // answers they care about.
  ModalAnswer Answer(const ModalRequest& r) {
    asked.push_back(r);
    ModalAnswer a;
    auto it = byKind.find(r.kind);
    a.result = it != byKind.end() ? it->second
                                  : (r.kind == "confirm" ? int(QMessageBox::Yes) : int(QDialog::Accepted));
    return a;
  }
  int Count(const QString& kind) const {
    return static_cast<int>(
        std::count_if(asked.begin(), asked.end(), [&](const ModalRequest& r) { return r.kind == kind; }));
  }
  // Walks from the newest request backwards, so it returns the text of the latest request of that
  // kind, or an empty string if there is none.
  QString LastText(const QString& kind) const {
    for (auto it = asked.rbegin(); it != asked.rend(); ++it)
      if (it->kind == kind) return it->text;
    return {};
  }
};

class MainGridTest : public ::testing::Test {
protected:
  // The answerer forwards each request to answers. answers is declared before answerer_, so it is
  // constructed first.
  MainGridTest() : answerer_([this](const ModalRequest& r) { return answers.Answer(r); }) {
    guitest::App();
    // Deleting these folders under the test home drops files and settings saved by an earlier
    // test, such as column widths, so each test starts from defaults.
    fs::remove_all(testkit::TestHome() / "Documents");
    fs::remove_all(testkit::TestHome() / ".config/veltrosa");
    guitest::OpenMainForm(form);
    Settings->ShowProtectSysFilesMsg = false;
    Settings->AutoCheckType = 0;
    Settings->PreserveGroupOrder = true;
    // With the binary-equal method, files group by identical content, which is what ScanGroups
    // relies on.
    form->ScanPanel()->CompareMethod()->setCurrentIndex(fmBinaryEqual);
  }
  // The form is destroyed first, while the answerer and the temporary folder still exist.
  ~MainGridTest() override { form.reset(); }

  // Groups of 2, 3 and 1+1 files (rows 0-1, 2-4, 5-6) in the walker's order.
  void ScanGroups() {
    // Three contents: 5000 'x' twice, 9000 'y' three times (including b/c), and 7000 'z' twice.
    dir.write("a/one.txt", std::string(5000, 'x'));
    dir.write("b/one.txt", std::string(5000, 'x'));
    dir.write("a/two.bin", std::string(9000, 'y'));
    dir.write("b/two.bin", std::string(9000, 'y'));
    dir.write("b/c/two.bin", std::string(9000, 'y'));
    dir.write("a/three.dat", std::string(7000, 'z'));
    dir.write("b/three.dat", std::string(7000, 'z'));
    form->AddFolderToList(QString::fromStdString(dir.path().string()));
    QSignalSpy ended(form.get(), &TMainForm::ScanEnded);
    form->ActionStartScanExecute();
    // The count check covers a scan that ended before the wait began; otherwise the test waits up
    // to 30 seconds.
    ASSERT_TRUE(ended.count() > 0 || ended.wait(30000));
    ASSERT_EQ(form->GridView()->Model()->rowCount(), 7);
  }

  TDupGridModel* Model() const { return form->GridView()->Model(); }
  // The current index is set only at the first row, before more rows are added. In a table view,
  // setting the current index can replace the selection. Each row is then selected across all its
  // columns.
  void Select(std::initializer_list<int> rows) {
    form->GridView()->clearSelection();
    bool first = true;
    for (int r : rows) {
      if (first) form->GridView()->setCurrentIndex(Model()->index(r, FileNameColumn));
      first = false;
      form->GridView()->selectionModel()->select(Model()->index(r, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  int GroupSize(int row) const { return static_cast<int>(Model()->File(row)->Group->size()); }
  // First rows of the groups, in row order.
  std::vector<int> Starts() const {
    std::vector<int> starts;
    for (int r = 0; r < Model()->rowCount(); ++r)
      if (r == 0 || Model()->File(r)->Group != Model()->File(r - 1)->Group) starts.push_back(r);
    return starts;
  }

  Answers answers;
  ScopedModalAnswerer answerer_;
  testkit::TempDir dir;
  std::unique_ptr<TMainForm> form;
};

TEST_F(MainGridTest, GroupKeysMoveToTheFirstRowOfTheNextAndPreviousGroup) {
  ScanGroups();
  const std::vector<int> g = Starts();
  ASSERT_EQ(g.size(), 3u);
  const int last = 6;
  // Right and F go to the first row of the next group. Left and B go to the first row of the
  // previous group, even from inside a group: Left on the last row, which is in the third group,
  // lands on g[1], not g[2]. At the ends the row stays: Right on the last row, Left on row 0.
  struct Case {
    int from;
    int key;
    int to;
  } cases[] = {
      {g[0], Qt::Key_Right, g[1]},     {g[1] - 1, Qt::Key_F, g[1]},   {g[1], Qt::Key_Right, g[2]},
      {g[2] - 1, Qt::Key_Right, g[2]}, {g[2], Qt::Key_Right, g[2] == last ? last : last},
      {last, Qt::Key_Right, last},     {last, Qt::Key_Left, g[1]},    {g[1] + 1, Qt::Key_B, g[0]},
      {g[1], Qt::Key_Left, g[0]},      {g[0], Qt::Key_Left, g[0]},
  };
  for (const Case& c : cases) {
    Select({c.from});
    QTest::keyClick(form->GridView(), static_cast<Qt::Key>(c.key));
    EXPECT_EQ(form->GridView()->currentIndex().row(), c.to) << "from " << c.from << " key " << c.key;
  }
}

TEST_F(MainGridTest, SpaceTogglesAndUUnchecksTheGroupButNotInATextField) {
  ScanGroups();
  const std::vector<int> g = Starts();
  const int a = g[1], b = g[1] + 1;  // two rows of the middle group
  // The window must be active so that key clicks reach the focused grid and its shortcuts.
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  form->GridView()->setFocus();
  Select({a});
  // Space toggles the check of the selected row: a becomes checked and the totals show one file.
  QTest::keyClick(form->GridView(), Qt::Key_Space);
  EXPECT_EQ(Model()->File(a)->CheckState, csUserChecked);
  EXPECT_TRUE(guitest::CheckTotals(*form)->text().contains("1 files checked"));
  Select({b});
  QTest::keyClick(form->GridView(), Qt::Key_Space);
  Select({a});
  QTest::keyClick(form->GridView(), Qt::Key_Space);
  EXPECT_EQ(Model()->File(a)->CheckState, csUnchecked);
  // Space toggles a back to checked. Now a and b of the middle group are checked, and g[0] of the
  // first group follows. U below must clear only the middle group.
  QTest::keyClick(form->GridView(), Qt::Key_Space);
  Select({g[0]});
  QTest::keyClick(form->GridView(), Qt::Key_Space);  // another group: U leaves it
  Select({a});

  // Typing "/usr" into the destination box leaves the group alone.
  form->ActionPanel()->MoveToFolder()->setFocus();
  // The typed characters go to the line edit. Neither the U key nor the Space handling reacts, so
  // the checks stay as they were.
  QTest::keyClicks(form->ActionPanel()->MoveToFolder(), "/usr");
  EXPECT_EQ(form->ActionPanel()->MoveToFolder()->text(), "/usr");
  EXPECT_EQ(Model()->File(a)->CheckState, csUserChecked);
  EXPECT_EQ(Model()->File(b)->CheckState, csUserChecked);

  form->GridView()->setFocus();
  QTest::keyClick(form->GridView(), Qt::Key_U);
  // U unchecks every row of the current row's group, from g[1] up to g[2] - 1, and nothing else.
  for (int r = g[1]; r < g[2]; ++r) EXPECT_EQ(Model()->File(r)->CheckState, csUnchecked) << r;
  EXPECT_EQ(Model()->File(g[0])->CheckState, csUserChecked);
}

TEST_F(MainGridTest, CheckCommandsAndTheirQuestions) {
  ScanGroups();
  // Rows 0 and 2 start unchecked, so checking them raises no question.
  Select({0, 2});
  form->GridView()->Command("CheckSelectedMenu")->trigger();
  EXPECT_EQ(Model()->File(0)->CheckState, csUserChecked);
  EXPECT_EQ(Model()->File(2)->CheckState, csUserChecked);
  EXPECT_EQ(answers.Count("confirm"), 0);

  // Uncheck Selected asks because a selected file is user-checked; No changes nothing.
  answers.byKind["confirm"] = QMessageBox::No;
  form->GridView()->Command("UncheckSelectedMenu")->trigger();
  EXPECT_EQ(answers.Count("confirm"), 1);
  EXPECT_EQ(Model()->File(0)->CheckState, csUserChecked);
  answers.byKind["confirm"] = QMessageBox::Yes;
  form->GridView()->Command("UncheckSelectedMenu")->trigger();
  EXPECT_EQ(Model()->File(0)->CheckState, csUnchecked);

  // Invert on unchecked rows does not ask.
  Select({5, 6});
  // The earlier count is kept so that only questions raised by Invert are compared.
  const int asked = answers.Count("confirm");
  form->GridView()->Command("MenuInvertSelected")->trigger();
  EXPECT_EQ(answers.Count("confirm"), asked);
  EXPECT_EQ(Model()->File(5)->CheckState, csUserChecked);

  // "Uncheck All" asks since some file anywhere is user-checked.
  answers.byKind["confirm"] = QMessageBox::No;
  // The clear button runs Uncheck All.
  form->ActionPanel()->ClearButton()->click();
  EXPECT_EQ(Model()->File(5)->CheckState, csUserChecked);
  answers.byKind["confirm"] = QMessageBox::Yes;
  form->ActionPanel()->ClearButton()->click();
  for (int r = 0; r < 7; ++r) EXPECT_EQ(Model()->File(r)->CheckState, csUnchecked);

  // This folder: only files directly in b/; with subfolders b/c/ too.
  int bRow = -1;
  for (int r = 0; r < 7; ++r)
    if (Model()->File(r)->Folder.str() == u"" + QString::fromStdString((dir.path() / "b/").string()).toStdU16String())
      bRow = r;
  ASSERT_GE(bRow, 0);
  Select({bRow});
  form->GridView()->Command("CheckAllInCurrentFolder")->trigger();
  int checked = 0;
  for (int r = 0; r < 7; ++r) checked += Model()->File(r)->CheckState == csUserChecked;
  // Every row was unchecked before, so the count is exactly the three files directly in b/.
  EXPECT_EQ(checked, 3);
  form->GridView()->Command("CheckAllInCurrentFolderAndSubfolders")->trigger();
  checked = 0;
  for (int r = 0; r < 7; ++r) checked += Model()->File(r)->CheckState == csUserChecked;
  // b/c/two.bin joins them, giving four.
  EXPECT_EQ(checked, 4);
}

TEST_F(MainGridTest, RemoveCommandsAskAndKeepTheCurrentRowIndex) {
  ScanGroups();
  // With RemoveSingleFileGroups, a partner left alone in its group is removed with the row.
  Settings->RemoveSingleFileGroups = true;
  // A row of a two-file group: its partner becomes a single file and goes too.
  int two = -1;
  // Searching upward from the last row picks the lowest two-file group in the grid.
  for (int r = 6; r >= 0 && two < 0; --r)
    if (GroupSize(r) == 2) two = r;
  ASSERT_GE(two, 0);
  Select({two});
  answers.byKind["confirm"] = QMessageBox::No;
  form->GridView()->RemoveSelectedFromList();
  EXPECT_EQ(Model()->rowCount(), 7);
  answers.byKind["confirm"] = QMessageBox::Yes;
  form->GridView()->RemoveSelectedFromList();
  // With Yes, the row and its partner leave: 7 - 2 = 5 rows.
  EXPECT_EQ(Model()->rowCount(), 5);
  // The current row keeps its index, capped at the new last row, 4, when the removed rows were at
  // the bottom.
  EXPECT_EQ(form->GridView()->currentIndex().row(), std::min(two, 4));
  // After the removal the title ends in '*' and the form is enabled again.
  EXPECT_TRUE(form->windowTitle().endsWith("*"));
  EXPECT_TRUE(form->isEnabled());

  // Removing the group of the last row: the current row becomes the new last row.
  Select({4});
  const int removed = GroupSize(4);
  answers.byKind["confirm"] = QMessageBox::No;
  form->GridView()->RemoveSelectedGroups();
  EXPECT_EQ(Model()->rowCount(), 5);
  answers.byKind["confirm"] = QMessageBox::Yes;
  form->GridView()->RemoveSelectedGroups();
  // Before this step GroupList held two groups. Removing the last row's group leaves 5 - removed
  // rows, one group, and the current row on the new last row.
  EXPECT_EQ(Model()->rowCount(), 5 - removed);
  EXPECT_EQ(form->Result().GroupList.size(), 1u);
  EXPECT_EQ(form->GridView()->currentIndex().row(), 5 - removed - 1);
}

TEST_F(MainGridTest, DeleteFromDiskKeepsTheRowOfAFileThatCouldNotBeTrashed) {
  ScanGroups();
  const fs::path gone = dir.path() / "b/c/two.bin";
  const fs::path trashed = dir.path() / "b/two.bin";
  int goneRow = -1, trashedRow = -1;
  for (int r = 0; r < 7; ++r) {
    const std::string path = QString::fromStdU16String(Model()->File(r)->GetFullName()).toStdString();
    if (path == gone.string()) goneRow = r;
    if (path == trashed.string()) trashedRow = r;
  }
  ASSERT_GE(goneRow, 0);
  ASSERT_GE(trashedRow, 0);
  // gone is already deleted on disk, while trashed still exists and can go to the trash.
  fs::remove(gone);  // nothing left to trash: the row must stay

  Select({goneRow, trashedRow});
  answers.byKind["confirm"] = QMessageBox::No;
  // With No, nothing is moved and every row stays.
  form->GridView()->MoveSelectedToTrash();
  EXPECT_TRUE(fs::exists(trashed));
  EXPECT_EQ(Model()->rowCount(), 7);

  answers.byKind["confirm"] = QMessageBox::Yes;
  form->GridView()->MoveSelectedToTrash();
  EXPECT_FALSE(fs::exists(trashed));
  // Only trashed's row leaves (7 - 1 = 6). gone's row stays, and one error request names its path.
  EXPECT_EQ(Model()->rowCount(), 6);
  bool stillListed = false;
  for (int r = 0; r < Model()->rowCount(); ++r)
    stillListed |= QString::fromStdU16String(Model()->File(r)->GetFullName()).toStdString() == gone.string();
  EXPECT_TRUE(stillListed);
  EXPECT_EQ(answers.Count("error"), 1);
  EXPECT_TRUE(answers.LastText("error").contains(QString::fromStdString(gone.string())));
}

TEST_F(MainGridTest, MenuItemsFollowTheCurrentRowAndRenameNeedsOneRow) {
  ScanGroups();
  // With no current row, the rename command is disabled.
  form->GridView()->setCurrentIndex(QModelIndex());
  form->GridView()->UpdateCommands();
  EXPECT_FALSE(form->GridView()->Command("RenameFileMenu")->isEnabled());
  Select({0, 1});
  form->GridView()->UpdateCommands();
  // With a current row the command is enabled even though two rows are selected, but
  // RenameCurrentFile raises nothing for two rows.
  EXPECT_TRUE(form->GridView()->Command("RenameFileMenu")->isEnabled());
  const int before = static_cast<int>(answers.asked.size());
  form->GridView()->RenameCurrentFile();  // two rows: nothing happens
  EXPECT_EQ(static_cast<int>(answers.asked.size()), before);
  Select({0});
  // With one row, the rename dialog is requested exactly once; here it is answered Rejected.
  answers.byKind["RenameFileForm"] = QDialog::Rejected;
  form->GridView()->RenameCurrentFile();
  EXPECT_EQ(static_cast<int>(answers.asked.size()), before + 1);
}

// Rows the user checked are drawn bold (not in the Accessed column): the default widths of the
// date columns hold such a date in the grid's font without eliding it.
TEST_F(MainGridTest, DefaultDateWidthsHoldABoldDate) {
  // No scan is run, so the widths checked are the defaults.
  const QTableView* grid = form->GridView();
  // The horizontal focus-frame margin plus one, on each side, counts as the cell's padding in
  // these width checks.
  const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
  // Every field of this date has two digits, the most a month, day or time field can have.
  TSystemTime late{};
  late.Year = 2026;
  late.Month = 12;
  late.Day = 28;
  late.Hour = 23;
  late.Minute = 58;
  late.Second = 58;
  const QString date = QString::fromStdU16String(SystemTimeToText(late));
  QFont bold = grid->font();
  bold.setBold(true);
  const int boldWidth = QFontMetrics(bold).horizontalAdvance(date) + 2 * margin;
  const int plainWidth = grid->fontMetrics().horizontalAdvance(date) + 2 * margin;
  EXPECT_GE(grid->columnWidth(CreatedColumn), boldWidth);
  EXPECT_GE(grid->columnWidth(ModifiedColumn), boldWidth);
  // The Accessed column is never bold, so it only needs the plain width.
  EXPECT_GE(grid->columnWidth(AccessedColumn), plainWidth);
  // Not needlessly wide: a little air beside the text.
  EXPECT_LE(grid->columnWidth(CreatedColumn), boldWidth + 16);
  EXPECT_LE(grid->columnWidth(AccessedColumn), plainWidth + 16);
  // The size and group columns hold their widest bold texts too.
  EXPECT_GE(grid->columnWidth(FileSizeColumn), QFontMetrics(bold).horizontalAdvance(QStringLiteral("1023 bytes")) + 2 * margin);
  EXPECT_GE(grid->columnWidth(GroupColumn), QFontMetrics(bold).horizontalAdvance(QStringLiteral("000000")) + 2 * margin);
}

// Drags the right edge of a header section by dx, as a user does with the mouse.
void DragColumnEdge(QTableView* grid, int column, int dx) {
  QHeaderView* header = grid->horizontalHeader();
  QWidget* area = header->viewport();
  // The press point lies one pixel inside the section's right edge, where the header starts a
  // resize of that column.
  const int x = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
  const QPointF from(x, header->height() / 2), to(x + dx, header->height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, from, area->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // sendEvent delivers each event synchronously, so the width has changed by the time the function
  // returns. The move carries LeftButton as held, and the release lets it go.
  QApplication::sendEvent(area, &press);
  QMouseEvent move(QEvent::MouseMove, to, area->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(area, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, to, area->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(area, &release);
}

TEST_F(MainGridTest, TheFolderColumnTakesTheFreeWidthAndResizedColumnsKeepTheirs) {
  ScanGroups();
  QTableView* grid = form->GridView();
  const QHeaderView* header = grid->horizontalHeader();
  // The columns fill when they add up exactly to the visible width, with no gap and no horizontal
  // scrolling.
  const auto fills = [grid, header] { return header->length() == grid->viewport()->width(); };
  // qWait(0) and processEvents let the resize, and the column layout it triggers, run before the
  // checks.
  const auto resizeTo = [this](int width) {
    form->resize(width, 700);
    QTest::qWait(0);
    QApplication::processEvents();
  };
  // The window is resized before it is shown, so the first layout happens at 2200.
  resizeTo(2200);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  ASSERT_TRUE(QTest::qWaitFor(fills, 5000));
  const int wide = grid->columnWidth(FolderColumn);

  // Narrower window: the folder column gives the width back, the others keep theirs.
  const int size = grid->columnWidth(FileSizeColumn), name = grid->columnWidth(FileNameColumn);
  resizeTo(1900);
  ASSERT_TRUE(QTest::qWaitFor(fills, 5000));
  EXPECT_LT(grid->columnWidth(FolderColumn), wide);
  EXPECT_EQ(grid->columnWidth(FileSizeColumn), size);
  EXPECT_EQ(grid->columnWidth(FileNameColumn), name);

  // A column the user widens keeps its width; the folder column makes room for it.
  DragColumnEdge(grid, FileSizeColumn, 40);
  // The folder column gives up the 40 pixels, so the columns still fill the view.
  EXPECT_EQ(grid->columnWidth(FileSizeColumn), size + 40);
  EXPECT_TRUE(fills());
  resizeTo(2100);
  ASSERT_TRUE(QTest::qWaitFor(fills, 5000));
  EXPECT_EQ(grid->columnWidth(FileSizeColumn), size + 40);

  // Too narrow for all: the folder column keeps a readable width and the grid scrolls.
  DragColumnEdge(grid, FileNameColumn, 1500);
  // Widening the name column by 1500 leaves the folder column at MinimumWidth, and the header
  // grows longer than the viewport.
  EXPECT_EQ(grid->columnWidth(FolderColumn), TDupGridColumns::MinimumWidth);
  EXPECT_GT(header->length(), grid->viewport()->width());
  DragColumnEdge(grid, FileNameColumn, -1500);
  // Dragging back restores the name column's width, and the columns fill again.
  EXPECT_EQ(grid->columnWidth(FileNameColumn), name);
  EXPECT_TRUE(fills());

  // The long folder shows in full as the cell's tooltip.
  const QModelIndex cell = Model()->index(0, FolderColumn);
  EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), QString::fromStdU16String(Model()->File(0)->Folder.str()));

  // Once the user sets the folder column's width it stays, here and in the next window.
  resizeTo(2100);
  ASSERT_TRUE(QTest::qWaitFor(fills, 5000));
  // After the user sizes the folder column, filling stops and a wider window leaves its width
  // alone.
  DragColumnEdge(grid, FolderColumn, -80);
  const int chosen = grid->columnWidth(FolderColumn);
  resizeTo(2400);
  EXPECT_EQ(grid->columnWidth(FolderColumn), chosen);
  EXPECT_FALSE(form->GridView()->findChild<TDupGridColumns*>()->Filling());
  // Destroying and reopening the form shows that both chosen widths come back in a new window. The
  // constructor cleared the config folder only at the start.
  form.reset();
  guitest::OpenMainForm(form);
  EXPECT_FALSE(form->GridView()->findChild<TDupGridColumns*>()->Filling());
  EXPECT_EQ(form->GridView()->columnWidth(FolderColumn), chosen);
  EXPECT_EQ(form->GridView()->columnWidth(FileSizeColumn), size + 40);
}

TEST_F(MainGridTest, SortingKeepsGroupsTogetherOrSortsFreely) {
  ScanGroups();
  Select({0});
  // The current file is recorded to check that the current row follows it through the sort.
  const TDImage* current = Model()->File(0);
  // Preserving: the biggest group first when sorting by size descending; groups stay together.
  form->GridView()->SortByColumn(FileSizeColumn);
  // A second sort by the same column gives descending order, as the 9000-byte group heading the
  // grid shows.
  form->GridView()->SortByColumn(FileSizeColumn);
  EXPECT_EQ(Model()->File(0)->Size, 9000);
  EXPECT_EQ(Model()->File(form->GridView()->currentIndex().row()), current);
  // Inside a group the sizes are equal because the contents are identical. At each group boundary
  // the size must fall: 9000, 7000, 5000.
  for (int r = 1; r < 7; ++r) {
    if (Model()->File(r)->Group != Model()->File(r - 1)->Group) {
      EXPECT_LT(Model()->File(r)->Size, Model()->File(r - 1)->Size);
    }
  }
  // With group order off, the folder sort is free, so each adjacent pair is checked with
  // DupGridCompare.
  Settings->PreserveGroupOrder = false;
  form->GridView()->SortByColumn(FolderColumn);
  for (int r = 1; r < 7; ++r)
    EXPECT_LE(DupGridCompare(*Model()->File(r - 1), *Model()->File(r), FolderColumn), 0);
}

}  // namespace

namespace {

TEST_F(MainGridTest, QuickCheckHostActsOnTheGrid) {
  ScanGroups();
  TQuickCheckCriteria criteria;
  // Only the three two.bin files match *.bin.
  criteria.Extensions = {u"*.bin"};
  EXPECT_EQ(form->GridView()->QuickCheckHost()->QuickSelect(criteria), 3);
  EXPECT_EQ(form->GridView()->selectionModel()->selectedRows().size(), 3);
  const TQuickCheckCount count = form->GridView()->QuickCheckHost()->QuickSetState(criteria, csUserChecked);
  EXPECT_EQ(count.Matched, 3);
  // None of the three was checked before, so all three changed.
  EXPECT_EQ(count.Changed, 3);
  EXPECT_TRUE(guitest::CheckTotals(*form)->text().contains("3 files checked"));
  EXPECT_TRUE(form->windowTitle().endsWith("*"));
  form->GridView()->QuickCheckHost()->QuickCheckAllExceptFirst();
  // All-except-first takes the total from 3 to 4 checked files.
  EXPECT_TRUE(guitest::CheckTotals(*form)->text().contains("4 files checked"));
  answers.byKind["confirm"] = QMessageBox::Yes;
  form->GridView()->QuickCheckHost()->QuickUncheckAll(form.get());
  // The leading space keeps a text such as "10 files checked" from matching.
  EXPECT_TRUE(guitest::CheckTotals(*form)->text().contains(" 0 files checked"));
}

TEST_F(MainGridTest, SizeRulesAreRefusedInTheBinaryMethodAndTheExcludeButtonTellsItsState) {
  // acShorterNames is set first, so the combo has a valid choice to fall back to.
  form->ActionPanel()->AutoCheckCombo()->setCurrentIndex(acShorterNames);
  // Smaller sizes is refused in binary-equal mode: the combo returns to acShorterNames, the
  // setting is unchanged and an error request gives the reason.
  form->ActionPanel()->AutoCheckCombo()->setCurrentIndex(acSmallerSizes);
  EXPECT_EQ(form->ActionPanel()->AutoCheckCombo()->currentIndex(), acShorterNames);
  EXPECT_EQ(Settings->AutoCheckType, acShorterNames);
  EXPECT_EQ(answers.LastText("error"), "The selected auto-check action is not applicable in equal files scan mode.");
  form->ActionPanel()->AutoCheckCombo()->setCurrentIndex(acOlderDates);
  // isVisibleTo is used because the form is never shown in this test.
  EXPECT_TRUE(form->ActionPanel()->DateType()->isVisibleTo(form.get()));

  EXPECT_EQ(form->ActionPanel()->AutoAdvancedButton()->text(), "Exclude is OFF");
  // The setting is changed before the click, and after the dialog the button shows ON and is
  // checked.
  Settings->DoNotMarkOlderFiles = true;
  form->ActionPanel()->AutoAdvancedButton()->click();  // the dialog, answered at once
  EXPECT_EQ(answers.Count("ExcludeForm"), 1);
  EXPECT_EQ(form->ActionPanel()->AutoAdvancedButton()->text(), "Exclude is ON");
  EXPECT_TRUE(form->ActionPanel()->AutoAdvancedButton()->isChecked());
}

}  // namespace

namespace {

TEST_F(MainGridTest, EnterOpensThePreviewWindowOnTheCurrentRowAndTheNavigatorWalksTheGrid) {
  ScanGroups();
  Select({3});
  // Return on row 3 requests the preview form once. The grid's navigator then reports 7 rows and
  // row 3 as selected.
  QTest::keyClick(form->GridView(), Qt::Key_Return);
  ASSERT_EQ(answers.Count("PreviewForm"), 1);
  TPreviewNavigator* nav = form->GridView()->Navigator();
  EXPECT_EQ(nav->RowCount(), 7);
  EXPECT_EQ(nav->SelectedRow(), 3);
  // SelectRow moves the grid's current row, and RowRecord returns the same record the model holds.
  nav->SelectRow(5);
  EXPECT_EQ(form->GridView()->currentIndex().row(), 5);
  EXPECT_EQ(nav->RowRecord(5), Model()->File(5));
  Model()->File(5)->CheckState = csUserChecked;
  // The record's check state is changed directly, and RowCheckStateChanged then makes the totals
  // count it.
  nav->RowCheckStateChanged(5);
  EXPECT_TRUE(guitest::CheckTotals(*form)->text().contains("1 files checked"));
}

}  // namespace
