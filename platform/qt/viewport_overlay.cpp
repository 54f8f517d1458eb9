/*
 * Paints the part of the backing image that lies under the widget's geometry, so the parent's
 * coordinates double as image coordinates.
 */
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
  const QRect at = geometry();
  // An image that does not cover the widget paints nothing, as the view below would read past its
  // pixels.
  if (at.left() < 0 || at.top() < 0 || image_.width < at.left() + at.width() ||
      image_.height < at.top() + at.height()) {
    return;
  }
  const auto* first = image_.pixels.data() + static_cast<std::size_t>(at.top()) * image_.width +
                      static_cast<std::size_t>(at.left());
  // The view borrows the pixels without a copy; its stride is the whole image's row, not the
  // widget's width.
  const QImage view(reinterpret_cast<const uchar*>(first), at.width(), at.height(),
                    static_cast<qsizetype>(image_.width) * 4, QImage::Format_ARGB32);
  QPainter painter(this);
  painter.drawImage(0, 0, view);
}

void ViewportOverlay::contextMenuEvent(QContextMenuEvent* event) {
  // An ignored event would go on to the parent widget.
  event->accept();
}

}  // namespace korvane::platform::qt
