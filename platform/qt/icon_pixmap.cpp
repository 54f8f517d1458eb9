/*
 * Converts a palette-indexed icon to a pixmap through an ARGB32 image.
 */
#include "platform/qt/icon_pixmap.h"

#include <QImage>

namespace korvane::platform::qt {

QPixmap IconPixmap(const res::IconImage& icon) {
  const auto& palette = res::IconPalette();
  QImage image(icon.size, icon.size, QImage::Format_ARGB32);
  for (int y = 0; y < icon.size; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < icon.size; ++x) {
      // Indices run row by row: with size 32, x 5 in row 2 is entry 69. The mask keeps 0 to 15.
      row[x] = palette[icon.indices[static_cast<std::size_t>(y * icon.size + x)] & 0xFu];
    }
  }
  return QPixmap::fromImage(image);
}

}  // namespace korvane::platform::qt
