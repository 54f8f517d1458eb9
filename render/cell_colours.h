// The colour of every terrain cell, prepared once per grid: a colour map's colour for each
// height, and the hillshade of each cell, for the draw to take a cell at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "data/height_grid.h"
#include "platform/canvas.h"
#include "render/color_map.h"
#include "render/hillshade.h"

namespace korvane::render {

// How the terrain is coloured. With neither a map nor hillshading the draw stays as it was: one
// green, or the greens of HeightPalette.
struct TerrainColouring {
  std::optional<ColorMap> map;  // replaces the green and the greens
  // The heights that 0 % and 100 % of the map stand for (percentages and presets); without it,
  // the grid's least and greatest height with data.
  std::optional<double> rangeLow, rangeHigh;
  bool hillshade = false;  // each terrain colour times the cell's shade / 255
  Light light;
};

// A channel times a shade: (c x shade + 127) / 255 per channel.
inline platform::Colour Shaded(platform::Colour c, std::uint8_t shade) {
  const std::uint32_t s = shade;
  const std::uint32_t r = ((c & 0xFF) * s + 127) / 255;
  const std::uint32_t g = ((c >> 8 & 0xFF) * s + 127) / 255;
  const std::uint32_t b = ((c >> 16 & 0xFF) * s + 127) / 255;
  return r | g << 8 | b << 16;
}

class CellColours {
 public:
  // The colours of grid's cells under colouring; nothing to prepare (null) when it asks for
  // neither a map nor hillshading.
  static std::shared_ptr<const CellColours> Prepare(const data::HeightGrid& grid,
                                                    const TerrainColouring& colouring);

  // Whether these colours were prepared for this grid as it is now (the same grid, storage and
  // size).
  bool Fits(const data::HeightGrid& grid) const {
    return &grid == grid_ && grid.storageId() == storageId_ && grid.nx() == nx_ &&
           grid.ny() == ny_;
  }
  // The map's colour of each cell in the grid's order (x * ny + y), or null without a map.
  const platform::Colour* colours() const { return colours_.empty() ? nullptr : colours_.data(); }
  // The shade of each cell in the same order, or null without hillshading.
  const std::uint8_t* shades() const { return shades_.empty() ? nullptr : shades_.data(); }
  // The map as resolved for the grid (for a legend), or null without a map.
  const ResolvedColorMap* map() const { return map_ ? &*map_ : nullptr; }
  // The heights the map's ends stand for.
  double low() const { return low_; }
  double high() const { return high_; }

 private:
  const data::HeightGrid* grid_ = nullptr;  // compared, never followed
  std::uint64_t storageId_ = 0;
  std::int32_t nx_ = 0, ny_ = 0;
  std::vector<platform::Colour> colours_;
  std::vector<std::uint8_t> shades_;
  std::optional<ResolvedColorMap> map_;
  double low_ = 0.0, high_ = 0.0;
};

}  // namespace korvane::render
