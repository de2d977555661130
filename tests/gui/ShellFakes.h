#pragma once
// Test doubles of the desktop: a file manager on a private D-Bus daemon, and a catcher of the
// URLs the program asks the desktop to open.
#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <QUrl>

// org.freedesktop.FileManager1 as a file manager offers it; records every call.
class TFakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
  QStringList Calls() {
    QMutexLocker lock(&mutex_);
    return calls_;
  }

public slots:
  void ShowItems(const QStringList& uris, const QString&) { Record("ShowItems", uris); }
  void ShowItemProperties(const QStringList& uris, const QString&) {
    Record("ShowItemProperties", uris);
  }
  void ShowFolders(const QStringList& uris, const QString&) { Record("ShowFolders", uris); }

private:
  void Record(const char* method, const QStringList& uris) {
    QMutexLocker lock(&mutex_);
    calls_ << QStringLiteral("%1 %2").arg(QLatin1String(method), uris.join(QLatin1Char(' ')));
  }
  QMutex mutex_;
  QStringList calls_;
};

// Records the URLs handed to QDesktopServices::openUrl while it is installed.
class TUrlCatcher : public QObject {
  Q_OBJECT
public:
  QList<QUrl> urls;
public slots:
  void Open(const QUrl& url) { urls << url; }
};

// A private session bus for one test: its own dbus-daemon, ended with the object.
class TPrivateBus {
public:
  TPrivateBus() {
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000)) return;
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {}
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~TPrivateBus() {
    QDBusConnection::disconnectFromBus(QStringLiteral("test-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("test-fm"));
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
  bool Ready() const { return !address_.isEmpty(); }
  QDBusConnection Connect(const QString& name) const {
    return QDBusConnection::connectToBus(address_, name);
  }

private:
  QProcess daemon_;
  QString address_;
};
