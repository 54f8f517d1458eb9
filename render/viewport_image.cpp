/*
 * Cuts a viewport-sized rectangle out of a packed-pixel image and repacks it as RGB bytes, testing
 * the whole rectangle once at the start so that the copy loops need no test per pixel.
 */
#include "render/viewport_image.h"

namespace korvane::render {

std::vector<std::uint8_t> ViewportRgb(const platform::PixelImage& image, Viewport viewport,
                                      int left, int top) {
  const int width = viewport.width;
  const int height = viewport.height;
  // Subtracting keeps left + width from overflowing. An image 640 wide with left 13 has 627
  // columns remaining, too few for a width of 630, so the result is empty.
  if (width <= 0 || height <= 0 || left < 0 || top < 0 || image.width - left < width ||
      image.height - top < height)
    return {};
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                3);
  std::uint8_t* out = rgb.data();
  for (int y = top; y < top + height; ++y) {
    const std::uint32_t* row = image.pixels.data() +
                               static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                               static_cast<std::size_t>(left);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];  // 0xAARRGGBB
      *out++ = static_cast<std::uint8_t>(p >> 16);
      *out++ = static_cast<std::uint8_t>(p >> 8);
      *out++ = static_cast<std::uint8_t>(p);
    }
  }
  return rgb;
}

}  // namespace korvane::render
