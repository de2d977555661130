/*
 * Tests TExcludeForm over a TSettings loaded from a freshly emptied store. Its criteria widgets
 * are reached through form.Lines. The checkboxes, sizes, units, date kinds and dates write into
 * the settings as soon as they change, so they remain after Cancel. The extension list and the
 * file-name words are stored only by OK, which also saves them so that a newly loaded TSettings
 * reads them back. Escape and Cancel leave those two untouched and end the dialog as Rejected.
 */
#include "checking/forms/ExcludeForm.h"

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
#include "platform/FileTime.h"

using namespace guitest;

namespace {

class ExcludeFormTest : public ::testing::Test {
protected:
  ExcludeFormTest() { App(); }
  // Members are initialized in declaration order, so the store is removed before settings loads
  // and every test starts from defaults.
  bool fresh = FreshSettingsStore();
  TSettings settings;
};

TEST_F(ExcludeFormTest, ShowsEveryLineFromTheSettings) {
  settings.SetExcludeExt(u"*.tmp|*.bak");
  settings.DoNotMarkSmallerFileSize = true;
  settings.SmallerFileSize = 5;
  settings.SmallerFileSizeType = 1;
  settings.DoNotMarkNewerFiles = true;
  // A quarter of a day past midnight, which the date field shows as 06:00.
  settings.NewerFilesDate = EncodeDate(2023, 1, 2) + 0.25;
  // Type 2 gives the newer line the label "Accessed after:". The older line keeps its default
  // type, whose label is "Created before:".
  settings.ExcludeDateNewerType = 2;
  settings.ExcludeFileNameWords = u"copy|DSC????";
  TExcludeForm form(settings);

  ASSERT_EQ(form.Lines->ExtCheckListBox->count(), 2);
  EXPECT_EQ(form.Lines->ExtCheckListBox->item(0)->text(), "*.tmp");
  EXPECT_EQ(form.Lines->ExtCheckListBox->item(0)->checkState(), Qt::Checked);
  EXPECT_TRUE(form.Lines->SmallerFileSize->isEnabled());
  EXPECT_EQ(form.Lines->SmallerFileSize->value(), 5);
  // Unit index 1 shows as "KBytes".
  EXPECT_EQ(form.Lines->SmallerFileSizeType->currentText(), "KBytes");
  // The bigger and older lines are off in these settings, so their fields are disabled.
  EXPECT_FALSE(form.Lines->BiggerFileSize->isEnabled());
  EXPECT_FALSE(form.Lines->BiggerFileSizeType->isEnabled());
  EXPECT_FALSE(form.Lines->OlderFilesDateTime->isEnabled());
  EXPECT_EQ(form.Lines->OlderCheck->text(), "Created before:");
  EXPECT_EQ(form.Lines->NewerCheck->text(), "Accessed after:");
  EXPECT_EQ(form.Lines->NewerFilesDateTime->dateTime(), QDateTime(QDate(2023, 1, 2), QTime(6, 0)));
  EXPECT_EQ(form.Lines->FileWordsEdit->text(), "copy|DSC????");
  EXPECT_FALSE(form.Lines->FileWordsEdit->isEnabled());  // DoNotMarkFileNames is off
  // The full-path box depends on the names line just as the words field does.
  EXPECT_FALSE(form.Lines->FullPathCheck->isEnabled());
  // The size field accepts values up to the largest 32-bit int.
  EXPECT_EQ(form.Lines->SmallerFileSize->maximum(), 2147483647);
}

TEST_F(ExcludeFormTest, LinesWriteAtOnceAndStayAfterCancel) {
  TExcludeForm form(settings);
  form.Lines->BiggerCheck->setChecked(true);
  form.Lines->BiggerFileSize->setValue(700);
  form.Lines->BiggerFileSizeType->setCurrentIndex(2);
  form.Lines->OlderCheck->setChecked(true);
  // Kind 1 switches the label to "Modified before:" and is stored as ExcludeDateOlderType 1.
  form.Lines->OlderKind->setCurrentIndex(1);
  form.Lines->OlderFilesDateTime->setDateTime(QDateTime(QDate(2010, 6, 1), QTime(0, 0)));
  form.Lines->NamesCheck->setChecked(true);
  form.Lines->FullPathCheck->setChecked(true);
  form.Lines->FileWordsEdit->setText("holiday");  // stored only by OK
  form.Lines->ExtEdit->setText("jpg");
  form.Lines->AddButton->click();                        // stored only by OK
  EXPECT_EQ(form.Lines->OlderCheck->text(), "Modified before:");
  EXPECT_TRUE(form.Lines->FileWordsEdit->isEnabled());
  form.CancelButton->click();

  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_TRUE(settings.DoNotMarkBiggerFileSize);
  EXPECT_EQ(settings.BiggerFileSize, 700);
  EXPECT_EQ(settings.BiggerFileSizeType, 2);
  EXPECT_TRUE(settings.DoNotMarkOlderFiles);
  EXPECT_EQ(settings.ExcludeDateOlderType, 1);
  EXPECT_DOUBLE_EQ(settings.OlderFilesDate, EncodeDate(2010, 6, 1));
  EXPECT_TRUE(settings.DoNotMarkFileNames);
  EXPECT_TRUE(settings.DoNotMarkFolders);
  // The typed words and the added "jpg" were never stored, because Cancel came before any OK.
  EXPECT_TRUE(settings.ExcludeFileNameWords.empty());
  EXPECT_TRUE(settings.ExcludeExt.empty());
  // The criteria switched on above count as active exclusions even though the dialog was
  // cancelled.
  EXPECT_TRUE(AnyExclusionActive(settings.AutoCheckExclusions()));
}

TEST_F(ExcludeFormTest, OkStoresCheckedExtensionsAndTrimmedWordsAndSaves) {
  settings.SetExcludeExt(u"*.tmp");
  TExcludeForm form(settings);
  // One-letter extensions (*.c, *.h) are kept; "*jpg", "." and case twins are refused.
  for (const char* typed : {"jpg", ".png", "*.gif", "*jpg", ".", "c", "*.JPG", ".TMP"}) {
    form.Lines->ExtEdit->setText(typed);
    QTest::keyClick(form.Lines->ExtEdit, Qt::Key_Return);  // adds; does not press OK
  }
  EXPECT_EQ(form.result(), 0);  // Enter did not press OK
  QStringList items;
  for (int i = 0; i < form.Lines->ExtCheckListBox->count(); ++i) items << form.Lines->ExtCheckListBox->item(i)->text();
  EXPECT_EQ(items, QStringList({"*.tmp", "*.jpg", "*.png", "*.gif", "*.c"}));
  // Unchecks "*.c" (row 4) and "*.png" (row 2), so OK stores neither.
  form.Lines->ExtCheckListBox->item(4)->setCheckState(Qt::Unchecked);
  form.Lines->ExtCheckListBox->item(2)->setCheckState(Qt::Unchecked);
  form.Lines->ExtCheckListBox->setCurrentRow(0);
  // Delete removes the current row, "*.tmp", which leaves "*.jpg" and "*.gif" as the only checked
  // entries.
  QTest::keyClick(form.Lines->ExtCheckListBox, Qt::Key_Delete);
  form.Lines->FileWordsEdit->setText("  copy|DSC*  ");
  form.OKButton->click();

  EXPECT_EQ(form.result(), QDialog::Accepted);
  // Only the checked entries are stored, joined by "|" in list order.
  EXPECT_EQ(settings.ExcludeExt, u"*.jpg|*.gif");
  EXPECT_EQ(settings.ExcludeExtList.size(), 2u);
  // OK trims the surrounding spaces, and the words list is split on "|" into two entries.
  EXPECT_EQ(settings.ExcludeFileNameWords, u"copy|DSC*");
  EXPECT_EQ(settings.ExcludeFileNameWordsList.size(), 2u);
  // A new TSettings reads from the store, which proves that OK saved as well as stored.
  TSettings reloaded;
  EXPECT_EQ(reloaded.ExcludeExt, u"*.jpg|*.gif");
  EXPECT_EQ(reloaded.ExcludeFileNameWords, u"copy|DSC*");
}

TEST_F(ExcludeFormTest, EscapeClosesWithoutStoringTheList) {
  settings.SetExcludeExt(u"*.tmp");
  TExcludeForm form(settings);
  form.show();
  // Only the list state changes here. A list change must be stored by OK, so Escape has to leave
  // the text as it was.
  form.Lines->ExtCheckListBox->item(0)->setCheckState(Qt::Unchecked);
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(settings.ExcludeExt, u"*.tmp");
}

}  // namespace
