// The picture in the viewport as plain RGB bytes, for writing it to a file or handing it on.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/canvas.h"

namespace korvane::render {

// The kViewWidth x kViewHeight pixels of the viewport (its top-left pixel is client pixel
// (kViewLeft, kViewTop)) as 3 bytes each, red, green, blue, row after row from the top. A pixel
// never drawn reads as black. An image too small for the viewport gives nothing.
std::vector<std::uint8_t> ViewportRgb(const platform::PixelImage& image);

}  // namespace korvane::render
