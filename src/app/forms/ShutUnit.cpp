/*
 * Maps the AfterScan choices to power actions, carries them out through systemd-logind on the
 * system bus, and shows the countdown dialog that comes before them. PowerActionAllowed asks
 * logind's Can methods or looks up the caller's session, and StartPowerAction sends the matching
 * request without waiting for its reply. AfterScanActionProblem and CheckAfterScanAction turn a
 * refusal into a message. TShutForm ticks once a second from 30, checks the action again silently
 * at zero, and only then starts it and accepts.
 */
#include "app/forms/ShutUnit.h"

#include "widgets/FormBounds.h"
#include "widgets/MsgBoxes.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
// Blocking calls wait at most 5 s for logind's answer.
constexpr int kCallTimeoutMs = 5000;

// Indexed by the AfterScan value; AfterScanText checks the range before reading.
const char* const kAfterScanTexts[] = {
    "Display Results",
    "Save project and display results",
    "Save project and close application",
    "Save project and Log Out",
    "Save project and Suspend Computer",
    "Save project and Hibernate Computer",
    "Save project and Shutdown Computer",
};

// The constructor reads only entries 2 to 6, whose %d is replaced with the seconds left.
const char* const kCountdownLines[] = {
    "",
    "",
    "Program will close after %d sec...",
    "System log out after %d sec...",
    "System suspend after %d sec...",
    "System hibernate after %d sec...",
    "System shut down after %d sec...",
};

QDBusConnection SystemBus() {
  const QString address = SystemBusAddress();
  // The name includes the address, so a changed DBUS_SYSTEM_BUS_ADDRESS gets a connection of its
  // own.
  const QString name = QStringLiteral("veltrosa-power:") + address;
  // One connection per address, kept while it lives; a bus that went away (a restarted
  // daemon) is connected to anew.
  QDBusConnection bus(name);
  if (bus.isConnected()) return bus;
  // connectToBus hands back a connection already registered under the name, so the dead one is
  // dropped first.
  QDBusConnection::disconnectFromBus(name);
  return QDBusConnection::connectToBus(address, name);
}

QDBusMessage ManagerCall(const QString& method) {
  return QDBusMessage::createMethodCall(kService, kManagerPath, kManager, method);
}

// The object path of the caller's session ("auto": the caller's, else the user's display
// session), or empty.
QString CallerSession() {
  QDBusConnection bus = SystemBus();
  if (!bus.isConnected()) return QString();
  QDBusMessage call = ManagerCall(QStringLiteral("GetSession"));
  call << QStringLiteral("auto");
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return QString();
  // The first reply argument is an object path; its string is the session that log off terminates.
  return qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
}

bool CanDo(const QString& method) {
  QDBusConnection bus = SystemBus();
  if (!bus.isConnected()) return false;
  const QDBusMessage reply = bus.call(ManagerCall(method), QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  const QString answer = reply.arguments().first().toString();
  // Any other answer counts as not allowed.
  return answer == QLatin1String("yes") || answer == QLatin1String("challenge");
}

// Fire and forget: the result of the request is not waited for (the system may be going down,
// or asking for a password).
bool Send(const QDBusMessage& message) {
  QDBusConnection bus = SystemBus();
  // send only queues the message; true means it went out, not that logind acted on it.
  return bus.isConnected() && bus.send(message);
}

bool SendManagerAction(const QString& method) {
  QDBusMessage call = ManagerCall(method);
  call << true;  // interactive: the system may ask for a password
  return Send(call);
}

}  // namespace

// 0, 1 and any value outside 2 .. 6 give None.
TPowerAction PowerActionOf(int afterScan) {
  switch (afterScan) {
    case 2: return TPowerAction::CloseProgram;
    case 3: return TPowerAction::LogOff;
    case 4: return TPowerAction::Suspend;
    case 5: return TPowerAction::Hibernate;
    case 6: return TPowerAction::PowerOff;
    default: return TPowerAction::None;
  }
}

// Empty for a value outside 0 .. 6.
QString AfterScanText(int afterScan) {
  if (afterScan < 0 || afterScan > 6) return QString();
  return QString::fromLatin1(kAfterScanTexts[afterScan]);
}

QString SystemBusAddress() {
  const QString address = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
  // An unset or empty variable falls back to the standard socket path.
  return address.isEmpty() ? QStringLiteral("unix:path=/run/dbus/system_bus_socket") : address;
}

bool PowerActionAllowed(TPowerAction action) {
  switch (action) {
    case TPowerAction::None:
    case TPowerAction::CloseProgram: return true;
    // Log off counts as possible whenever logind reports a session for the caller; no Can method
    // is asked.
    case TPowerAction::LogOff: return !CallerSession().isEmpty();
    case TPowerAction::Suspend: return CanDo(QStringLiteral("CanSuspend"));
    case TPowerAction::Hibernate: return CanDo(QStringLiteral("CanHibernate"));
    case TPowerAction::PowerOff: return CanDo(QStringLiteral("CanPowerOff"));
  }
  // Reached only for a value outside the enumerators.
  return false;
}

bool StartPowerAction(TPowerAction action) {
  switch (action) {
    case TPowerAction::None:
    case TPowerAction::CloseProgram: return true;
    case TPowerAction::LogOff: {
      const QString session = CallerSession();
      if (session.isEmpty()) return false;
      // Terminate goes to the session object itself, not to the manager, and carries no
      // interactive flag.
      return Send(QDBusMessage::createMethodCall(kService, session, kSession, QStringLiteral("Terminate")));
    }
    case TPowerAction::Suspend: return SendManagerAction(QStringLiteral("Suspend"));
    case TPowerAction::Hibernate: return SendManagerAction(QStringLiteral("Hibernate"));
    case TPowerAction::PowerOff: return SendManagerAction(QStringLiteral("PowerOff"));
  }
  return false;
}

// An allowed action, None and CloseProgram give an empty reason; log out and shut down share one
// message.
QString AfterScanActionProblem(int afterScan) {
  const TPowerAction action = PowerActionOf(afterScan);
  if (PowerActionAllowed(action)) return QString();
  switch (action) {
    case TPowerAction::LogOff:
    case TPowerAction::PowerOff:
      return QStringLiteral("You don't have permissions to log out or shut down the system!\r\n"
                            "Please change the after scan setting.");
    case TPowerAction::Suspend:
      return QStringLiteral("Suspend is not supported on this system!\r\nPlease change the after scan setting.");
    case TPowerAction::Hibernate:
      return QStringLiteral("Hibernate is not supported on this system!\r\nPlease change the after scan setting.");
    default:
      return QString();
  }
}

bool CheckAfterScanAction(int afterScan, bool silent, QWidget* owner) {
  const QString problem = AfterScanActionProblem(afterScan);
  if (problem.isEmpty()) return true;
  // The countdown passes silent, so an action that has become impossible shows no box there.
  if (!silent) ErrorBox(problem, owner);
  return false;
}

// ---------------------------------------------------------------------------------------

TShutForm::TShutForm(int afterScan, QWidget* parent) : QDialog(parent), afterScan_(afterScan) {
  setObjectName(QStringLiteral("ShutForm"));
  setWindowTitle(QStringLiteral("Warning"));
  // The title bar has no close button, so Cancel, Esc or the timer end the dialog.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  // The dialog takes the size of its contents and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  GroupBox = new QGroupBox(this);
  auto* inner = new QVBoxLayout(GroupBox);
  inner->setContentsMargins(12, 12, 12, 12);
  inner->setSpacing(10);
  ShutLabel = new QLabel(GroupBox);
  ShutLabel->setObjectName(QStringLiteral("ShutLabel"));
  ShutLabel->setAlignment(Qt::AlignCenter);
  ShutLabel->setWordWrap(true);
  // Plain text, so the item text is never read as markup.
  ShutLabel->setTextFormat(Qt::PlainText);
  ShutLabel->setMinimumSize(297, 95);
  inner->addWidget(ShutLabel);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), GroupBox);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  CancelButton->setDefault(true);
  CancelButton->setMinimumWidth(88);
  inner->addWidget(CancelButton, 0, Qt::AlignHCenter);
  layout->addWidget(GroupBox);
  connect(CancelButton, &QPushButton::clicked, this, &TShutForm::CancelButtonClick);

  // For 2 to 6 the countdown sentence and the Cancel hint follow the blank line; for example 4
  // adds "System suspend after %d sec...".
  CountdownTemplate = QStringLiteral("You have set the 'After scan' option to \r\n'") +
                      AfterScanText(afterScan) + QStringLiteral("'\r\n\r\n");
  if (afterScan >= 2 && afterScan <= 6)
    CountdownTemplate += QString::fromLatin1(kCountdownLines[afterScan]) +
                         QStringLiteral("\r\n\r\nPress Cancel button to abort.");
  // The label shows 30 at once, a second before the first tick.
  ShowCountdown();

  ShutTimer = new QTimer(this);
  ShutTimer->setInterval(1000);
  connect(ShutTimer, &QTimer::timeout, this, &TShutForm::CountDown);
  ShutTimer->start();
}

void TShutForm::showEvent(QShowEvent* event) {
  CenterOnOwner(this, parentWidget());
  CancelButton->setFocus();
  QDialog::showEvent(event);
}

void TShutForm::ShowCountdown() {
  QString text = CountdownTemplate;
  // With 12 seconds left the line reads "System suspend after 12 sec..."; the template's \r\n
  // pairs become \n for the label.
  text.replace(QStringLiteral("%d"), QString::number(CountdownSeconds));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  ShutLabel->setText(text);
}

void TShutForm::CountDown() {
  // Ticks after reaching 0 change nothing, so a form left open stays at 0.
  if (CountdownSeconds <= 0) return;
  --CountdownSeconds;
  ShowCountdown();
  if (CountdownSeconds > 0) return;
  ShutTimer->stop();
  // The capability may have gone during the scan: then wait for Cancel, without a message.
  if (!CheckAfterScanAction(afterScan_, true, this)) return;
  // The dialog is accepted whether or not the request could be sent.
  StartPowerAction(PowerActionOf(afterScan_));
  accept();
}

void TShutForm::CancelButtonClick() {
  ShutTimer->stop();
  reject();
}

// accept() and reject() both end up here, so every way out stops the timer.
void TShutForm::done(int result) {
  ShutTimer->stop();
  QDialog::done(result);
}
