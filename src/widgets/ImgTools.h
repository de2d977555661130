#pragma once
// Grey copies of icons for disabled toolbar buttons and menu items.
//
// Each pixel: red, green and blue are raised by 20 (values above 234 become 255), the grey
// level is (77 * red + 150 * green + 29 * blue) / 256 (rounded down), and the pixel takes
// that level in all three channels; its alpha is kept, so transparent parts stay transparent.
#include <QIcon>
#include <QImage>
#include <QList>

QImage GrayscaleImage(const QImage& image);
// The icon with grey copies of its pixmaps at the given sizes as its disabled mode.
QIcon WithGreyDisabled(const QIcon& icon, const QList<int>& sizes = {16, 32});

// The file-type icons of the results grid: one 16 x 16 icon per lower-cased extension (with
// its dot; files without an extension share the empty one), found by name only, never by
// content: the MIME type the extension stands for, then that type's icon in the icon theme.
// Each extension is looked up once; the cache only grows.
#include <QHash>
#include <QPixmap>
#include <QString>

#include <vector>

class TFileIconCache {
public:
  TFileIconCache();

  // Position of the extension's icon, looked up at the first call. O(1) after that.
  int IconIndex(const QString& extension);
  const QPixmap& Icon(int index) const { return FileIconList[static_cast<std::size_t>(index)]; }
  const QPixmap& IconFor(const QString& extension) { return Icon(IconIndex(extension)); }
  int Count() const { return static_cast<int>(FileIconList.size()); }

  static constexpr int IconSize = 16;

private:
  static QPixmap LookUp(const QString& extension);

  // The extension at position k owns the icon at position k.
  QHash<QString, int> FileIconExtensions;
  std::vector<QPixmap> FileIconList;
};
