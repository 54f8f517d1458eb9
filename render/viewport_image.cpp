#include "render/viewport_image.h"

#include "render/draw_mesh.h"

namespace korvane::render {

std::vector<std::uint8_t> ViewportRgb(const platform::PixelImage& image) {
  if (image.width < kViewLeft + kViewWidth || image.height < kViewTop + kViewHeight) return {};
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kViewWidth) * kViewHeight * 3);
  std::uint8_t* out = rgb.data();
  for (int y = kViewTop; y < kViewTop + kViewHeight; ++y) {
    const std::uint32_t* row =
        image.pixels.data() + static_cast<std::size_t>(y) * image.width + kViewLeft;
    for (int x = 0; x < kViewWidth; ++x) {
      const std::uint32_t p = row[x];  // 0xAARRGGBB
      *out++ = static_cast<std::uint8_t>(p >> 16);
      *out++ = static_cast<std::uint8_t>(p >> 8);
      *out++ = static_cast<std::uint8_t>(p);
    }
  }
  return rgb;
}

}  // namespace korvane::render
