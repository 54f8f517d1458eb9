// The widget over the main dialog's viewport that shows the drawn pixels.
#pragma once

#include <QWidget>

#include "platform/canvas.h"
#include "res/viewport.h"

namespace korvane::platform::qt {

// The region of the client area over which drawn pixels show at the window's first size: the
// viewport and the row under it, which a hidden-line segment may blacken. It grows with the
// window (QtWindow::PlaceForSize).
constexpr int kOverlayLeft = res::kViewportLeft;
constexpr int kOverlayTop = res::kViewportTop;
constexpr int kOverlayWidth = res::kViewportWidth;
constexpr int kOverlayHeight = res::kViewportHeight + 1;

// Shows the drawn pixels of the backing image over the viewport. Pixels never drawn are fully
// transparent, so the dialog shows through them.
class ViewportOverlay : public QWidget {
 public:
  ViewportOverlay(const PixelImage& image, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The viewport has no menu of its own, and the system menu opens only outside it.
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  const PixelImage& image_;
};

}  // namespace korvane::platform::qt
