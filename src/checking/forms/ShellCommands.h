#pragma once
// The list commands that hand a file to the desktop: open it with its program, show it in
// the file manager, show its properties. The file manager is asked over D-Bus
// (org.freedesktop.FileManager1); where none answers, the folder is opened instead, and the
// properties come from the program's own window.
#include <QDBusConnection>
#include <QString>

class QWidget;

// file:// URI of a path, percent-encoded byte for byte, so a name that is not UTF-8 reaches
// the file manager as itself (QUrl would turn its bytes into U+FFFD).
QString FileUri(const QString& path);

// Opens the file with the program the desktop associates with its type. On failure an error
// box says so (owned by `owner`).
void OpenWithAssociatedProgram(const QString& path, QWidget* owner);

// Shows the file selected in the file manager (ShowItems); without one, opens its folder.
void LocateInFileManager(const QString& path, QWidget* owner,
                         const QDBusConnection& bus = QDBusConnection::sessionBus());

// The file manager's properties dialog of the file (ShowItemProperties); without one, the
// program's own TPropertiesForm, run modally.
void ShowFileProperties(const QString& path, QWidget* owner,
                        const QDBusConnection& bus = QDBusConnection::sessionBus());

// Calls org.freedesktop.FileManager1.`method`([url], "") on the bus. True when a file manager
// is there (running or startable) and answered without an error.
bool CallFileManager(const QDBusConnection& bus, const QString& method, const QString& path);
