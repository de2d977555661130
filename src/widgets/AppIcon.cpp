/*
 * Loads the icon on the first call and returns that same icon on every later call.
 */
#include "widgets/AppIcon.h"

QIcon AppIcon() {
  static const QIcon icon = QIcon::fromTheme(QStringLiteral("veltrosa"),
                                             QIcon(QStringLiteral(":/veltrosa/veltrosa.svg")));
  return icon;
}
