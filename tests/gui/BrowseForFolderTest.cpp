// The browse-for-folders dialog: ticking, tri-state parents, the OK rules, Go To, bounds.
#include "app/forms/BrowseForFolderUnit.h"

#include "GuiTestKit.h"
#include "platform/Registry.h"
#include "testkit/TempHome.h"
#include "widgets/ModalSeam.h"

#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary tree, and every modal box is answered and recorded instead of
// being shown, so no test blocks on a dialog.
class BrowseForFolderTest : public ::testing::Test {
protected:
  BrowseForFolderTest() {
    guitest::App();
    // "photos" beside "Photos" proves that names differing only in case are two folders, and the
    // readme file under Photos proves files are not listed.
    for (const char* folder : {"Photos/2019", "Photos/2020", "Photos/2021", "photos", "music", ".hidden"})
      fs::create_directories(tmp.path() / folder);
    tmp.write("Photos/readme.txt", "not a folder");
  }

  // Normalised so the text matches the paths the model and form hand back, string for string.
  QString Path(const char* relative) const {
    return QString::fromStdString((tmp.path() / relative).lexically_normal().string());
  }

  // Waits until the model has listed the folder's subfolders.
  void WaitForChildren(TBrowseForFoldersForm& form, const QString& folder, int count) {
    QFileSystemModel* model = form.Model()->FileSystem();
    const QModelIndex index = model->index(folder);
    // The file system model lists folders lazily; fetchMore starts the listing, and the wait then
    // polls the check model's row count for up to 5 seconds.
    if (model->canFetchMore(index)) model->fetchMore(index);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Model()->rowCount(form.Model()->IndexOf(folder)) == count; }, 5000))
        << folder.toStdString() << " has " << form.Model()->rowCount(form.Model()->IndexOf(folder));
  }

  // Records the error boxes.
  QStringList errors;
  // Answers with a default answer and keeps the text, so an error shown by the form lands in
  // errors in order.
  ScopedModalAnswerer answerer{[this](const ModalRequest& request) {
    errors << request.text;
    return ModalAnswer{};
  }};
  testkit::TempDir tmp;
};

TEST_F(BrowseForFolderTest, OkWithNothingTickedOrSelectedKeepsTheDialogOpen) {
  TBrowseForFoldersForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Browse For Folders"));
  EXPECT_FALSE(form.OKButton->isEnabled());
  // Called directly because the button is disabled; the form still shows its message and stays
  // open.
  form.OKButtonClick();
  EXPECT_EQ(errors, QStringList{QStringLiteral("Please check or select at least one folder that you want to add.")});
  EXPECT_NE(form.result(), QDialog::Accepted);
  EXPECT_TRUE(form.SelectedFolders().isEmpty());
}

TEST_F(BrowseForFolderTest, TheSelectedFolderIsTheResultWhenNothingIsTicked) {
  TBrowseForFoldersForm form;
  // Setting a start folder fills the edit and enables OK, and with nothing ticked that folder
  // becomes the only result.
  form.SetStartFolder(Path("music"));
  EXPECT_EQ(form.FolderEdit->text(), Path("music"));
  EXPECT_TRUE(form.OKButton->isEnabled());
  form.OKButtonClick();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.SelectedFolders(), QStringList{Path("music")});
}

TEST_F(BrowseForFolderTest, TickedFoldersComeSortedAndFoldersDifferingInCaseAreTwo) {
  TBrowseForFoldersForm form;
  form.SetStartFolder(Path("music"));
  TFolderCheckModel* model = form.Model();
  for (const char* folder : {"photos", "music", "Photos", ".hidden"}) model->SetChecked(Path(folder), true);
  // Ticking an already ticked folder adds no second entry.
  model->SetChecked(Path("music"), true);  // twice: one entry
  form.OKButtonClick();
  ASSERT_EQ(form.result(), QDialog::Accepted);
  // Ticked folders win over the selected one; sorted ignoring case, exact order breaking ties.
  EXPECT_EQ(form.SelectedFolders(),
            (QStringList{Path(".hidden"), Path("music"), Path("Photos"), Path("photos")}));
  // Order ignores case first and then uses exact comparison, with duplicates dropped: {/b, /a, /B,
  // /a} gives {/a, /B, /b}, as 'B' sorts before 'b'.
  EXPECT_EQ(TBrowseForFoldersForm::SortedUnique({QStringLiteral("/b"), QStringLiteral("/a"),
                                                 QStringLiteral("/B"), QStringLiteral("/a")}),
            (QStringList{QStringLiteral("/a"), QStringLiteral("/B"), QStringLiteral("/b")}));
}

TEST_F(BrowseForFolderTest, TickingAParentTicksItsSubfoldersAndUntickingOneLeavesItPartial) {
  TBrowseForFoldersForm form;
  form.SetStartFolder(Path("Photos"));
  WaitForChildren(form, Path("Photos"), 3);  // the text file is not listed
  TFolderCheckModel* model = form.Model();

  // One ticked child makes each ancestor partial, up to the temporary root.
  model->SetChecked(Path("Photos/2020"), true);
  EXPECT_EQ(model->StateOf(Path("Photos")), Qt::PartiallyChecked);
  EXPECT_EQ(model->StateOf(tmp.path().c_str()), Qt::PartiallyChecked);
  EXPECT_EQ(model->StateOf(Path("photos")), Qt::Unchecked) << "a name differing in case is another folder";

  // Ticking the parent ticks its subfolders, yet only the parent is reported.
  model->SetChecked(Path("Photos"), true);
  EXPECT_EQ(model->CheckedFolders(), QStringList{Path("Photos")});
  EXPECT_EQ(model->data(model->IndexOf(Path("Photos/2019")), Qt::CheckStateRole).toInt(), Qt::Checked);

  // Unticking one child turns the parent's single entry into the remaining children.
  model->SetChecked(Path("Photos/2019"), false);
  EXPECT_EQ(model->StateOf(Path("Photos")), Qt::PartiallyChecked);
  EXPECT_EQ(model->StateOf(Path("Photos/2019")), Qt::Unchecked);
  EXPECT_EQ(TBrowseForFoldersForm::SortedUnique(model->CheckedFolders()),
            (QStringList{Path("Photos/2020"), Path("Photos/2021")}));

  // A click on a partly ticked box ticks the whole folder (the view's toggle goes to Checked).
  EXPECT_TRUE(model->setData(model->IndexOf(Path("Photos")), Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(model->CheckedFolders(), QStringList{Path("Photos")});
  // Unticking the parent clears every subfolder, so nothing is left ticked.
  model->SetChecked(Path("Photos"), false);
  EXPECT_FALSE(model->AnyChecked());
}

TEST_F(BrowseForFolderTest, GoToBrowsesToATypedFolderOrSaysItDoesNotExist) {
  TBrowseForFoldersForm form;
  // Spaces around the typed path are trimmed before the folder is looked up.
  form.FolderEdit->setText(QStringLiteral("  ") + Path("Photos/2021") + QStringLiteral("  "));
  QTest::keyClick(form.FolderEdit, Qt::Key_Return);
  EXPECT_TRUE(errors.isEmpty());
  EXPECT_EQ(form.CurrentFolder(), Path("Photos/2021"));
  EXPECT_EQ(form.result(), 0) << "Enter goes to the folder, it does not close the dialog";

  // A missing folder, a file and a relative path each give one error and leave the current folder
  // unchanged.
  for (const QString& typed : {Path("Photos/2022"), Path("Photos/readme.txt"), QStringLiteral("relative/path")}) {
    form.FolderEdit->setText(typed);
    form.GotoButton->click();
  }
  EXPECT_EQ(errors, QStringList(3, QStringLiteral("Folder doesn't exist!")));
  EXPECT_EQ(form.CurrentFolder(), Path("Photos/2021"));
}

TEST_F(BrowseForFolderTest, SpaceTicksTheCurrentFolderAndTildeMeansHome) {
  TBrowseForFoldersForm form;
  // Shown so the tree can take focus and receive the key presses.
  form.show();
  form.SetStartFolder(Path("music"));
  form.VET->setFocus();
  // Space toggles the current folder's tick: the first press ticks it, the second clears it.
  QTest::keyClick(form.VET, Qt::Key_Space);
  EXPECT_EQ(form.Model()->CheckedFolders(), QStringList{Path("music")});
  QTest::keyClick(form.VET, Qt::Key_Space);
  EXPECT_FALSE(form.Model()->AnyChecked());

  form.FolderEdit->setText(QStringLiteral("~"));
  form.GotoButton->click();
  EXPECT_TRUE(errors.isEmpty());
  EXPECT_EQ(form.CurrentFolder(), QDir::homePath());
  form.reject();
}

TEST_F(BrowseForFolderTest, TheTrashIsNotShownAndBoundsAreKept) {
  const fs::path trash = testkit::TestHome() / ".local/share/Trash";
  // The trash is the only folder under .local/share, so waiting for zero rows proves it is hidden.
  fs::create_directories(trash / "files");
  TBrowseForFoldersForm form;
  const QString share = QString::fromStdString((testkit::TestHome() / ".local/share").string());
  form.SetStartFolder(share);
  WaitForChildren(form, share, 0);
  EXPECT_FALSE(form.Model()->IndexOf(QString::fromStdString(trash.string())).isValid());

  form.show();
  form.resize(500, 400);
  form.move(30, 40);
  // Closing the form stores its bounds; a new form takes the same size, and the data is saved as a
  // binary setting.
  form.reject();
  TBrowseForFoldersForm again;
  EXPECT_EQ(again.size(), QSize(500, 400));
  std::vector<std::uint8_t> data;
  EXPECT_TRUE(ReadBinarySetting(u"BrowseForm", u"BrowseForFoldersForm", data));
}

}  // namespace
