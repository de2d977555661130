/*
 * Tests drive the rename dialog against a real file in a temporary folder. The fixture writes
 * Photo.2024.JPG and points a TDImage at it. Each test builds a TRenameFileForm on that image and
 * checks both the form's fields and the disk. Refusals go to a RecordingAnswerer through
 * ScopedModalAnswerer, so no message box blocks the run.
 */
#include "checking/forms/RenameFileForm.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "GuiTestKit.h"
#include "engine/DImage.h"
#include "platform/PathCodec.h"
#include "testkit/TempHome.h"

using namespace guitest;

namespace {

namespace fs = std::filesystem;

class RenameFileFormTest : public ::testing::Test {
protected:
  RenameFileFormTest() {
    App();
    // The name has two dots, so the split checked below must take only the last one as the
    // extension: "Photo.2024" plus ".JPG".
    file.SetFullName(DecodePath(dir.write("Photo.2024.JPG", "x").string()));
  }
  testkit::TempDir dir;
  TDImage file;
  RecordingAnswerer answers;
};

TEST_F(RenameFileFormTest, ShowsNameAndExtensionApart) {
  TRenameFileForm form(file);
  EXPECT_EQ(form.windowTitle(), "Rename File");
  EXPECT_EQ(form.OldFileName->text(), "Photo.2024");
  EXPECT_EQ(form.OldExt->text(), ".JPG");  // as on disk, not lower-cased
  EXPECT_FALSE(form.OldFileName->isEnabled());
  EXPECT_TRUE(form.OldExt->isReadOnly());
  EXPECT_EQ(form.NewFileName->text(), "Photo.2024");
  EXPECT_EQ(form.NewExt->text(), ".JPG");
}

TEST_F(RenameFileFormTest, EnterRenamesAndCloses) {
  TRenameFileForm form(file);
  form.show();
  form.NewFileName->setText("Beach");
  form.NewExt->setText(".jpeg");
  // Return pressed in the name field accepts the dialog here, with no OK click, so the rename must
  // run on that key alone.
  QTest::keyClick(form.NewFileName, Qt::Key_Return);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_TRUE(fs::exists(dir.path() / "Beach.jpeg"));
  EXPECT_FALSE(fs::exists(dir.path() / "Photo.2024.JPG"));
  EXPECT_EQ(file.FileName, u"Beach.jpeg");
}

TEST_F(RenameFileFormTest, RefusalIsShownAndTheDialogStaysOpen) {
  dir.write("Taken.JPG", "other");
  ScopedModalAnswerer scope(answers.Function());
  TRenameFileForm form(file);
  form.show();
  form.NewFileName->setText("Taken");
  // This first OK is refused because Taken.JPG exists, since the unchanged extension .JPG is kept.
  // The second is refused because the name holds a slash. The checks after both clicks rely on the
  // form staying open and the other file keeping its bytes.
  form.OKButton->click();
  form.NewFileName->setText("a/b");
  form.OKButton->click();
  ASSERT_EQ(answers.seen.size(), 2u);
  EXPECT_EQ(answers.seen[0].kind, "error");
  EXPECT_TRUE(answers.seen[0].text.contains("\"Taken.JPG\" already exists")) << answers.seen[0].text.toStdString();
  EXPECT_TRUE(answers.seen[1].text.contains("\"/\""));
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(file.FileName, u"Photo.2024.JPG");
  EXPECT_EQ(testkit::ReadFileBytes(dir.path() / "Taken.JPG"), "other");

  form.CancelButton->click();
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_TRUE(fs::exists(dir.path() / "Photo.2024.JPG"));
}

}  // namespace
