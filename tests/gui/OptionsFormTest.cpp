/*
 * Checks how the options dialog loads settings into its two pages and writes them back. Column
 * visibility is a bit mask: only bits 1 to 8 map to check boxes, so box i stands for bit i+1, and
 * every other bit passes through unchanged. The fixture starts from a fresh settings store, so Ok
 * can be seen reaching the store by reading a new TSettings. Cancel and Escape are checked to
 * leave both the object and the store untouched. The cache button is checked to empty the
 * fingerprint cache at its default place.
 */
#include "app/forms/OptionsFormUnit.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "GuiTestKit.h"
#include "settings/SettingsUnit.h"
#include "cache/FingerprintCache.h"
#include "testkit/TempHome.h"

using namespace guitest;

namespace {

TEST(ColumnsBits, OnlyBitsOneToEightFollowTheBoxes) {
  const std::array<bool, 8> none{}, all{true, true, true, true, true, true, true, true};
  const std::array<bool, 8> some{true, false, true, false, false, false, false, true};
  // With every box clear, bits 1 to 8 (0x1FE) are cleared and the rest of INT32_MAX stays.
  EXPECT_EQ(ColumnsWithVisibleBits(2147483647, none), 2147483647 & ~0x1FE);
  EXPECT_EQ(ColumnsWithVisibleBits(0, all), 0x1FE);
  // Input bits 0, 2 and 9. Boxes 0, 2 and 7 set bits 1, 3 and 8 (2, 8, 256). Box 1 is clear, so
  // bit 2 drops, while bits 0 and 9 pass through.
  EXPECT_EQ(ColumnsWithVisibleBits(1 | (1 << 9) | (1 << 2), some), 1 | (1 << 9) | 2 | 8 | 256);
  // -1 has all 32 bits set. Clearing bits 1 to 8 gives 0xFFFFFE01, so the sign bit survives.
  EXPECT_EQ(ColumnsWithVisibleBits(-1, none), static_cast<std::int32_t>(0xFFFFFE01u));  // bit 31 kept
}

class OptionsFormTest : public ::testing::Test {
protected:
  OptionsFormTest() { App(); }
  // Members are initialized in declaration order, so this call runs before `settings` is
  // constructed.
  bool fresh = FreshSettingsStore();
  TSettings settings;

  // Flips every control of both pages.
  static void ChangeEverything(TOptionsForm& form) {
    // The combo index is stored as the Priority value itself, as the test after Ok shows.
    form.PriorityComboBox->setCurrentIndex(5);
    for (QCheckBox* box : form.findChildren<QCheckBox*>()) box->toggle();
  }
};

TEST_F(OptionsFormTest, ShowsTheSettingsOnBothPages) {
  settings.Priority = 4;
  settings.EnableLog = true;
  settings.ShowDelWholeGroupWarning = false;
  // Bits 3 and 8 land on boxes 2 and 7, giving "00100001". Bit 0 has no box.
  settings.Columns = (1 << 0) | (1 << 3) | (1 << 8);
  settings.PreserveGroupOrder = false;
  TOptionsForm form(settings);
  EXPECT_EQ(form.PageControl->count(), 2);
  EXPECT_EQ(form.PageControl->tabText(0), "General");
  EXPECT_EQ(form.PageControl->tabText(1), "Columns");
  EXPECT_EQ(form.PriorityComboBox->currentText(), "Higher");
  EXPECT_TRUE(form.EnableLog->isChecked());
  EXPECT_FALSE(form.DelWholeGroupWarning->isChecked());
  // Not set above, so it shows the fresh store's value.
  EXPECT_TRUE(form.LoadLastProject->isChecked());  // default
  QString shown;
  for (QCheckBox* box : form.ColumnBoxes) shown += box->isChecked() ? '1' : '0';
  EXPECT_EQ(shown, "00100001");
  EXPECT_EQ(form.ColumnBoxes[2]->text(), "File Size");
  EXPECT_FALSE(form.PreserveGroupOrder->isChecked());
}

TEST_F(OptionsFormTest, OkStoresEveryControlKeepsOtherColumnBitsAndSaves) {
  settings.Columns = 2147483647;
  TOptionsForm form(settings);
  ChangeEverything(form);
  // Every column box was checked because INT32_MAX sets bits 1 to 8, so the toggle cleared them
  // all. Re-checking box 1 leaves bit 2 as the only column bit among 1 to 8.
  form.ColumnBoxes[1]->setChecked(true);  // Folder stays visible
  form.OKButton->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(settings.Priority, 5);
  EXPECT_TRUE(settings.MinimizeToTray);
  EXPECT_FALSE(settings.LoadLastProject);
  EXPECT_FALSE(settings.ProtectSysFiles);
  EXPECT_FALSE(settings.SkipZeroFiles);
  EXPECT_TRUE(settings.EnableLog);
  EXPECT_FALSE(settings.ShowUserCheckedColor);
  EXPECT_TRUE(settings.ShowUserCheckedBold);
  EXPECT_TRUE(settings.RemoveSingleFileGroups);
  EXPECT_FALSE(settings.ShowDelWholeGroupWarning);
  EXPECT_FALSE(settings.PreviewOfficeFiles);
  EXPECT_FALSE(settings.PreserveGroupOrder);
  EXPECT_FALSE(settings.RememberFingerprints);
  EXPECT_EQ(settings.Columns, (2147483647 & ~0x1FE) | (1 << 2));  // bit 0 and bits 9.. kept

  // A new TSettings reads the store, so these checks show that Ok saved, not just assigned.
  TSettings reloaded;
  EXPECT_EQ(reloaded.Columns, settings.Columns);
  EXPECT_EQ(reloaded.Priority, 5);
  EXPECT_FALSE(reloaded.ShowDelWholeGroupWarning);
  EXPECT_FALSE(reloaded.RememberFingerprints);
}

TEST_F(OptionsFormTest, FingerprintCacheIsOnByDefaultAndEmptiedByItsButton) {
  EXPECT_TRUE(settings.RememberFingerprints);
  EXPECT_EQ(settings.FingerprintCacheLimitMiB, 1024);
  // A cache of some size at the default place (the test home's cache folder).
  const std::string path = TFingerprintCache::DefaultPath();
  {
    TFingerprintCache cache;
    ASSERT_TRUE(cache.Open({}, 0));
    std::vector<TBinaryFingerprintRow> rows;
    const std::vector<std::uint32_t> blocks(2 * 200, 5);
    // 3000 rows of 200 blocks each make the file larger than 1 MiB, as the next assertion
    // requires.
    for (std::uint64_t i = 0; i < 3000; ++i) rows.push_back({{1, i, 9, 1, 1}, 3, 200, 0});
    cache.StoreBinary(rows, blocks, {});
    cache.Finish();
    ASSERT_EQ(cache.Warning(), u"");
  }
  const std::int64_t before = TFingerprintCache::SizeOnDisk(path);
  ASSERT_GT(before, 1 << 20);
  TOptionsForm form(settings);
  QPushButton* empty = form.findChild<QPushButton*>(QStringLiteral("EmptyCacheButton"));
  QCheckBox* remember = form.findChild<QCheckBox*>(QStringLiteral("RememberFingerprints"));
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(remember, nullptr);
  EXPECT_EQ(remember->text(), "Remember file fingerprints between scans");
  EXPECT_TRUE(remember->isChecked());
  EXPECT_TRUE(empty->isEnabled());
  EXPECT_TRUE(empty->text().startsWith("Empty cache (")) << empty->text().toStdString();
  EXPECT_TRUE(empty->text().contains("MB")) << empty->text().toStdString();
  empty->click();
  // The file shrinks but need not vanish, so the check is relative to the earlier size.
  EXPECT_LT(TFingerprintCache::SizeOnDisk(path), before / 10);
  EXPECT_FALSE(empty->text().contains("MB")) << empty->text().toStdString();
  TFingerprintCache cache;
  ASSERT_TRUE(cache.Open({}, 0));
  cache.StartLoading();
  ASSERT_TRUE(cache.WaitLoaded());
  // A reopened cache loads no rows, so the button removed the entries and not just the size label.
  EXPECT_EQ(cache.Figures().Loaded, 0u);
}

TEST_F(OptionsFormTest, CancelAndEscapeChangeNoSettingAndNoStore) {
  // This snapshot is compared value by value after both rounds.
  const std::vector<TSettingValue> before = settings.Values();
  for (bool escape : {false, true}) {
    TOptionsForm form(settings);
    form.show();
    ChangeEverything(form);
    // Escape goes to a child widget, showing the dialog rejects it from anywhere inside.
    if (escape)
      QTest::keyClick(form.PriorityComboBox, Qt::Key_Escape);  // Esc anywhere in the dialog
    else
      form.CancelButton->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_FALSE(form.isVisible());
  }
  const std::vector<TSettingValue> after = settings.Values();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(after[i].Value == before[i].Value);
  TSettings reloaded;  // nothing reached the store either
  // Still the fresh store's values, so neither round wrote anything.
  EXPECT_FALSE(reloaded.EnableLog);
  EXPECT_EQ(reloaded.Priority, 2);
}

}  // namespace
