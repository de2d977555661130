#pragma once
// The window benchmarks run offscreen with HOME and the XDG folders in a temporary folder, so
// the window's settings, autosave and trash stay out of the real home.
#include <QTemporaryDir>
#include <QtGlobal>

inline void PointHomeAt(const QTemporaryDir& home) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
  qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
  qputenv("XDG_DOCUMENTS_DIR", (home.path() + "/Documents").toLocal8Bit());
}
