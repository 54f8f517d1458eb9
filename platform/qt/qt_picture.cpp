/*
 * Checks packed RGB bytes against the given size, wraps them as a Qt image and encodes that image
 * to PNG in memory. Input of the wrong size gives a null image, which the encoder turns into an
 * empty vector.
 */
#include "platform/qt/qt_picture.h"

#include <QBuffer>
#include <QByteArray>

namespace korvane::platform::qt {

QImage ImageFromRgb(int width, int height, const std::vector<std::uint8_t>& rgb) {
  if (width <= 0 || height <= 0 ||
      rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
    return {};
  }
  // The constructor only borrows the bytes of rgb, so the copy lets the image outlive them. The
  // explicit stride says that rows are unpadded: a width of 5 gives 15 bytes, not 16.
  return QImage(rgb.data(), width, height, width * 3, QImage::Format_RGB888).copy();
}

std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint8_t>& rgb) {
  const QImage image = ImageFromRgb(width, height, rgb);
  if (image.isNull()) return {};
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace korvane::platform::qt
