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
