// The program's start: the main window, or a one-line answer when there is nothing to show it on.
#include "app/forms/AppInfo.h"
#include "app/forms/MainIcons.h"
#include "app/forms/MainUnit.h"
#include "app/start/InstanceChannel.h"
#include "app/start/StartRequest.h"
#include "app/start/StartWindow.h"
#include "settings/SettingsUnit.h"
#include "widgets/AppIcon.h"

#include <QApplication>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char kUsage[] =
    "Usage: veltrosa [-exp TARGETS] [-s] [FOLDER...] [PROJECT.vltr]\n"
    "Starts the Veltrosa window, a duplicate-file finder.\n"
    "\n"
    "  FOLDER        add the folder to the folder list (after the remembered ones)\n"
    "  PROJECT.vltr  open the project (instead of the last one)\n"
    "  -exp TARGETS  after each scan, export the result to the ';'-separated .csv/.xml/.vltr\n"
    "                targets ({DATE} and {TIME} are replaced)\n"
    "  -s            with -exp: export and end without showing the result\n"
    "  --help        show this help\n"
    "  --version     show the version\n"
    "\n"
    "When a Veltrosa window is open already, its folders and project go to that window\n"
    "and this start ends (a start with -exp or -s opens a window of its own).\n"
    "The window needs a graphical session; veltrosa-cli scans without one.\n";

bool HasArg(int argc, char** argv, const char* a, const char* b = nullptr) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], a) == 0 || (b && std::strcmp(argv[i], b) == 0)) return true;
  return false;
}

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// A platform chosen explicitly (offscreen, vnc, ...) needs no display of the session.
bool HasDisplay() { return Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY"); }

std::string WorkingDir() {
  std::vector<char> buffer(4096);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// Another start took the listening end a moment ago: its window listens shortly.
bool HandOverWhenListening(const QStringList& paths) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (HandOverToRunningInstance(paths, 1000)) return true;
    QThread::msleep(100);
  }
  return false;
}

// Messages of the display connection, held back until it is known whether it worked.
QStringList& StartMessages() {
  static QStringList messages;
  return messages;
}

// Qt ends the program with an abort when its display connection fails: say why in one line
// (the first message of the connection names the display).
void OneLineFatal(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    StartMessages() << message;
    return;
  }
  const QString reason = StartMessages().isEmpty() ? message : StartMessages().first();
  std::fprintf(stderr, "veltrosa: cannot open the window: %s\n",
               reason.section(QLatin1Char('\n'), 0, 0).trimmed().toLocal8Bit().constData());
  std::fflush(stderr);
  _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (HasArg(argc, argv, "--help", "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (HasArg(argc, argv, "--version")) {
    std::printf("%s %s\n", ProductName.toUtf8().constData(), AppVersion().toUtf8().constData());
    return 0;
  }
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "veltrosa: cannot open the window: no display (DISPLAY and WAYLAND_DISPLAY are "
                 "not set); use veltrosa-cli to scan without one\n");
    return 1;
  }
  qInstallMessageHandler(OneLineFatal);
  QApplication app(argc, argv);
  UseFileTypeIconFallback();
  qInstallMessageHandler(nullptr);
  for (const QString& message : StartMessages()) std::fprintf(stderr, "%s\n", qPrintable(message));
  QApplication::setApplicationName(ProductName);
  QApplication::setApplicationVersion(AppVersion());
  QApplication::setDesktopFileName(QStringLiteral("veltrosa"));
  QApplication::setWindowIcon(AppIcon());

  // Qt has taken its own options out of argv.
  const TStartArguments args = ParseStartArguments(std::vector<std::string>(argv + 1, argv + argc), WorkingDir());
  for (const QString& error : args.Errors) std::fprintf(stderr, "veltrosa: %s\n", qPrintable(error));
  // An export run (-exp, -s) is a session of its own; any other start joins the open window.
  TInstanceServer server;
  if (args.Switches.empty()) {
    if (HandOverToRunningInstance(args.Paths)) return 0;
    QString error;
    const TInstanceServer::TListen listening = server.Listen(error);
    if (listening == TInstanceServer::TListen::AnotherWindow && HandOverWhenListening(args.Paths)) return 0;
    if (listening != TInstanceServer::TListen::Listening)
      std::fprintf(stderr, "veltrosa: later starts open their own window: %s\n", qPrintable(error));
  }
  TStartRequest request = ClassifyStartPaths(args.Paths);
  request.Errors = args.Errors + request.Errors;

  // The program's settings: the window saves them as it closes; the dialogs reach them too.
  Settings = std::make_unique<TSettings>();
  TMainForm form(*Settings);
  form.CommandLineParams = args.Switches;
  auto* queue = new TStartRequestQueue(form);
  QObject::connect(&server, &TInstanceServer::PathsReceived, queue, &TStartRequestQueue::AddPaths);
  // A start while this window ends opens a window of its own.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &server, &TInstanceServer::Close);
  form.show();
  QTimer::singleShot(0, &form, [&form, queue, request]() mutable { BeginMainWindow(form, *queue, std::move(request)); });
  return QApplication::exec();
}
