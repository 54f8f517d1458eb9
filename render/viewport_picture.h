// The viewport's picture as plain RGB bytes, the form in which pictures leave the program.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/canvas.h"

namespace korvane::render {

// The viewport of a client-area image (kViewWidth x kViewHeight pixels from (kViewLeft,
// kViewTop)) as width * height * 3 bytes of RGB, row 0 at the top; a pixel never drawn is black.
std::vector<std::uint8_t> ViewportRgb(const platform::PixelImage& image);

}  // namespace korvane::render
