/*
 * Tests TFilterForm over a TSettings whose Filter the fixture fills in memory after loading
 * defaults from a freshly emptied store. Opening the form copies every filter field into the
 * widgets under form.Lines and into the include/exclude radio buttons. Reset clears only the
 * widgets. OK writes every field back, keeps the filter enabled and saves it, while Cancel and
 * Escape leave the filter as it was. Mode 1 shows as Include, and choosing Exclude stores Mode 0.
 */
#include "checking/forms/FilterUnit.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "GuiTestKit.h"
#include "settings/SettingsUnit.h"
#include "checking/forms/CriteriaLines.h"
#include "engine/Filter.h"
#include "platform/FileTime.h"
#include "testkit/TempHome.h"

using namespace guitest;

namespace {

class FilterFormTest : public ::testing::Test {
protected:
  // The constructor body runs after dir, fresh and settings are initialized. The filter is
  // therefore set up over default settings, in memory only, and has not been saved.
  FilterFormTest() {
    App();
    TFilter& f = *settings.Filter;
    f.Enabled = true;
    // The trailing "/" matches the form in which folders are stored.
    f.Folders = {U16(QString::fromStdString(dir.path().string()) + "/")};
    f.FolderNamesOn = true;
    f.SetFolderWordsText(u"cache|tmp*");
    f.SetExtensionsText(u"*.iso|*.vmdk");
    f.SmallerOn = true;
    f.SmallerSize = 3;
    f.SmallerUnit = 1;
    f.NewerOn = true;
    // Three quarters of a day past midnight, which the form shows as 18:00.
    f.NewerDate = EncodeDate(2022, 8, 9) + 0.75;
    // Kind 1 gives the newer line the label "Modified after:".
    f.NewerDateKind = 1;
    f.FileNamesOn = true;
    f.SetFileWordsText(u"DSC*");
    // Mode 1 opens with the Include radio button checked.
    f.Mode = 1;
  }
  testkit::TempDir dir;
  bool fresh = FreshSettingsStore();
  TSettings settings;
};

TEST_F(FilterFormTest, OpensWithTheFilterOfTheSettings) {
  TFilterForm form(settings);
  EXPECT_EQ(form.windowTitle(), "Filter Files And Folders");
  ASSERT_EQ(form.Lines->FoldersListBox->count(), 1);
  EXPECT_TRUE(form.Lines->FolderNamesCheck->isChecked());
  EXPECT_EQ(form.Lines->FolderWordsEdit->text(), "cache|tmp*");
  ASSERT_EQ(form.Lines->ExtCheckListBox->count(), 2);
  EXPECT_EQ(form.Lines->ExtCheckListBox->item(1)->text(), "*.vmdk");
  EXPECT_TRUE(form.Lines->SmallerFileSize->isEnabled());
  EXPECT_EQ(form.Lines->SmallerFileSize->value(), 3);
  EXPECT_EQ(form.Lines->SmallerFileSizeType->currentIndex(), 1);
  EXPECT_FALSE(form.Lines->BiggerFileSize->isEnabled());
  EXPECT_FALSE(form.Lines->OlderFilesDateTime->isEnabled());
  EXPECT_EQ(form.Lines->NewerCheck->text(), "Modified after:");
  EXPECT_EQ(form.Lines->NewerFilesDateTime->dateTime(), QDateTime(QDate(2022, 8, 9), QTime(18, 0)));
  EXPECT_EQ(form.Lines->FileWordsEdit->text(), "DSC*");
  EXPECT_TRUE(form.IncludeRadioButton->isChecked());
}

TEST_F(FilterFormTest, OkStoresEveryFieldKeepsTheFilterOnAndSaves) {
  TFilterForm form(settings);
  form.Lines->FolderNamesCheck->setChecked(false);
  // Unchecks "*.iso", so OK drops it and "*.vmdk" becomes the first stored entry.
  form.Lines->ExtCheckListBox->item(0)->setCheckState(Qt::Unchecked);
  for (const char* typed : {"jpg", ".png", "*.RAW", "*.vmdk", "*.VMDK"}) {
    form.Lines->ExtEdit->setText(typed);
    QTest::keyClick(form.Lines->ExtEdit, Qt::Key_Return);  // as typed: only "*.RAW" qualifies
  }
  form.Lines->BiggerCheck->setChecked(true);
  // The largest 32-bit value must survive storing, saving and reloading without overflow.
  form.Lines->BiggerFileSize->setValue(2147483647);
  form.Lines->BiggerFileSizeType->setCurrentIndex(2);
  form.Lines->OlderCheck->setChecked(true);
  form.Lines->OlderKind->setCurrentIndex(2);
  form.Lines->OlderFilesDateTime->setDateTime(QDateTime(QDate(2019, 1, 1), QTime(0, 0)));
  form.Lines->FileWordsEdit->setText("  IMG_* ");
  // Exclude corresponds to Mode 0 in the stored filter.
  form.ExcludeRadioButton->setChecked(true);
  form.OKButton->click();

  EXPECT_EQ(form.result(), QDialog::Accepted);
  const TFilter& f = *settings.Filter;
  EXPECT_TRUE(f.Enabled);
  EXPECT_FALSE(f.FolderNamesOn);
  // The stored text holds the checked entries in list order: the kept "*.vmdk", then the added
  // "*.RAW".
  EXPECT_EQ(f.ExtensionsText, u"*.vmdk|*.RAW");
  EXPECT_TRUE(f.BiggerOn);
  EXPECT_EQ(f.BiggerSize, 2147483647);
  EXPECT_EQ(f.BiggerUnit, 2);
  EXPECT_TRUE(f.OlderOn);
  EXPECT_EQ(f.OlderDateKind, 2);
  EXPECT_DOUBLE_EQ(f.OlderDate, EncodeDate(2019, 1, 1));
  // The spaces are trimmed, and the single word splits into a one-entry list.
  EXPECT_EQ(f.FileWordsText, u"IMG_*");
  EXPECT_EQ(f.FileWords, std::vector<std::u16string>{u"IMG_*"});
  EXPECT_EQ(f.Mode, 0);

  // A new TSettings reads the saved store, including the folder list that the test never changed.
  TSettings reloaded;
  EXPECT_EQ(reloaded.Filter->ExtensionsText, u"*.vmdk|*.RAW");
  EXPECT_EQ(reloaded.Filter->BiggerSize, 2147483647);
  EXPECT_EQ(reloaded.Filter->Folders, f.Folders);
  EXPECT_EQ(reloaded.Filter->Mode, 0);
}

TEST_F(FilterFormTest, ResetReturnsEveryFieldToItsDefaultAndStoresNothingByItself) {
  TFilterForm form(settings);
  form.ResetButton->click();
  EXPECT_EQ(form.Lines->FoldersListBox->count(), 0);
  EXPECT_EQ(form.Lines->ExtCheckListBox->count(), 0);
  EXPECT_FALSE(form.Lines->FolderNamesCheck->isChecked());
  EXPECT_TRUE(form.Lines->FolderWordsEdit->text().isEmpty());
  EXPECT_FALSE(form.Lines->SmallerCheck->isChecked());
  EXPECT_EQ(form.Lines->SmallerFileSize->value(), 0);
  EXPECT_EQ(form.Lines->SmallerFileSizeType->currentIndex(), 0);
  EXPECT_FALSE(form.Lines->NewerCheck->isChecked());
  // With the date kind reset to 0, the label reads "Created after:".
  EXPECT_EQ(form.Lines->NewerCheck->text(), "Created after:");
  // The reset date is the current time, so a one-minute tolerance absorbs the time the test takes
  // to run.
  EXPECT_LE(std::abs(form.Lines->NewerFilesDateTime->dateTime().secsTo(QDateTime::currentDateTime())), 60);
  EXPECT_FALSE(form.Lines->NamesCheck->isChecked());
  EXPECT_FALSE(form.Lines->FileWordsEdit->isEnabled());
  EXPECT_TRUE(form.ExcludeRadioButton->isChecked());
  // Reset changes only the widgets. The settings still hold the fixture's values.
  EXPECT_EQ(settings.Filter->ExtensionsText, u"*.iso|*.vmdk");  // not stored yet

  form.OKButton->click();
  EXPECT_TRUE(settings.Filter->Extensions.empty());
  EXPECT_TRUE(settings.Filter->Folders.empty());
  EXPECT_FALSE(settings.Filter->SmallerOn);
  EXPECT_EQ(settings.Filter->Mode, 0);
  // OK keeps the filter switched on even though every criterion is now empty.
  EXPECT_TRUE(settings.Filter->Enabled);
}

TEST_F(FilterFormTest, CancelAndEscapeStoreNothingAndEndRejected) {
  for (bool escape : {false, true}) {
    // A new form on each pass, so the Escape pass does not reuse a form that has already closed.
    TFilterForm form(settings);
    form.show();
    form.Lines->ExtCheckListBox->item(0)->setCheckState(Qt::Unchecked);
    form.IncludeRadioButton->setChecked(false);
    form.ExcludeRadioButton->setChecked(true);
    if (escape)
      QTest::keyClick(&form, Qt::Key_Escape);
    else
      form.CancelButton->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);  // the caller switches the filter off
    EXPECT_FALSE(form.isVisible());
    // The unchecked extension and the Exclude choice were never stored.
    EXPECT_EQ(settings.Filter->ExtensionsText, u"*.iso|*.vmdk");
    EXPECT_EQ(settings.Filter->Mode, 1);
  }
}

}  // namespace
