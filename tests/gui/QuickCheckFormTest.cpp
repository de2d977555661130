/*
 * Tests the quick-check dialog, which is built over a TSettings and a host that carries out its
 * commands. FakeHost stands in for the window: it logs each command as a label in calls, keeps the
 * last criteria it was given, and returns a match count the test can set. The tests check several
 * things: the controls show the stored settings; each control writes its setting back as soon as
 * it changes; closing saves the lists and words to the store; extensions are normalised or
 * refused; commands without a criterion are refused with an error; and the folder list adds each
 * folder once.
 */
#include "checking/forms/QuickCheckForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "GuiTestKit.h"
#include "settings/SettingsUnit.h"
#include "checking/forms/CriteriaLines.h"
#include "engine/DImage.h"
#include "platform/FileTime.h"
#include "testkit/TempHome.h"

using namespace guitest;

namespace {

// Labels its calls "state N" with the state byte, so check and uncheck appear as "state 2" and
// "state 0" below. Both count fields return matches, and setting matches to 0 makes the dialog
// report that nothing matched.
struct FakeHost : TQuickCheckHost {
  QStringList calls;
  QWidget* uncheckOwner = nullptr;
  TQuickCheckCriteria last;
  std::int64_t matches = 3;
  void QuickCheckAll() override { calls << "all"; }
  void QuickCheckAllExceptFirst() override { calls << "except-first"; }
  void QuickUncheckAll(QWidget* owner) override {
    calls << "uncheck-all";
    uncheckOwner = owner;
  }
  TQuickCheckCount QuickSetState(const TQuickCheckCriteria& c, std::uint8_t state) override {
    calls << QStringLiteral("state %1").arg(state);
    last = c;
    return {matches, matches};
  }
  std::int64_t QuickSelect(const TQuickCheckCriteria& c) override {
    calls << "select";
    last = c;
    return matches;
  }
};

// Members are initialised in declaration order, so FreshSettingsStore runs before TSettings is
// built. App() in the constructor body runs only after all members exist.
class QuickCheckFormTest : public ::testing::Test {
protected:
  QuickCheckFormTest() { App(); }
  bool fresh = FreshSettingsStore();
  TSettings settings;
  FakeHost host;
  RecordingAnswerer answers;
};

// Size unit 2 shows as "MBytes", date kind 1 shows as "Modified before:", and the untouched newer
// kind shows as "Created after:". The stored extension string splits into two items.
TEST_F(QuickCheckFormTest, OpensWithTheStoredCriteria) {
  settings.QuickCheckFolders = {u"/data/photos/"};
  settings.SetQuickCheckExt(u"*.jpg|*.png");
  settings.QuickCheckBiggerFiles = true;
  settings.QuickCheckBiggerFileSize = 12;
  settings.QuickCheckBiggerFileSizeType = 2;
  settings.QuickCheckOlderFiles = true;
  settings.QuickCheckOlderFilesDate = EncodeDate(2020, 5, 17) + 0.5;
  settings.QuickDateOlderType = 1;
  settings.QuickCheckFileNamesBool = true;
  settings.SetQuickCheckFileNameWords(u"copy|DSC*");
  settings.QuickMatchFullPath = true;
  TQuickCheckForm form(settings, host);

  ASSERT_EQ(form.Lines->FoldersListBox->count(), 1);
  EXPECT_EQ(form.Lines->FoldersListBox->item(0)->text(), "/data/photos/");
  ASSERT_EQ(form.Lines->ExtCheckListBox->count(), 2);
  EXPECT_EQ(form.Lines->ExtCheckListBox->item(1)->checkState(), Qt::Checked);
  EXPECT_FALSE(form.Lines->SmallerCheck->isChecked());
  EXPECT_FALSE(form.Lines->SmallerFileSize->isEnabled());
  EXPECT_TRUE(form.Lines->BiggerFileSize->isEnabled());
  EXPECT_EQ(form.Lines->BiggerFileSize->value(), 12);
  EXPECT_EQ(form.Lines->BiggerFileSizeType->currentText(), "MBytes");
  EXPECT_EQ(form.Lines->OlderCheck->text(), "Modified before:");
  EXPECT_EQ(form.Lines->NewerCheck->text(), "Created after:");
  // Adding 0.5 day to the encoded date gives noon on that day, which is why the expected time is
  // 12:00.
  EXPECT_EQ(form.Lines->OlderFilesDateTime->dateTime(), QDateTime(QDate(2020, 5, 17), QTime(12, 0)));
  EXPECT_EQ(form.Lines->FileWordsEdit->text(), "copy|DSC*");
  EXPECT_TRUE(form.Lines->FullPathCheck->isChecked());
  EXPECT_TRUE(form.Lines->FullPathCheck->isEnabled());

  // The criteria are read back from the controls and match the stored values, including the exact
  // fractional date.
  const TQuickCheckCriteria c = form.Criteria();
  EXPECT_EQ(c.Extensions.size(), 2u);
  EXPECT_EQ(c.BiggerSize, 12);
  EXPECT_EQ(c.BiggerUnit, 2);
  EXPECT_EQ(c.OlderDateKind, 1);
  EXPECT_DOUBLE_EQ(c.OlderDate, EncodeDate(2020, 5, 17) + 0.5);
  EXPECT_EQ(c.FileWords.size(), 2u);
}

// No close is needed: each change writes its setting immediately. 2147483647, the largest int, is
// stored unchanged. Newer kind index 2 relabels the check box "Accessed after:".
TEST_F(QuickCheckFormTest, LinesWriteTheirSettingsAtOnce) {
  TQuickCheckForm form(settings, host);
  form.Lines->SmallerCheck->setChecked(true);
  EXPECT_TRUE(settings.QuickCheckSmallerFiles);
  EXPECT_TRUE(form.Lines->SmallerFileSize->isEnabled());
  form.Lines->SmallerFileSize->setValue(2147483647);
  EXPECT_EQ(settings.QuickCheckSmallerFileSize, 2147483647);
  form.Lines->SmallerFileSizeType->setCurrentIndex(1);
  EXPECT_EQ(settings.QuickCheckSmallerFileSizeType, 1);
  form.Lines->NewerKind->setCurrentIndex(2);
  EXPECT_EQ(settings.QuickDateNewerType, 2);
  EXPECT_EQ(form.Lines->NewerCheck->text(), "Accessed after:");
  form.Lines->NewerFilesDateTime->setDateTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
  EXPECT_DOUBLE_EQ(settings.QuickCheckNewerFilesDate,
                   QDateTimeToDateTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6))));
  // Unchecking the names box disables both the word edit and the full-path box.
  form.Lines->NamesCheck->setChecked(false);
  EXPECT_FALSE(form.Lines->FileWordsEdit->isEnabled());
  EXPECT_FALSE(form.Lines->FullPathCheck->isEnabled());
}

// jpg, png and gif are added in that order. Unchecking item 1 (png) drops it from both the saved
// string and the list, leaving "*.jpg|*.gif". The words are saved with their surrounding spaces
// trimmed.
TEST_F(QuickCheckFormTest, ClosingStoresListsAndWordsAndSavesThem) {
  TQuickCheckForm form(settings, host);
  for (const char* text : {"jpg", "png", "gif"}) {
    form.Lines->ExtEdit->setText(text);
    form.Lines->AddButton->click();
  }
  form.Lines->ExtCheckListBox->item(1)->setCheckState(Qt::Unchecked);
  form.Lines->FileWordsEdit->setText("  holiday|img_*  ");
  form.Lines->FullPathCheck->setChecked(true);
  testkit::TempDir dir;  // the settings keep only folders that exist
  const QString folder = QString::fromStdString(dir.path().string());
  AddFolderItem(form.Lines->FoldersListBox, folder);
  form.CloseButton->click();

  EXPECT_EQ(settings.QuickCheckExt, u"*.jpg|*.gif");
  EXPECT_EQ(settings.QuickCheckExtList.size(), 2u);
  EXPECT_EQ(settings.QuickCheckFileNameWords, u"holiday|img_*");
  EXPECT_TRUE(settings.QuickMatchFullPath);
  ASSERT_EQ(settings.QuickCheckFolders.size(), 1u);
  // A trailing slash is added to the folder when it is stored.
  EXPECT_EQ(settings.QuickCheckFolders[0], U16(folder + "/"));

  TSettings reloaded;  // what the store holds now
  EXPECT_EQ(reloaded.QuickCheckExt, u"*.jpg|*.gif");
  EXPECT_EQ(reloaded.QuickCheckFileNameWords, u"holiday|img_*");
  EXPECT_EQ(reloaded.QuickCheckFolders, settings.QuickCheckFolders);
}

// Bare, dotted and starred forms all become "*.ext", and surrounding spaces are trimmed. "*jpg",
// ".", "" and "*.JPG" are refused; "*.JPG" is typed when "*.jpg" is already in the list.
TEST_F(QuickCheckFormTest, ExtensionAddRules) {
  TQuickCheckForm form(settings, host);
  const struct {
    const char* typed;
    const char* added;  // nullptr: refused
  } cases[] = {
      {"jpg", "*.jpg"}, {".png", "*.png"}, {"*.gif", "*.gif"}, {"  bmp  ", "*.bmp"},
      {"*jpg", nullptr}, {"*.JPG", nullptr}, {".", nullptr}, {"", nullptr},
  };
  for (const auto& c : cases) {
    const int before = form.Lines->ExtCheckListBox->count();
    form.Lines->ExtEdit->setText(c.typed);
    QTest::keyClick(form.Lines->ExtEdit, Qt::Key_Return);  // Enter in the edit adds, as "Add"
    if (c.added) {
      ASSERT_EQ(form.Lines->ExtCheckListBox->count(), before + 1) << c.typed;
      EXPECT_EQ(form.Lines->ExtCheckListBox->item(before)->text(), c.added);
      EXPECT_EQ(form.Lines->ExtCheckListBox->item(before)->checkState(), Qt::Checked);
    } else {
      EXPECT_EQ(form.Lines->ExtCheckListBox->count(), before) << c.typed;
    }
    EXPECT_EQ(form.Lines->ExtEdit->text(), c.typed);  // the edit keeps its text
  }
  // Row 0 holds "*.jpg", so after Delete the next added item, "*.png", moves up to row 0.
  form.Lines->ExtCheckListBox->setCurrentRow(0);
  QTest::keyClick(form.Lines->ExtCheckListBox, Qt::Key_Delete);
  EXPECT_EQ(form.Lines->ExtCheckListBox->item(0)->text(), "*.png");
}

// Without a criterion, Check and Select each show one error and nothing reaches the host. After
// one extension is added, the three commands reach the host in order as check, uncheck and select.
TEST_F(QuickCheckFormTest, CriteriaCommandsNeedACriterion) {
  ScopedModalAnswerer scope(answers.Function());
  TQuickCheckForm form(settings, host);
  form.CheckButton->click();
  form.SelectButton->click();
  EXPECT_TRUE(host.calls.isEmpty());
  ASSERT_EQ(answers.seen.size(), 2u);
  EXPECT_EQ(answers.seen[0].kind, "error");
  EXPECT_TRUE(answers.seen[0].text.startsWith("No criterion is set"));

  answers.seen.clear();
  form.Lines->ExtEdit->setText("jpg");
  form.Lines->AddButton->click();
  form.CheckButton->click();
  form.UncheckButton->click();
  form.SelectButton->click();
  EXPECT_EQ(host.calls, QStringList({"state 2", "state 0", "select"}));
  EXPECT_EQ(host.last.Extensions, std::vector<std::u16string>{u"*.jpg"});
  EXPECT_TRUE(answers.seen.empty());

  host.matches = 0;  // nothing matched: the user is told
  form.CheckButton->click();
  ASSERT_EQ(answers.seen.size(), 1u);
  EXPECT_EQ(answers.seen[0].text, "No file in the list matches the criteria.");
}

// These three commands ignore the criteria and go straight to the host; the uncheck question is
// parented to the dialog.
TEST_F(QuickCheckFormTest, CommandsRegardlessOfCriteriaGoToTheWindow) {
  TQuickCheckForm form(settings, host);
  form.CheckAllButton->click();
  form.CheckAllExceptFirstButton->click();
  form.UncheckAllButton->click();
  EXPECT_EQ(host.calls, QStringList({"all", "except-first", "uncheck-all"}));
  EXPECT_EQ(host.uncheckOwner, &form);  // the question belongs to the dialog
}

// answers.chosen is the folder the answerer returns from the folder picker. Adding it twice keeps
// one entry. seen[1] is the second picker, which opens at the LastFolder saved by the first.
TEST_F(QuickCheckFormTest, FoldersAddOnceAndRemoveKeepsASelection) {
  testkit::TempDir dir;
  std::filesystem::create_directories(dir.path() / "a");
  answers.chosen = QString::fromStdString((dir.path() / "a").string());
  ScopedModalAnswerer scope(answers.Function());
  TQuickCheckForm form(settings, host);
  form.Lines->AddFolderButton->click();
  form.Lines->AddFolderButton->click();  // the same folder again
  ASSERT_EQ(form.Lines->FoldersListBox->count(), 1);
  EXPECT_EQ(form.Lines->FoldersListBox->item(0)->text(), answers.chosen + "/");
  EXPECT_EQ(settings.LastFolder, U16(answers.chosen + "/"));
  EXPECT_EQ(answers.seen[1].text, answers.chosen + "/");  // starts at the last folder

  for (const char* f : {"/b/", "/c/", "/d/"}) AddFolderItem(form.Lines->FoldersListBox, f);
  // Rows 2 and 3 (/c/ and /d/) are removed from four, and the current row moves back to 1, the new
  // last row. Delete then removes one more row.
  form.Lines->FoldersListBox->item(2)->setSelected(true);
  form.Lines->FoldersListBox->item(3)->setSelected(true);
  form.Lines->RemoveFolderButton->click();
  ASSERT_EQ(form.Lines->FoldersListBox->count(), 2);
  EXPECT_EQ(form.Lines->FoldersListBox->currentRow(), 1);  // past the end: the new last item
  QTest::keyClick(form.Lines->FoldersListBox, Qt::Key_Delete);
  EXPECT_EQ(form.Lines->FoldersListBox->count(), 1);
}

}  // namespace
