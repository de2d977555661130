// A scan that fails is shown as a failure by the main window: an error box with the reason,
// "Scan failed." in the status bar, no result in the grid, no summary and no autosave.
#include "app/forms/DupGridModel.h"
#include "app/forms/DupGridView.h"
#include "app/forms/MainUnit.h"
#include "MainFormKit.h"
#include "app/forms/ScanPanel.h"
#include "settings/SettingsUnit.h"
#include "engine/DFinder.h"
#include "engine/ScanPipeline.h"
#include "testkit/TempHome.h"
#include "GuiTestKit.h"
#include "widgets/ModalSeam.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QComboBox>

#include <algorithm>
#include <filesystem>
#include <new>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Clears the scan step hook when the test leaves, including after a failed ASSERT, so a throwing
// hook does not outlive this test.
struct HookReset {
  ~HookReset() { SetScanStepHook(nullptr); }
};

TEST(ScanFailureWindow, FailedScanIsReportedNeitherShownNorSaved) {
  guitest::App();
  const fs::path documents = testkit::TestHome() / "Documents";
  // Removing the documents folder and the settings folder gives a known start: no autosave left
  // from an earlier run, and settings at their defaults.
  fs::remove_all(documents);
  fs::remove_all(testkit::TestHome() / ".config/veltrosa");
  std::vector<ModalRequest> asked;
  ScopedModalAnswerer answerer([&](const ModalRequest& r) {
    asked.push_back(r);
    ModalAnswer a;
    // Confirmations get Yes and every other request gets Accepted, so no dialog stops the scan;
    // each request is kept so the checks can count them by kind.
    a.result = r.kind == "confirm" ? int(QMessageBox::Yes) : int(QDialog::Accepted);
    return a;
  });
  const auto count = [&](const QString& kind) {
    return std::count_if(asked.begin(), asked.end(), [&](const ModalRequest& r) { return r.kind == kind; });
  };
  testkit::TempDir dir;
  // Two files with the same 5000 bytes in different folders make one duplicate group, which the
  // second scan shows as two rows.
  dir.write("a/one.txt", std::string(5000, 'x'));
  dir.write("b/one.txt", std::string(5000, 'x'));
  std::unique_ptr<TMainForm> form;
  guitest::OpenMainForm(form);
  Settings->ShowProtectSysFilesMsg = false;
  Settings->AfterScan = 1;  // save the result after a scan
  form->ScanPanel()->CompareMethod()->setCurrentIndex(fmBinaryEqual);
  form->AddFolderToList(guitest::PathText(dir.path()));

  HookReset reset;
  SetScanStepHook([](std::string_view step) {
    // Throwing std::bad_alloc at the "pass" step makes the scan fail with the out-of-memory reason
    // checked below.
    if (step == "pass") throw std::bad_alloc();
  });
  {
    QSignalSpy ended(form.get(), &TMainForm::ScanEnded);
    form->ActionStartScanExecute();
    // ScanEnded may already have fired before the call returns, so the count is checked first and
    // the wait of up to 30 seconds comes only if it is still zero.
    ASSERT_TRUE(ended.count() > 0 || ended.wait(30000));
  }
  ASSERT_EQ(count("error"), 1);
  const auto error = std::find_if(asked.begin(), asked.end(), [](const ModalRequest& r) { return r.kind == "error"; });
  EXPECT_TRUE(error->text.startsWith("The scan failed")) << error->text.toStdString();
  EXPECT_TRUE(error->text.contains("Not enough memory to finish the scan.")) << error->text.toStdString();
  EXPECT_EQ(guitest::StatusLabel(*form)->text(), "Scan failed.");
  EXPECT_EQ(count("ResultForm"), 0);  // no summary of a result
  EXPECT_FALSE(fs::exists(documents / "VLTR_AutoSave.vltr"));
  EXPECT_EQ(form->GridView()->Model()->rowCount(), 0);
  EXPECT_TRUE(form->Result().GroupList.empty());
  EXPECT_TRUE(guitest::Action(*form, "ActionStartScan")->isEnabled());
  EXPECT_FALSE(form->Scanning());

  // The next scan that completes is shown and saved as usual.
  SetScanStepHook(nullptr);
  // The second scan shows the failure left nothing behind: the same form, with the same folder and
  // settings, reports and saves a normal result.
  asked.clear();
  {
    QSignalSpy ended(form.get(), &TMainForm::ScanEnded);
    form->ActionStartScanExecute();
    ASSERT_TRUE(ended.count() > 0 || ended.wait(30000));
  }
  EXPECT_EQ(count("error"), 0);
  EXPECT_EQ(guitest::StatusLabel(*form)->text(), "Scan finished.");
  EXPECT_EQ(form->GridView()->Model()->rowCount(), 2);
  EXPECT_TRUE(fs::exists(documents / "VLTR_AutoSave.vltr"));
  form.reset();
}

}  // namespace
