#include "platform/qt/viewport_overlay.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QPainter>

namespace korvane::platform::qt {

ViewportOverlay::ViewportOverlay(const PixelImage& image, QWidget* parent)
    : QWidget(parent), image_(image) {
  setGeometry(kOverlayLeft, kOverlayTop, kOverlayWidth, kOverlayHeight);
  setFocusPolicy(Qt::NoFocus);
}

void ViewportOverlay::paintEvent(QPaintEvent*) {
  if (image_.width < kOverlayLeft + kOverlayWidth || image_.height < kOverlayTop + kOverlayHeight) {
    return;
  }
  const auto* first =
      image_.pixels.data() + static_cast<std::size_t>(kOverlayTop) * image_.width + kOverlayLeft;
  const QImage view(reinterpret_cast<const uchar*>(first), kOverlayWidth, kOverlayHeight,
                    static_cast<qsizetype>(image_.width) * 4, QImage::Format_ARGB32);
  QPainter painter(this);
  painter.drawImage(0, 0, view);
}

void ViewportOverlay::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
}

}  // namespace korvane::platform::qt
