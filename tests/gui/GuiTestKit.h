#pragma once
// Shared by the window tests: one offscreen application object for the whole test program.
#include <QApplication>

namespace guitest {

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

}  // namespace guitest
