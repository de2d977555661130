#pragma once
// The one application object of the window tests.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QtGlobal>

namespace guitest {

// One application object for the whole test program (kept reachable, never destroyed).
inline QApplication* App() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_gui";
    static char* argv[] = {name, nullptr};
    return qApp ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
  }();
  return app;
}

// Delivers every event already posted (queued signals, deferred deletes): what a test checks
// afterwards did not wait for a later turn of the event loop.
inline void DeliverPostedEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

}  // namespace guitest
