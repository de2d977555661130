/*
 * Builds the program's version text from VELTROSA_VERSION, always four dotted parts, and the
 * window title from the name and that version.
 */
#include "app/forms/AppInfo.h"

#include <QStringList>

#ifndef VELTROSA_VERSION
#define VELTROSA_VERSION "1.0.0.0"
#endif

const QString ProductName = QStringLiteral("Veltrosa");

QString AppVersion() {
  // Four parts whatever the build gives: missing parts are 0.
  QStringList parts = QStringLiteral(VELTROSA_VERSION).split(QLatin1Char('.'));
  while (parts.size() < 4) parts << QStringLiteral("0");
  return parts.mid(0, 4).join(QLatin1Char('.'));
}

QString AppTitle() {
  QString title = ProductName + QLatin1Char(' ') + AppVersion();
  if constexpr (sizeof(void*) == 8) title += QStringLiteral(" (64-bit)");
  return title;
}
