// After-scan power actions against a fake logind on a private bus, and the countdown window.
#include "app/forms/ShutUnit.h"

#include "GuiTestKit.h"
#include "PrivateBus.h"
#include "widgets/ModalSeam.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using guitest::FakeLogind;
using guitest::PrivateBus;

// Fixture that gives each power test its own dbus-daemon with a fake logind. It records every
// message box text in errors instead of showing it.
class PowerTest : public ::testing::Test {
protected:
  void SetUp() override {
    guitest::App();
    // Refuse to run unless every power request goes to the private bus this test started.
    ASSERT_EQ(SystemBusAddress(), PrivateBus::Address()) << "the power code would reach another bus";
    // The bus starts before the fake logind that registers on it. TearDown removes them in the
    // reverse order.
    bus = std::make_unique<PrivateBus>();
    ASSERT_TRUE(bus->Running()) << "dbus-daemon did not start";
    logind = std::make_unique<FakeLogind>(PrivateBus::Address());
    ASSERT_TRUE(logind->Registered());
  }
  void TearDown() override {
    logind.reset();
    bus.reset();
  }

  QStringList errors;
  // Each message box is answered with a default ModalAnswer and its text is kept, so tests can
  // check which refusals were shown.
  ScopedModalAnswerer answerer{[this](const ModalRequest& request) {
    errors << request.text;
    return ModalAnswer{};
  }};
  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<FakeLogind> logind;
};

TEST_F(PowerTest, YesAndChallengeAllowAnActionNoAndNaDoNot) {
  struct Case {
    const char* answer;
    bool allowed;
  };
  // Each pass sets all three capabilities to the same answer: "yes" and "challenge" must allow the
  // action, "no" and "na" must refuse it.
  for (const Case c : {Case{"yes", true}, Case{"challenge", true}, Case{"no", false}, Case{"na", false}}) {
    logind->State().canSuspend = QString::fromLatin1(c.answer);
    logind->State().canHibernate = QString::fromLatin1(c.answer);
    logind->State().canPowerOff = QString::fromLatin1(c.answer);
    EXPECT_EQ(PowerActionAllowed(TPowerAction::Suspend), c.allowed) << c.answer;
    EXPECT_EQ(PowerActionAllowed(TPowerAction::Hibernate), c.allowed) << c.answer;
    EXPECT_EQ(PowerActionAllowed(TPowerAction::PowerOff), c.allowed) << c.answer;
  }
  // Log off ignores the Can* answers and follows hasSession, which is true until it is cleared on
  // the next line.
  EXPECT_TRUE(PowerActionAllowed(TPowerAction::LogOff));
  logind->State().hasSession = false;
  EXPECT_FALSE(PowerActionAllowed(TPowerAction::LogOff));
}

TEST_F(PowerTest, CheckAfterScanActionShowsTheReasonUnlessSilent) {
  logind->State().canSuspend = QStringLiteral("no");
  logind->State().canHibernate = QStringLiteral("na");
  logind->State().canPowerOff = QStringLiteral("no");
  logind->State().hasSession = false;
  struct Case {
    int afterScan;
    bool ok;
    const char* message;
  };
  // Settings 0 to 2 need no power capability. Settings 3 (log off) and 6 (power off) share the
  // permission message; 4 and 5 name the unsupported action.
  const Case cases[] = {
      {0, true, ""}, {1, true, ""}, {2, true, ""},
      {3, false, "You don't have permissions to log out or shut down the system!\r\nPlease change the after scan setting."},
      {4, false, "Suspend is not supported on this system!\r\nPlease change the after scan setting."},
      {5, false, "Hibernate is not supported on this system!\r\nPlease change the after scan setting."},
      {6, false, "You don't have permissions to log out or shut down the system!\r\nPlease change the after scan setting."},
  };
  for (const Case& c : cases) {
    errors.clear();
    // With silent set to true the verdict is the same but nothing is shown.
    EXPECT_EQ(CheckAfterScanAction(c.afterScan, true), c.ok) << c.afterScan;
    EXPECT_TRUE(errors.isEmpty()) << "silent";
    EXPECT_EQ(CheckAfterScanAction(c.afterScan, false), c.ok) << c.afterScan;
    if (c.ok) {
      EXPECT_TRUE(errors.isEmpty());
    } else {
      ASSERT_EQ(errors.size(), 1) << c.afterScan;
      // The expected texts carry \r\n and the shown text has \n, so the expectation is converted
      // before the comparison.
      EXPECT_EQ(errors.first(), QString::fromLatin1(c.message).replace("\r\n", "\n"));
    }
  }
}

TEST_F(PowerTest, TheCountdownStartsTheActionWhenItRunsOut) {
  struct Case {
    int afterScan;
    const char* call;
  };
  // Each afterScan value maps to the call the fake records: 3 ends the session named _31, and 4 to
  // 6 call the matching logind method.
  for (const Case c : {Case{3, "Terminate _31"}, Case{4, "Suspend(true)"}, Case{5, "Hibernate(true)"},
                       Case{6, "PowerOff(true)"}}) {
    // A fresh FakeLogind for each case keeps the call list empty until the last tick, which the
    // check before that tick relies on.
    logind.reset();
    logind = std::make_unique<FakeLogind>(PrivateBus::Address());
    ASSERT_TRUE(logind->Registered());
    TShutForm form(c.afterScan);
    // 29 ticks take the 30-second count down to 1; the 30th tick reaches zero and starts the
    // action.
    for (int i = 0; i < 29; ++i) form.CountDown();
    EXPECT_EQ(form.CountdownSeconds, 1);
    EXPECT_TRUE(logind->Calls().isEmpty()) << "nothing is asked before the end";
    form.CountDown();
    EXPECT_EQ(form.result(), QDialog::Accepted) << c.afterScan;
    // The request is sent without waiting for an answer: wait for it to arrive.
    EXPECT_TRUE(QTest::qWaitFor([&] { return logind->Calls().contains(QString::fromLatin1(c.call)); }, 5000))
        << c.afterScan << ": " << logind->Calls().join(", ").toStdString();
  }
}

TEST_F(PowerTest, ACapabilityGoneDuringTheScanLeavesTheCountdownAtZero) {
  TShutForm form(5);
  // The capability turns to "no" after the form is built. The single CanHibernate call recorded
  // below shows it is asked only when the count runs out, and that answer stops the action.
  logind->State().canHibernate = QStringLiteral("no");
  // 35 ticks are more than the 30 needed, which shows the count stops at zero rather than going
  // below it.
  for (int i = 0; i < 35; ++i) form.CountDown();
  EXPECT_EQ(form.CountdownSeconds, 0);
  EXPECT_FALSE(form.ShutTimer->isActive());
  EXPECT_NE(form.result(), QDialog::Accepted);
  EXPECT_TRUE(errors.isEmpty()) << "no message at the end of the countdown";
  EXPECT_TRUE(form.ShutLabel->text().contains(QStringLiteral("after 0 sec...")));
  EXPECT_EQ(logind->Calls(), QStringList{QStringLiteral("CanHibernate")});
  form.CancelButton->click();
  EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST(ShutFormTest, CountsDownFromThirtyAndCancelStopsIt) {
  guitest::App();
  // afterScan 2 means save and close. The label starts at 30 seconds and the timer ticks once a
  // second.
  TShutForm form(2);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Warning"));
  EXPECT_EQ(form.ShutLabel->text(),
            QStringLiteral("You have set the 'After scan' option to \n'Save project and close application'\n\n"
                           "Program will close after 30 sec...\n\nPress Cancel button to abort."));
  EXPECT_TRUE(form.ShutTimer->isActive());
  EXPECT_EQ(form.ShutTimer->interval(), 1000);
  form.CountDown();
  EXPECT_TRUE(form.ShutLabel->text().contains(QStringLiteral("after 29 sec...")));
  form.CancelButton->click();
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_FALSE(form.ShutTimer->isActive());
}

TEST(ShutFormTest, ClosingTheProgramNeedsNoBusAndRunsOut) {
  guitest::App();
  TShutForm form(2);
  // 30 ticks run the count out. No bus is set up in this test, so accepting shows that closing the
  // program needs none.
  for (int i = 0; i < 30; ++i) form.CountDown();
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST(ShutFormTest, WithoutABusEveryPowerActionIsRefused) {
  guitest::App();
  // No daemon runs: the address names a socket that does not exist.
  for (const TPowerAction action : {TPowerAction::LogOff, TPowerAction::Suspend,
                                    TPowerAction::Hibernate, TPowerAction::PowerOff}) {
    // When the bus cannot be reached, both the check and the start report false.
    EXPECT_FALSE(PowerActionAllowed(action));
    EXPECT_FALSE(StartPowerAction(action));
  }
}

}  // namespace

