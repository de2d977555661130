#pragma once
// A private D-Bus daemon for the tests, and a fake systemd-logind on it.
//
// Before any test runs, the system and session bus addresses of the test program point at a
// socket in the test's temporary home, so no test can reach the machine's real buses. A
// PrivateBus starts a dbus-daemon listening on exactly that socket; tests that talk to logind
// require (RequirePrivateSystemBus) that the power code's bus address is that private one.
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QThread;

namespace guitest {

class PrivateBus {
public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool Running() const;
  // The address the daemon listens on (the one both bus variables name).
  static QString Address();

private:
  std::unique_ptr<QProcess> daemon_;
};

// What the fake logind answers and what it was asked to do.
struct FakeLogindState {
  QString canPowerOff = QStringLiteral("yes");
  QString canSuspend = QStringLiteral("yes");
  QString canHibernate = QStringLiteral("yes");
  bool hasSession = true;
  QStringList calls;  // "PowerOff(true)", "Suspend(true)", "Terminate /org/.../session/_31", ...
};

// Owns org.freedesktop.login1 on the private bus; serves calls on a thread of its own, so the
// blocking calls of the code under test get their answers.
class FakeLogind {
public:
  explicit FakeLogind(const QString& address);
  ~FakeLogind();
  bool Registered() const { return registered_; }
  FakeLogindState& State();
  QStringList Calls();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool registered_ = false;
};

}  // namespace guitest
