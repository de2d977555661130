#pragma once
// TTaskbarListProgress mirrors one progress bar on the program's dock or taskbar entry, via
// the com.canonical.Unity.LauncherEntry signal that docks and task managers listen to (Plank,
// Dash to Dock, KDE's task manager, ...). Without a session bus it does nothing, silently.
//
// The caller changes its bar, then asks for Refresh(); the update is sent from the event
// loop, once for any number of requests in between. A bar at its minimum with no marquee
// shows no progress.
#include <QObject>
#include <QPointer>
#include <QString>

class QProgressBar;

class TTaskbarListProgress final : public QObject {
  Q_OBJECT

public:
  enum class TState { Normal, Error, Paused };

  // desktopId: the .desktop file that names the program ("veltrosa.desktop").
  explicit TTaskbarListProgress(QProgressBar* bar, QObject* parent = nullptr,
                                const QString& desktopId = QStringLiteral("veltrosa.desktop"));

  void SetState(TState state);
  TState State() const { return state_; }
  void SetMarquee(bool on);
  bool Marquee() const { return marquee_; }
  // Posts an update built from the bar's current values.
  void Refresh();

  // What the next update sends: visible, and the fraction 0..1 of the bar's range.
  bool ProgressVisible() const;
  double ProgressFraction() const;
  // True when a session bus was found (updates are sent).
  static bool SessionBusAvailable();

private:
  void SendUpdate();

  QPointer<QProgressBar> bar_;
  QString appUri_;
  QString objectPath_;
  TState state_ = TState::Normal;
  bool marquee_ = false;
  bool pending_ = false;
};
