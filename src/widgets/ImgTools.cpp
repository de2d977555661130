#include "widgets/ImgTools.h"

#include <QPixmap>

namespace {

int Lighten(int channel) { return channel > 234 ? 255 : channel + 20; }

}  // namespace

QImage GrayscaleImage(const QImage& image) {
  // Straight (not premultiplied) colours, so the formula sees the drawn colour.
  QImage grey = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < grey.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < grey.width(); ++x) {
      const QRgb pixel = line[x];
      const int level = (77 * Lighten(qRed(pixel)) + 150 * Lighten(qGreen(pixel)) +
                         29 * Lighten(qBlue(pixel))) / 256;
      line[x] = qRgba(level, level, level, qAlpha(pixel));
    }
  }
  return grey;
}

QIcon WithGreyDisabled(const QIcon& icon, const QList<int>& sizes) {
  QIcon result;
  for (const int size : sizes) {
    const QPixmap normal = icon.pixmap(size, size);
    if (normal.isNull()) continue;
    result.addPixmap(normal, QIcon::Normal);
    result.addPixmap(QPixmap::fromImage(GrayscaleImage(normal.toImage())), QIcon::Disabled);
  }
  return result;
}

#include <QApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QStyle>

namespace {

// Without a desktop session Qt may know no icon folder (offscreen) or only the bare hicolor
// theme, which has no file-type icons. Then the system's icon folders are added and a full
// theme is chosen (the install script brings Adwaita). A desktop's own theme is left alone.
void EnsureFileTypeIcons() {
  if (QIcon::hasThemeIcon(QStringLiteral("text-x-generic"))) return;
  QStringList paths = QIcon::themeSearchPaths();
  for (const QString& dir : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                      QStringLiteral("icons"),
                                                      QStandardPaths::LocateDirectory))
    if (!paths.contains(dir)) paths << dir;
  QIcon::setThemeSearchPaths(paths);
  const QString current = QIcon::themeName();
  if (!current.isEmpty() && current != QLatin1String("hicolor")) return;
  for (const char* theme : {"Adwaita", "breeze"}) {
    QIcon::setThemeName(QLatin1String(theme));
    if (QIcon::hasThemeIcon(QStringLiteral("text-x-generic"))) return;
  }
  QIcon::setThemeName(current);
}

}  // namespace

TFileIconCache::TFileIconCache() { EnsureFileTypeIcons(); }

int TFileIconCache::IconIndex(const QString& extension) {
  const QString key = extension.toLower();
  if (auto it = FileIconExtensions.constFind(key); it != FileIconExtensions.constEnd()) return *it;
  FileIconList.push_back(LookUp(key));
  const int index = Count() - 1;
  FileIconExtensions.insert(key, index);
  return index;
}

QPixmap TFileIconCache::LookUp(const QString& extension) {
  static const QMimeDatabase mimes;
  // A made-up name with the extension: the match is by name only.
  const QMimeType mime =
      mimes.mimeTypeForFile(QStringLiteral("file") + extension, QMimeDatabase::MatchExtension);
  QIcon icon = QIcon::fromTheme(mime.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
  if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pixmap = icon.pixmap(QSize(IconSize, IconSize), ratio);
  if (pixmap.isNull()) {
    pixmap = QPixmap(QSize(IconSize, IconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
  }
  return pixmap;
}
