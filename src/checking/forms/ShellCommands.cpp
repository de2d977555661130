/*
 * Hands a file to the desktop. CallFileManager asks the org.freedesktop.FileManager1 service on
 * the given bus to run a method on the file's URI; the service may be running or only activatable.
 * It waits for the answer. LocateInFileManager and ShowFileProperties try that call first, then
 * fall back to opening the file's folder or to the program's own properties window.
 * OpenWithAssociatedProgram uses only QDesktopServices.
 */
#include "checking/forms/ShellCommands.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

#include "checking/forms/PropertiesForm.h"
#include "platform/PathCodec.h"
#include "widgets/ModalSeam.h"
#include "widgets/MsgBoxes.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kObject = QStringLiteral("/org/freedesktop/FileManager1");

// A file manager that is started on demand may take a moment; a hung one must not freeze the
// window for long.
constexpr int kCallTimeoutMs = 5000;

// Keeps the trailing slash, so "/a/b.txt" gives "/a/". A path with no slash is returned whole.
QString FolderOf(const QString& path) {
  const int slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? path : path.left(slash + 1);
}

}  // namespace

QString FileUri(const QString& path) {
  const std::string bytes = EncodePath(path.toStdU16String());
  return QStringLiteral("file://") +
         QString::fromLatin1(QByteArray::fromStdString(bytes).toPercentEncoding("/"));
}

bool CallFileManager(const QDBusConnection& bus, const QString& method, const QString& path) {
  // A missing connection, bus interface or service makes the function return false, so the caller
  // uses its fallback.
  if (!bus.isConnected()) return false;
  QDBusConnectionInterface* names = bus.interface();
  if (!names) return false;
  const bool running = names->isServiceRegistered(kService).value();
  // A service that is not running but can be activated is still called; the bus starts it for the
  // call.
  if (!running && !names->activatableServiceNames().value().contains(kService)) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kService, method);
  // The arguments are a one-element list of URIs and an empty string as the second argument.
  call << QStringList{FileUri(path)} << QString();
  // The call blocks for up to kCallTimeoutMs. An error reply or a timeout is not a ReplyMessage,
  // so it counts as failure.
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
}

void OpenWithAssociatedProgram(const QString& path, QWidget* owner) {
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
    ErrorBox(QStringLiteral("No program could be started to open \"%1\".\r\n"
                            "Check that a program for this file type is installed.")
                 .arg(path),
             owner);
}

void LocateInFileManager(const QString& path, QWidget* owner, const QDBusConnection& bus) {
  if (CallFileManager(bus, QStringLiteral("ShowItems"), path)) return;
  const QString folder = FolderOf(path);
  // The fallback opens the folder itself, without the file selected in it.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
    ErrorBox(QStringLiteral("No file manager could be started to show \"%1\".\r\n"
                            "Open the folder \"%2\" yourself, or install a file manager.")
                 .arg(path, folder),
             owner);
}

void ShowFileProperties(const QString& path, QWidget* owner, const QDBusConnection& bus) {
  if (CallFileManager(bus, QStringLiteral("ShowItemProperties"), path)) return;
  // The form runs modally, so the function returns only after the user closes it.
  TPropertiesForm form(path, owner);
  ExecModal(form);
}
