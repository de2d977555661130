#pragma once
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
