/*
 * Points both bus addresses of the test program at a socket under the test home before main runs,
 * and PrivateBus writes a daemon configuration naming that same socket, starts dbus-daemon on it,
 * and on destruction stops it and deletes the socket file. FakeLogind opens its own named
 * connection to a given address, exports a manager object and a session object that run on a
 * worker thread, and claims the login1 name. Both objects append every call they receive to one
 * shared FakeLogindState under one mutex, and tests read that list through Calls. FakeLogind needs
 * a bus already listening at its address; otherwise its constructor returns early and Registered
 * stays false.
 */
#include "PrivateBus.h"

#include "testkit/TempHome.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <cstdlib>

namespace guitest {

namespace {

// Recomputed from TestHome on each call, so the environment variables, the daemon configuration,
// Address and Running all name the same file.
QString SocketPath() {
  return QString::fromStdString((testkit::TestHome() / "dbus-socket").string());
}

// Runs before main: both buses of the test program name the private socket, which does not
// exist until a test starts the daemon, so nothing can reach the machine's own buses.
[[maybe_unused]] const bool kBusesPointed = [] {
  // The overwrite flag 1 replaces any address inherited from the environment, so an existing
  // session or system bus is never used.
  const QByteArray address = ("unix:path=" + SocketPath()).toLocal8Bit();
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address.constData(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", address.constData(), 1);
  return true;
}();

// A session-type bus that lets the test's own connections own any name.
const char kConfig[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:path=%1</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

}  // namespace

QString PrivateBus::Address() { return QStringLiteral("unix:path=") + SocketPath(); }

// Returns early, leaving the daemon unstarted, if the configuration cannot be written or the
// process does not start within 5 seconds; Running then reports false. The %1 in kConfig becomes
// the socket path.
PrivateBus::PrivateBus() : daemon_(std::make_unique<QProcess>()) {
  const QString config = QString::fromStdString((testkit::TestHome() / "dbus-private.conf").string());
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
  file.write(QString::fromLatin1(kConfig).arg(SocketPath()).toUtf8());
  file.close();
  // Removing a leftover file means Running's existence check can only succeed for a socket made by
  // this daemon.
  QFile::remove(SocketPath());
  // Its complaints (e.g. about raising the open-file limit) are not the test's business.
  daemon_->setStandardErrorFile(QProcess::nullDevice());
  // --nofork keeps the daemon itself as the child process, so terminate and kill reach it.
  // --print-address=1 writes the address to standard output, which is what waitForReadyRead waits
  // for.
  daemon_->start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
  if (!daemon_->waitForStarted(5000)) return;
  // The address is printed once the daemon listens.
  daemon_->waitForReadyRead(5000);
}

// Sends a terminate request, kills the daemon if it has not ended within 3 seconds, then waits
// again so the process has ended before its socket file is removed.
PrivateBus::~PrivateBus() {
  if (daemon_->state() != QProcess::NotRunning) {
    daemon_->terminate();
    if (!daemon_->waitForFinished(3000)) daemon_->kill();
    daemon_->waitForFinished(3000);
  }
  QFile::remove(SocketPath());
}

// Both conditions are needed: a running process that has not created its socket yet counts as not
// running.
bool PrivateBus::Running() const {
  return daemon_->state() == QProcess::Running && QFile::exists(SocketPath());
}

// ---------------------------------------------------------------------------------------

struct FakeLogind::Impl {
  // Serialises the worker thread's recording of calls with the test thread's reads in Calls.
  QMutex mutex;
  FakeLogindState state;
  QThread thread;
  QString connectionName;
};

namespace {

// ExportAllSlots makes each public slot a method of the login1 Manager interface; QDBusContext
// supplies sendErrorReply for GetSession.
class FakeManager final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
  FakeManager(QMutex& mutex, FakeLogindState& state) : mutex_(mutex), state_(state) {}

public slots:
  QString CanPowerOff() { return Answer(&FakeLogindState::canPowerOff, "CanPowerOff"); }
  QString CanSuspend() { return Answer(&FakeLogindState::canSuspend, "CanSuspend"); }
  QString CanHibernate() { return Answer(&FakeLogindState::canHibernate, "CanHibernate"); }
  void PowerOff(bool interactive) { Record(QStringLiteral("PowerOff(%1)").arg(interactive ? "true" : "false")); }
  void Suspend(bool interactive) { Record(QStringLiteral("Suspend(%1)").arg(interactive ? "true" : "false")); }
  void Hibernate(bool interactive) { Record(QStringLiteral("Hibernate(%1)").arg(interactive ? "true" : "false")); }
  // With hasSession false it replies with a NoSuchSession error, and the empty path it returns is
  // not sent. Otherwise it returns the fixed path where FakeSession is registered. In both cases
  // the call is recorded first, with its id.
  QDBusObjectPath GetSession(const QString& id) {
    QMutexLocker lock(&mutex_);
    state_.calls << QStringLiteral("GetSession(%1)").arg(id);
    if (!state_.hasSession) {
      sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                     QStringLiteral("Caller does not belong to any known session."));
      return {};
    }
    return QDBusObjectPath(QStringLiteral("/org/freedesktop/login1/session/_31"));
  }

private:
  // Takes a pointer to one answer field. For example, &FakeLogindState::canSuspend records
  // "CanSuspend" and returns whatever the test stored there, "yes" by default.
  QString Answer(QString FakeLogindState::*member, const char* name) {
    QMutexLocker lock(&mutex_);
    state_.calls << QString::fromLatin1(name);
    return state_.*member;
  }
  void Record(const QString& call) {
    QMutexLocker lock(&mutex_);
    state_.calls << call;
  }
  QMutex& mutex_;
  FakeLogindState& state_;
};

class FakeSession final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")

public:
  FakeSession(QMutex& mutex, FakeLogindState& state) : mutex_(mutex), state_(state) {}

public slots:
  // Records the call under the session's path suffix only.
  void Terminate() {
    QMutexLocker lock(&mutex_);
    state_.calls << QStringLiteral("Terminate _31");
  }

private:
  QMutex& mutex_;
  FakeLogindState& state_;
};

}  // namespace

FakeLogind::FakeLogind(const QString& address) : impl_(std::make_unique<Impl>()) {
  // Gives each instance its own connection name, for example "fake-logind-2" for the second.
  // Reusing a name would hand back an earlier connection that is still open.
  static int counter = 0;
  impl_->connectionName = QStringLiteral("fake-logind-%1").arg(++counter);
  QDBusConnection bus = QDBusConnection::connectToBus(address, impl_->connectionName);
  if (!bus.isConnected()) return;
  auto* manager = new FakeManager(impl_->mutex, impl_->state);
  auto* session = new FakeSession(impl_->mutex, impl_->state);
  // Moved before the thread starts, so incoming calls run on that thread and the test thread can
  // block in its own bus calls while they are answered. deleteLater on finished deletes both
  // objects once the thread quits.
  manager->moveToThread(&impl_->thread);
  session->moveToThread(&impl_->thread);
  QObject::connect(&impl_->thread, &QThread::finished, manager, &QObject::deleteLater);
  QObject::connect(&impl_->thread, &QThread::finished, session, &QObject::deleteLater);
  impl_->thread.start();
  // The && chain stops at the first failed step. The name request is retried for up to 3 seconds.
  registered_ = bus.registerObject(QStringLiteral("/org/freedesktop/login1"), manager,
                                   QDBusConnection::ExportAllSlots) &&
                bus.registerObject(QStringLiteral("/org/freedesktop/login1/session/_31"), session,
                                   QDBusConnection::ExportAllSlots) &&
                // A fake that just went away may still hold the name for a moment.
                QTest::qWaitFor([&] { return bus.registerService(QStringLiteral("org.freedesktop.login1")); }, 3000);
}

// Disconnecting first stops new calls from arriving; quit and wait then end the thread, which
// deletes both objects.
FakeLogind::~FakeLogind() {
  QDBusConnection::disconnectFromBus(impl_->connectionName);
  impl_->thread.quit();
  impl_->thread.wait();
}

FakeLogindState& FakeLogind::State() { return impl_->state; }

// Returns a copy taken under the lock, so the list cannot change while the caller reads it.
QStringList FakeLogind::Calls() {
  QMutexLocker lock(&impl_->mutex);
  return impl_->state.calls;
}

}  // namespace guitest

#include "PrivateBus.moc"
