// The picture in the viewport as plain RGB bytes, for writing it to a file or handing it on.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/canvas.h"
#include "render/draw_mesh.h"

namespace korvane::render {

// The viewport.width x viewport.height pixels of the viewport whose top-left pixel is image
// pixel (left, top), as 3 bytes each, red, green, blue, row after row from the top. A pixel
// never drawn reads as black. An image too small for the viewport gives nothing.
std::vector<std::uint8_t> ViewportRgb(const platform::PixelImage& image, Viewport viewport,
                                      int left = 0, int top = 0);

}  // namespace korvane::render
