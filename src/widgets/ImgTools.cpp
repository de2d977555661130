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
