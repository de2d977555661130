/*
 * Builds each main-window QIcon from a table that pairs every TMainImage with an icon-theme name
 * and a bundled SVG name. MainImage indexes the table by the enum's numeric value, so kImages must
 * keep its 18 entries in the enum's order. UseFileTypeIconFallback only changes Qt's process-wide
 * fallback theme.
 */
#include "app/forms/MainIcons.h"

#include "widgets/ImgTools.h"

#include <QPainter>

namespace {

struct TImageName {
  const char* theme;
  const char* file;
};

const TImageName kImages[] = {
    {"process-stop", "stop"},          {"dialog-information", "info"},
    {"help-browser", "help"},          {"document-new", "new"},
    {"document-open", "open"},         {"document-save", "save"},
    {"preferences-system", "settings"}, {"media-playback-start", "play"},
    {"", "auto"},                      {"edit-find", "search"},
    {"folder-new", "add_folder"},      {"", "filter"},
    {"", "quick"},                     {"media-playback-pause", "pause"},
    {"mail-message-new", "mail"},      {"", "tell"},
    {"system-lock-screen", "lock"},    {"go-home", "home"},
};

}  // namespace

QIcon MainImage(TMainImage image, int size) {
  const TImageName& name = kImages[static_cast<int>(image)];
  QIcon base;
  // The desktop's icon theme when it has set one; our own drawings otherwise, so that a bare
  // session does not mix two styles in one toolbar.
  const QString theme = QIcon::themeName();
  // An entry with an empty theme name skips the theme, and so does a session whose theme is unset
  // or hicolor. A theme that lacks the name gives a null icon, which also falls through to the
  // bundled SVG.
  if (*name.theme && !theme.isEmpty() && theme != QLatin1String("hicolor"))
    base = QIcon::fromTheme(QString::fromLatin1(name.theme));
  if (base.isNull())
    base = QIcon(QStringLiteral(":/veltrosa/icons/%1.svg").arg(QLatin1String(name.file)));
  // The sizes handed on are size and twice size, for example 32 and 64 for the default.
  return WithGreyDisabled(base, {size, size * 2});
}

void UseFileTypeIconFallback() {
  if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

