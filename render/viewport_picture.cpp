/*
 * Copies a fixed rectangle of the client-area image into RGB bytes and gives a result of full size
 * however small the image is, by testing each pixel against the image's bounds.
 */
#include "render/viewport_picture.h"

#include "render/draw_mesh.h"

namespace korvane::render {

std::vector<std::uint8_t> ViewportRgb(const platform::PixelImage& image) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(kViewWidth) * kViewHeight * 3);
  for (int y = kViewTop; y < kViewTop + kViewHeight; ++y) {
    for (int x = kViewLeft; x < kViewLeft + kViewWidth; ++x) {
      std::uint32_t p = 0;
      // Without the test on x, a column past image.width would read from the next row.
      if (x < image.width && y < image.height) {
        p = image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                         static_cast<std::size_t>(x)];
      }
      rgb.push_back(static_cast<std::uint8_t>(p >> 16));
      rgb.push_back(static_cast<std::uint8_t>(p >> 8));
      rgb.push_back(static_cast<std::uint8_t>(p));
    }
  }
  return rgb;
}

}  // namespace korvane::render
