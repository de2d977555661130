// The message dialog with its remembered choice, and the small fixed windows.
#include "GuiTestKit.h"
#include "checking/DeleteFilesUnit.h"
#include "platform/Registry.h"
#include "testkit/TempHome.h"
#include "widgets/AboutUnit.h"
#include "widgets/ButtonEd.h"
#include "widgets/HelpTopics.h"
#include "widgets/ModalSeam.h"
#include "widgets/MsgDlg.h"
#include "widgets/ResultUnit.h"
#include "widgets/YesNoUnit.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Registry section the dialogs store their remembered choice under. Each MessageDlg test clears
// its two values first.
const QString kSection = QStringLiteral("\\Software\\Orvalis\\Veltrosa\\");

class MessageDlgTest : public ::testing::Test {
protected:
  MessageDlgTest() {
    guitest::App();
    // A fresh start: the values may not be there at all.
    static_cast<void>(TRegistryStore::CurrentUser().DeleteValue(kSection.toStdU16String(), u"HideTestMsg"));
    // HideTestMsg is the item that Configure sets, and MsgDlgValue holds the stored answer.
    // Clearing both stops one test's remembered choice from answering the next test's dialog.
    static_cast<void>(TRegistryStore::CurrentUser().DeleteValue(kSection.toStdU16String(), u"MsgDlgValue"));
  }

  // A dialog as the program configures the warnings that can be switched off.
  static void Configure(TMessageDlg& dlg, bool remember) {
    // CheckBox adds the don't-show-again box. Only IniFile set to "registry" makes the choice
    // persist, so with remember false the tick is read but never stored.
    dlg.CheckBox = true;
    dlg.IniSection = kSection;
    dlg.SetIniItem(QStringLiteral("HideTestMsg"));
    if (remember) dlg.IniFile = QStringLiteral("registry");
  }

  // Answers the next dialogs: ticks the box when asked and presses the given result.
  struct Answers {
    int shown = 0;
    ModalRequest last;
    int result = mrOk;
    bool tick = false;
    // The lambda captures this, so an Answers must stay at one address while it is installed; the
    // tests keep it as a local.
    ScopedModalAnswerer answerer{[this](const ModalRequest& request) {
      ++shown;
      last = request;
      auto* form = qobject_cast<TMessageForm*>(request.dialog);
      // DontShowAgain is null when the dialog has no check box, as in modeless use, hence the test
      // before setChecked.
      if (form && form->DontShowAgain) form->DontShowAgain->setChecked(tick);
      return ModalAnswer{result, {}, false};
    }};
  };
};

TEST_F(MessageDlgTest, ShowsKindButtonsAndCheckBox) {
  Answers answers;
  TMessageDlg dlg;
  Configure(dlg, false);
  // mbOK | mbCancel give the buttons in that order, and the \r\n in the text arrives at the
  // answerer as \n.
  EXPECT_EQ(dlg.Execute(QStringLiteral("Line 1\r\nLine 2"), mtWarning, mbOK | mbCancel, 0), mrOk);
  EXPECT_EQ(answers.last.kind, QStringLiteral("message"));
  EXPECT_EQ(answers.last.title, QStringLiteral("Warning"));
  EXPECT_EQ(answers.last.text, QStringLiteral("Line 1\nLine 2"));
  EXPECT_EQ(answers.last.options, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));

  // The answerer sees the built dialog: check box caption, default and cancel buttons.
  TMessageForm* seen = nullptr;
  QString caption;
  // This answerer, installed on top of answers, takes the next request: the mrNo below comes from
  // it, although answers.result is still mrOk.
  ScopedModalAnswerer inspect([&](const ModalRequest& request) {
    seen = qobject_cast<TMessageForm*>(request.dialog);
    caption = seen->DontShowAgain->text();
    EXPECT_EQ(seen->DefaultButton(), seen->Button(mbYes));
    EXPECT_EQ(seen->CancelButton(), seen->Button(mbNo));
    EXPECT_EQ(seen->windowTitle(), QStringLiteral("Confirm"));
    // Execute maps QMessageBox::No to mrNo, as the check below shows.
    return ModalAnswer{QMessageBox::No, {}, false};  // a QMessageBox answer is understood
  });
  EXPECT_EQ(dlg.Execute(QStringLiteral("Sure?"), mtConfirmation, mbYes | mbNo, 0), mrNo);
  EXPECT_EQ(caption, QStringLiteral("&Don't show this message again."));
}

TEST_F(MessageDlgTest, WithoutAnIniFileItShowsEveryTimeAndStoresNothing) {
  Answers answers;
  answers.tick = true;
  TMessageDlg dlg;
  Configure(dlg, false);
  EXPECT_EQ(dlg.Execute(QStringLiteral("Protected folders"), mtWarning, mbOK | mbCancel, 0), mrOk);
  // The tick is read back, yet with no IniFile nothing is stored, so the second Execute shows the
  // dialog again.
  EXPECT_TRUE(dlg.DontShowAgainChecked());
  EXPECT_EQ(dlg.Execute(QStringLiteral("Protected folders"), mtWarning, mbOK | mbCancel, 0), mrOk);
  EXPECT_EQ(answers.shown, 2);
  EXPECT_FALSE(SettingExists(u"", u"HideTestMsg"));
}

TEST_F(MessageDlgTest, ARememberedChoiceReturnsTheStoredAnswerWithoutShowing) {
  Answers answers;
  {
    TMessageDlg dlg;
    Configure(dlg, true);
    answers.result = mrYes;
    answers.tick = false;
    EXPECT_EQ(dlg.Execute(QStringLiteral("Q"), mtConfirmation, mbYes | mbNo, 0), mrYes);
    EXPECT_EQ(answers.shown, 1);
    // Not ticked: stored as "show again", so it shows again.
    answers.tick = true;
    EXPECT_EQ(dlg.Execute(QStringLiteral("Q"), mtConfirmation, mbYes | mbNo, 0), mrYes);
    EXPECT_EQ(answers.shown, 2);
  }
  // After the ticked second showing, the hide flag reads true and MsgDlgValue holds mrYes.
  EXPECT_TRUE(ReadBoolSetting(u"", u"HideTestMsg", false));
  EXPECT_EQ(ReadIntSetting(u"", u"MsgDlgValue", 0), mrYes);

  TMessageDlg later;
  Configure(later, true);
  answers.result = mrNo;
  // A new dialog with the same item finds the stored choice. answers.result is now mrNo, yet
  // Execute returns the stored mrYes without reaching the answerer.
  EXPECT_EQ(later.Execute(QStringLiteral("Q"), mtConfirmation, mbYes | mbNo, 0), mrYes);
  EXPECT_TRUE(later.DontShowAgainChecked());
  EXPECT_EQ(answers.shown, 2) << "a remembered choice shows nothing";
}

TEST_F(MessageDlgTest, ACancelledDialogStoresTheCancelResult) {
  Answers answers;
  answers.result = mrCancel;
  answers.tick = true;
  TMessageDlg dlg;
  Configure(dlg, true);
  // With the box ticked and Cancel pressed, it is OnCancelStoredResult that gets stored, not
  // mrCancel, while this Execute still returns mrCancel.
  dlg.OnCancelStoredResult = mrIgnore;
  EXPECT_EQ(dlg.Execute(QStringLiteral("Q"), mtWarning, mbOK | mbCancel, 0), mrCancel);
  EXPECT_EQ(ReadIntSetting(u"", u"MsgDlgValue", 0), mrIgnore);
  // The next Execute returns what was stored for the cancel.
  EXPECT_EQ(dlg.Execute(QStringLiteral("Q"), mtWarning, mbOK | mbCancel, 0), mrIgnore);
}

TEST_F(MessageDlgTest, ReservedAndMissingNamesAreRefused) {
  TMessageDlg dlg;
  // The reserved name is refused in any letter case, each time with the same message.
  for (const char* name : {"MsgDlgValue", "msgdlgvalue", "MSGDLGVALUE"}) {
    try {
      dlg.SetIniItem(QString::fromLatin1(name));
      ADD_FAILURE() << name;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(),
                   "MsgDlgValue is reserved for internal use by this component.\n"
                   "Please select another name for the IniItem property.");
    }
  }
  dlg.CheckBox = true;
  // With CheckBox on and no IniSection, Execute throws. Only the message for the missing item,
  // once the section is set, is checked.
  EXPECT_THROW(dlg.Execute(QStringLiteral("x"), mtWarning, mbOK, 0), std::invalid_argument);
  dlg.IniSection = kSection;
  try {
    dlg.Execute(QStringLiteral("x"), mtWarning, mbOK, 0);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "IniItem property not specified");
  }
}

TEST_F(MessageDlgTest, TheCountdownClosesWithTheTimeoutResult) {
  TMessageDlg dlg;
  // Countdown of 3 seconds: the first label plus one label after each Tick down to zero gives the
  // 4 entries checked below.
  dlg.TimeOut = 3;
  dlg.ShowCountdown = true;
  dlg.TimeOutResult = trYes;
  QStringList countdown;
  ScopedModalAnswerer answerer([&](const ModalRequest& request) {
    auto* form = qobject_cast<TMessageForm*>(request.dialog);
    countdown << form->CountdownLabel->text();
    while (form->SecondsLeft() > 0) {
      form->Tick();
      countdown << form->CountdownLabel->text();
    }
    // The form's own result after the last tick is passed back, so the mrYes below comes from
    // TimeOutResult trYes and not from a button.
    return ModalAnswer{form->result(), {}, false};
  });
  EXPECT_EQ(dlg.Execute(QStringLiteral("Closing soon"), mtInformation, mbYes | mbNo, 0), mrYes);
  EXPECT_EQ(countdown.size(), 4);
  EXPECT_TRUE(countdown.first().contains(QStringLiteral("3"))) << countdown.first().toStdString();
}

TEST_F(MessageDlgTest, ModelessShowsAndReportsTheButton) {
  TMessageDlg dlg;
  dlg.Modeless = true;
  dlg.CheckBox = true;  // switched off by modeless use
  QSignalSpy closed(&dlg, &TMessageDlg::Closed);
  // A modeless Execute returns mrNone at once and keeps the form. The button pressed later is
  // reported through the Closed signal.
  EXPECT_EQ(dlg.Execute(QStringLiteral("Working"), mtInformation, mbClose, 0), mrNone);
  ASSERT_NE(dlg.Form(), nullptr);
  EXPECT_EQ(dlg.Form()->DontShowAgain, nullptr);
  dlg.SetMsg(QStringLiteral("Still working"));
  EXPECT_EQ(dlg.Form()->MessageLabel->text(), QStringLiteral("Still working"));
  dlg.Form()->Button(mbClose)->click();
  ASSERT_EQ(closed.count(), 1);
  EXPECT_EQ(closed.at(0).at(0).toInt(), mrClose);
}

TEST(YesNoFormTest, ButtonsStaySymmetricalAboutTheCentre) {
  guitest::App();
  TYesNoForm form;
  form.show();
  // At each width the gap between the buttons stays 12 pixels wide and centred. geometry().right()
  // is the last pixel column, so adding 1 gives the button's edge: at width 600, centre 300, Yes
  // ends at 294 and No starts at 306.
  for (const int width : {462, 600, 977}) {
    form.resize(width, 200);
    const int centre = form.width() / 2;
    EXPECT_EQ(form.YesButton->geometry().right() + 1, centre - 6) << width;
    EXPECT_EQ(form.NoButton->geometry().left(), centre + 6) << width;
  }
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Confirm"));
  EXPECT_EQ(form.minimumSize(), QSize(462, 115));

  ScopedModalAnswerer yes([](const ModalRequest& request) {
    EXPECT_EQ(request.kind, QStringLiteral("YesNoForm"));
    auto* asked = qobject_cast<TYesNoForm*>(request.dialog);
    EXPECT_EQ(asked->Memo->toPlainText(), QStringLiteral("/a/x.txt\n/b/x.txt"));
    return ModalAnswer{QDialog::Accepted, {}, false};
  });
  // Ask turns the \r\n into \n for the memo and returns true when the answer is Accepted.
  EXPECT_TRUE(TYesNoForm::Ask(QStringLiteral("/a/x.txt\r\n/b/x.txt")));
}

TEST(ResultFormTest, OkStaysCentredAndEscCloses) {
  guitest::App();
  TResultForm form;
  form.SetLines(QStringLiteral("Found 3 groups\r\n12 files"));
  EXPECT_EQ(form.ResultMemo->toPlainText(), QStringLiteral("Found 3 groups\n12 files"));
  form.show();
  form.resize(700, 300);
  const QRect ok = form.OKButton->geometry();
  // One pixel of tolerance allows for an odd remainder when the free width is split in two.
  EXPECT_LE(std::abs(ok.center().x() - form.width() / 2), 1);
  // Escape must hide the result window without any button being pressed.
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
}

TEST(AboutFormTest, ShowsTitleLinuxAndNotice) {
  guitest::App();
  TAboutForm form(QStringLiteral("Veltrosa 0.1.0.0 (64-bit)"));
  const QStringList lines = form.InfoMemo->toPlainText().split(QLatin1Char('\n'));
  // Six lines: the title given, the platform line, a blank line, and three more not checked here.
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[0], QStringLiteral("Veltrosa 0.1.0.0 (64-bit)"));
  EXPECT_EQ(lines[1], QStringLiteral("For Linux"));
  EXPECT_TRUE(lines[2].isEmpty());
  EXPECT_FALSE(form.Image1->pixmap().isNull()) << "the compiled-in icon renders";
  EXPECT_EQ(form.Image1->size(), QSize(128, 128));
}

TEST(ButtonEditTest, ButtonSitsInsideTheRightEdgeAndClicksReachTheCaller) {
  guitest::App();
  QWidget window;
  TButtonEdit edit(&window);
  edit.resize(240, 26);
  window.show();
  QSignalSpy clicked(&edit, &TButtonEdit::ButtonClicked);
  const QRect button = edit.Button()->geometry();
  EXPECT_EQ(button.width(), button.height());
  EXPECT_LE(button.right(), edit.width() - 1);
  // The right text margin leaves room for the square button plus 2 pixels, so typed text stops
  // short of it.
  EXPECT_GE(edit.textMargins().right(), button.width() + 2);
  EXPECT_EQ(edit.Button()->text(), QStringLiteral("..."));
  // NoFocus keeps a click on the button from taking focus away from the text.
  EXPECT_EQ(edit.Button()->focusPolicy(), Qt::NoFocus);
  edit.Button()->click();
  EXPECT_EQ(clicked.count(), 1);
  edit.setEnabled(false);
  // Disabling the edit must disable its button too.
  EXPECT_FALSE(edit.Button()->isEnabled());
}

TEST(HelpTopicsTest, TopicsHavePagesOfTheInstalledGuide) {
  guitest::App();
  for (const int topic : {kHelpContents, kHelpMainWindow, kHelpOptions, kHelpFolders,
                          kHelpAfterScan, kHelpFileErrors}) {
    // Each topic must resolve to an existing local file; the check depends on the guide being
    // beside the test program.
    const QUrl url = HelpPageUrl(HelpTopicPage(topic));
    EXPECT_TRUE(url.isLocalFile());
    // The build tree carries the guide beside the test program, as an installation does.
    EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile()) << url.toString().toStdString();
  }
  EXPECT_EQ(HelpPageUrl(QString::fromLatin1(kFolderHelpPage)).fragment(),
            QStringLiteral("exclude-from-auto-check"));
  // A full https URL passes through unchanged instead of being taken as a page of the guide.
  EXPECT_EQ(HelpPageUrl(QStringLiteral("https://example.org/x")).toString(),
            QStringLiteral("https://example.org/x"));
  // The file-error help named by the operation window is a page of the installed guide.
  const QUrl fileErrors(QString::fromStdU16String(kFileErrorsHelpUrl));
  EXPECT_TRUE(fileErrors.isLocalFile()) << fileErrors.toString().toStdString();
  EXPECT_EQ(fileErrors.fileName(), HelpTopicPage(kHelpFileErrors));
  EXPECT_TRUE(QFileInfo(HelpFolder() + QLatin1Char('/') + fileErrors.fileName()).isFile());
  const QString mail = TellAFriendUrl().toString();
  // A mailto URL with a subject and no recipient, so the user picks who receives it.
  EXPECT_TRUE(mail.startsWith(QStringLiteral("mailto:?subject="))) << mail.toStdString();
}

}  // namespace
