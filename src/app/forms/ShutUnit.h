#pragma once
// After-scan power actions and TShutForm, the 30-second countdown before them.
//
// Log off, stand-by, hibernate and shut down are asked of systemd-logind over the system
// D-Bus (org.freedesktop.login1): CanSuspend/Suspend, CanHibernate/Hibernate,
// CanPowerOff/PowerOff, and Terminate of the caller's session for log off. A capability
// answered "yes" or "challenge" (the system may ask for a password) counts as allowed.
//
// The main window checks the chosen action before a scan starts:
//   if (!CheckAfterScanAction(Settings->AfterScan, false, this)) return;  // message shown
// and scan completion runs the countdown for "AfterScan" 2 to 6:
//   TShutForm form(Settings->AfterScan, this);
//   const bool ranOut = ExecModal(form) == QDialog::Accepted;  // action started
//   if (ranOut && Settings->AfterScan == 2) close();
#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;

// The "AfterScan" choices, 0..6.
enum class TPowerAction { None, CloseProgram, LogOff, Suspend, Hibernate, PowerOff };
TPowerAction PowerActionOf(int afterScan);
// The item text of an "AfterScan" value ("Display Results", ...).
QString AfterScanText(int afterScan);

// The address of the system bus the power requests go to: $DBUS_SYSTEM_BUS_ADDRESS, else the
// standard socket. The one place the address comes from (the tests point it at a private bus).
QString SystemBusAddress();

// True when logind would carry out the action for this user (no D-Bus: false).
bool PowerActionAllowed(TPowerAction action);
// Sends the request to logind and returns at once; false when it could not be sent.
bool StartPowerAction(TPowerAction action);

// The reason why the "AfterScan" choice cannot be carried out, or empty when it can.
QString AfterScanActionProblem(int afterScan);
// True when the choice can be carried out; otherwise, unless silent, shows the reason with
// ErrorBox.
bool CheckAfterScanAction(int afterScan, bool silent, QWidget* owner = nullptr);

class TShutForm final : public QDialog {
  Q_OBJECT

public:
  explicit TShutForm(int afterScan, QWidget* parent = nullptr);

  QGroupBox* GroupBox = nullptr;
  QLabel* ShutLabel = nullptr;
  QPushButton* CancelButton = nullptr;
  QTimer* ShutTimer = nullptr;

  int CountdownSeconds = 30;
  QString CountdownTemplate;  // "%d" stands for the seconds left

  int AfterScan() const { return afterScan_; }
  // One second: counts down; at 0 checks the action again (silently) and starts it, closing
  // with Accepted, or stays open at 0 when the action is no longer possible.
  void CountDown();
  void CancelButtonClick();
  // However the window closes (Cancel, Esc, the window manager), the countdown stops.
  void done(int result) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void ShowCountdown();
  int afterScan_;
};
