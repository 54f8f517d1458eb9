// 256 green shades indexed by the whole part of a height.
#pragma once

#include <array>
#include <cstdint>

#include "data/height_grid.h"
#include "platform/canvas.h"

namespace korvane::render {

struct HeightPalette {
  std::array<platform::Colour, 256> entries{};  // 0x00GG00, all black at start

  // Rewrites all 256 entries from the grid's minHeight and maxHeight.
  void Build(const data::HeightGrid& grid);
  // The same for the least height lo and the greatest hi.
  void Build(float lo, float hi);
};

}  // namespace korvane::render
