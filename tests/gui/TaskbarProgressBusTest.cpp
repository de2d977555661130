// The dock progress mirror sends its updates to a private session bus.
#include "widgets/TaskbarProgress.h"

#include "GuiTestKit.h"
#include "PrivateBus.h"

#include <QDBusConnection>
#include <QProgressBar>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

using guitest::PrivateBus;

namespace {

class LauncherListener final : public QObject {
  Q_OBJECT

public:
  QString appUri;
  QVariantMap properties;
  int count = 0;

public slots:
  void Update(const QString& uri, const QVariantMap& props) {
    appUri = uri;
    properties = props;
    ++count;
  }
};

TEST(TaskbarProgressBusTest, RefreshSendsTheLauncherEntryUpdate) {
  guitest::App();
  ASSERT_EQ(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), PrivateBus::Address());
  PrivateBus bus;
  ASSERT_TRUE(bus.Running());
  QDBusConnection dock = QDBusConnection::connectToBus(PrivateBus::Address(), QStringLiteral("test-dock"));
  LauncherListener listener;
  ASSERT_TRUE(dock.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                           QStringLiteral("Update"), &listener, SLOT(Update(QString, QVariantMap))));
  QProgressBar bar;
  bar.setRange(0, 100);
  bar.setValue(40);
  TTaskbarListProgress taskbar(&bar);
  taskbar.Refresh();
  taskbar.Refresh();  // coalesced into one update
  ASSERT_TRUE(QTest::qWaitFor([&] { return listener.count > 0; }, 5000));
  EXPECT_EQ(listener.appUri, QStringLiteral("application://veltrosa.desktop"));
  EXPECT_TRUE(listener.properties.value(QStringLiteral("progress-visible")).toBool());
  EXPECT_DOUBLE_EQ(listener.properties.value(QStringLiteral("progress")).toDouble(), 0.4);

  bar.setValue(0);
  taskbar.Refresh();
  // Signals of one sender arrive in order: a second update of the first two refreshes would
  // arrive before this one and still show the progress.
  ASSERT_TRUE(QTest::qWaitFor([&] { return listener.count > 1; }, 5000));
  EXPECT_FALSE(listener.properties.value(QStringLiteral("progress-visible")).toBool());
  EXPECT_EQ(listener.count, 2);
  QDBusConnection::disconnectFromBus(QStringLiteral("test-dock"));
}

}  // namespace

#include "TaskbarProgressBusTest.moc"
