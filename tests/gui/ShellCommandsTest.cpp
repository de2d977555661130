/*
 * Tests run the shell commands (properties, locate in folder, open, file URIs) on files in a
 * temporary folder, with doubles in place of the desktop. A TUrlCatcher, installed as the handler
 * of file URLs, records what would be opened. NoBus gives a connection that reaches no bus, so the
 * commands fall back to the program's own windows. A TPrivateBus with a TFakeFileManager
 * registered as org.freedesktop.FileManager1 records the calls that go to a file manager when one
 * answers. The fixture installs the URL handler in its constructor and removes it in its
 * destructor.
 */
#include "checking/forms/ShellCommands.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "GuiTestKit.h"
#include "ShellFakes.h"
#include "checking/forms/PropertiesForm.h"
#include "platform/FileTime.h"
#include "platform/PathCodec.h"
#include "testkit/TempHome.h"

using namespace guitest;

namespace {

namespace fs = std::filesystem;

// Turns a filesystem path into the QString that the shell commands take, using the UTF-16 result
// of DecodePath.
QString QPath(const fs::path& p) { return QString::fromStdU16String(DecodePath(p.string())); }

// A bus that is never there: every call falls back.
QDBusConnection NoBus() {
  // connectToBus still returns a QDBusConnection, just an unconnected one. The name test-none
  // keeps it apart from the test-client and test-fm connections of the private bus.
  return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/veltrosa-bus"),
                                       QStringLiteral("test-none"));
}

class ShellCommandsTest : public ::testing::Test {
protected:
  ShellCommandsTest() {
    App();
    // While this handler is set, QDesktopServices::openUrl hands every file URL to catcher's Open
    // slot instead of the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
  }
  ~ShellCommandsTest() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  testkit::TempDir dir;
  TUrlCatcher catcher;
  RecordingAnswerer answers;
};

TEST_F(ShellCommandsTest, PropertiesWindowShowsWhatTheFileSystemSays) {
  const fs::path file = dir.write("sub/report 1.txt", std::string(1234, 'x'));
  // Mode 0640 is what the Permissions field must show as rw-r----- (0640).
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // The hard link gives the file a second name, so Links must read 2.
  ASSERT_EQ(::link(file.c_str(), (dir.path() / "sub/second").c_str()), 0);
  timespec times[2] = {{1700000000, 0}, {1600000000, 0}};  // accessed, modified
  // times[0] sets access and times[1] sets modification, so Accessed and Modified show two
  // different instants.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

  TPropertiesForm form(QPath(file));
  // An Error() of 0 means the file was read successfully; the vanished-file test below expects
  // ENOENT instead.
  EXPECT_EQ(form.Error(), 0);
  EXPECT_EQ(form.windowTitle(), "Properties of report 1.txt");
  EXPECT_EQ(form.Field("Name"), "report 1.txt");
  EXPECT_EQ(form.Field("Folder"), QPath(dir.path() / "sub") + "/");
  EXPECT_TRUE(form.Field("Size").contains("bytes)")) << form.Field("Size").toStdString();
  // The size may or may not carry a thousands separator, so both spellings of 1234 pass.
  EXPECT_TRUE(form.Field("Size").contains("1,234") || form.Field("Size").contains("1234"));
  EXPECT_EQ(form.Field("Modified"), QString::fromStdU16String(FileTimeToDisplayText(UnixTimeToFileTime(1600000000, 0))));
  EXPECT_EQ(form.Field("Accessed"), QString::fromStdU16String(FileTimeToDisplayText(UnixTimeToFileTime(1700000000, 0))));
  EXPECT_FALSE(form.Field("Created").isEmpty());
  EXPECT_EQ(form.Field("Permissions"), "rw-r----- (0640)");
  EXPECT_TRUE(form.Field("Owner").contains(QString::number(::getuid())));
  EXPECT_TRUE(form.Field("Group").contains(QString::number(::getgid())));
  EXPECT_EQ(form.Field("Links"), "2");
}

TEST_F(ShellCommandsTest, PropertiesWindowOfAVanishedFileSaysWhy) {
  TPropertiesForm form(QPath(dir.path() / "gone.txt"));
  EXPECT_EQ(form.Error(), ENOENT);
  EXPECT_TRUE(form.Field("Error").contains("moved or deleted"));
  EXPECT_TRUE(form.Field("Size").isEmpty());
}

TEST_F(ShellCommandsTest, WithoutAFileManagerTheProgramsOwnWindowsAreUsed) {
  const fs::path file = dir.write("a.txt", "abc");
  QString size;
  ScopedModalAnswerer scope([&](const ModalRequest& r) {
    answers.seen.push_back(r);
    if (auto* form = qobject_cast<TPropertiesForm*>(r.dialog)) size = form->Field("Size");
    // The Size field is read inside the answerer, while the dialog still exists; accepting lets
    // ShowFileProperties return.
    return ModalAnswer{QDialog::Accepted, {}, false};
  });
  ShowFileProperties(QPath(file), nullptr, NoBus());
  ASSERT_EQ(answers.seen.size(), 1u);
  EXPECT_EQ(answers.seen[0].kind, "PropertiesForm");
  EXPECT_TRUE(size.startsWith("3 bytes")) << size.toStdString();

  LocateInFileManager(QPath(file), nullptr, NoBus());
  ASSERT_EQ(catcher.urls.size(), 1);
  // Locating falls back to opening the containing folder, with a trailing slash, through the URL
  // handler.
  EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(QPath(dir.path()) + "/"));
}

TEST_F(ShellCommandsTest, FileUriKeepsTheBytesOfTheName) {
  // The space, '#' and the byte 0xFF are each percent-encoded. 0xFF stays a single %FF and does
  // not become a multi-byte sequence.
  EXPECT_EQ(FileUri(QString::fromStdU16String(DecodePath("/tmp/a b#\xff.txt"))),
            "file:///tmp/a%20b%23%FF.txt");
  // A non-ASCII name makes a round trip through QUrl and comes back as the same local path.
  EXPECT_EQ(QUrl(FileUri("/tmp/\u00e9t\u00e9")).toLocalFile(), "/tmp/\u00e9t\u00e9");
}

TEST_F(ShellCommandsTest, OpenWithAssociatedProgramHandsTheFileToTheDesktop) {
  const fs::path file = dir.write("doc.pdf", "%PDF");
  OpenWithAssociatedProgram(QPath(file), nullptr);
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls[0].toLocalFile(), QPath(file));
}

// A file manager on a private bus gets the calls; nothing falls back.
TEST_F(ShellCommandsTest, FileManagerOnTheBusShowsItemsAndProperties) {
  TPrivateBus bus;
  // Without a dbus-daemon the test is skipped, not failed.
  if (!bus.Ready()) GTEST_SKIP() << "dbus-daemon could not be started";
  TFakeFileManager manager;
  QThread thread;  // the fake answers on its own thread while the caller blocks
  manager.moveToThread(&thread);
  thread.start();
  QDBusConnection fm = bus.Connect(QStringLiteral("test-fm"));
  ASSERT_TRUE(fm.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(fm.registerService(QStringLiteral("org.freedesktop.FileManager1")));
  QDBusConnection client = bus.Connect(QStringLiteral("test-client"));
  ASSERT_TRUE(client.isConnected());

  const fs::path file = dir.write("x y.txt", "1");
  ScopedModalAnswerer scope(answers.Function());
  LocateInFileManager(QPath(file), nullptr, client);
  ShowFileProperties(QPath(file), nullptr, client);
  const QString url = FileUri(QPath(file));
  // Both calls carry the same URI that FileUri builds. The empty answers.seen and catcher.urls
  // show that neither call fell back.
  EXPECT_EQ(manager.Calls(), QStringList({"ShowItems " + url, "ShowItemProperties " + url}));
  EXPECT_TRUE(answers.seen.empty());
  EXPECT_TRUE(catcher.urls.isEmpty());

  fm.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
  QThread* main = QThread::currentThread();
  // moveToThread must be called from the thread the object lives in, so a blocking queued call
  // runs it on the worker. This brings the manager back before the QThread stops and before the
  // manager is destroyed here.
  QMetaObject::invokeMethod(&manager, [&] { manager.moveToThread(main); },
                            Qt::BlockingQueuedConnection);
  thread.quit();
  thread.wait();
}

}  // namespace
