#include "widgets/TaskbarProgress.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProgressBar>
#include <QTimer>
#include <QVariantMap>

namespace {

// A connection of our own (not the shared session bus object), connected anew when the bus
// went away, so a dock that starts later or a restarted bus still get the updates.
QDBusConnection LauncherBus() {
  const QString name = QStringLiteral("veltrosa-launcher-entry");
  QDBusConnection bus(name);
  if (bus.isConnected()) return bus;
  QDBusConnection::disconnectFromBus(name);
  return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

}  // namespace

TTaskbarListProgress::TTaskbarListProgress(QProgressBar* bar, QObject* parent, const QString& desktopId)
    : QObject(parent), bar_(bar), appUri_(QStringLiteral("application://") + desktopId) {
  // Any path works for the signal; one per program keeps listeners' bookkeeping simple.
  objectPath_ = QStringLiteral("/com/canonical/unity/launcherentry/%1").arg(qHash(appUri_));
}

bool TTaskbarListProgress::SessionBusAvailable() {
  // Only an existing bus: an empty address would make the D-Bus library try to launch one.
  const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  if (address.isEmpty()) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo::exists(QString::fromLocal8Bit(runtime) + QStringLiteral("/bus")))
      return false;
  }
  return LauncherBus().isConnected();
}

void TTaskbarListProgress::SetState(TState state) { state_ = state; }

void TTaskbarListProgress::SetMarquee(bool on) { marquee_ = on; }

bool TTaskbarListProgress::ProgressVisible() const {
  if (marquee_) return true;
  return bar_ && bar_->value() > bar_->minimum();
}

double TTaskbarListProgress::ProgressFraction() const {
  // The launcher entry protocol has no marquee: a busy program shows an empty bar.
  if (!bar_ || marquee_) return 0.0;
  const double range = double(bar_->maximum()) - bar_->minimum();
  if (range <= 0) return 0.0;
  return qBound(0.0, (double(bar_->value()) - bar_->minimum()) / range, 1.0);
}

void TTaskbarListProgress::Refresh() {
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    pending_ = false;
    SendUpdate();
  });
}

void TTaskbarListProgress::SendUpdate() {
  if (!SessionBusAvailable()) return;
  QVariantMap properties;
  properties.insert(QStringLiteral("progress-visible"), ProgressVisible());
  properties.insert(QStringLiteral("progress"), ProgressFraction());
  // An error asks for attention; a paused bar simply stays where it is.
  properties.insert(QStringLiteral("urgent"), state_ == TState::Error);
  QDBusMessage signal = QDBusMessage::createSignal(
      objectPath_, QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
  signal << appUri_ << properties;
  LauncherBus().send(signal);
}
