/*
 * Builds the per-cell tables in one pass over the grid and hands them out as const; they describe
 * the grid as it was then, which Fits checks by storage id and size.
 */
#include "render/cell_colours.h"

#include <cmath>
#include <limits>

namespace korvane::render {

std::shared_ptr<const CellColours> CellColours::Prepare(const data::HeightGrid& grid,
                                                        const TerrainColouring& colouring) {
  if (!colouring.map && !colouring.hillshade) return nullptr;
  auto prepared = std::make_shared<CellColours>();
  CellColours& c = *prepared;
  c.grid_ = &grid;
  c.storageId_ = grid.storageId();
  c.nx_ = grid.nx();
  c.ny_ = grid.ny();
  // Each end falls back on its own: with only rangeLow = 0, heights 5 to 90 give 0 to 90.
  c.low_ = colouring.rangeLow.value_or(grid.minHeight());
  c.high_ = colouring.rangeHigh.value_or(grid.maxHeight());
  // With 0 cells the grid's cells are not touched, and colours() gives null.
  const std::size_t cells = grid.hasStorage() && c.nx_ > 0 && c.ny_ > 0
                                ? static_cast<std::size_t>(c.nx_) * static_cast<std::size_t>(c.ny_)
                                : 0;
  if (colouring.map) {
    c.map_.emplace(*colouring.map, c.low_, c.high_, grid.georeference().noDataValue);
    c.colours_.resize(cells, platform::kBlack);
    // One index runs through all columns, so they must lie end to end: with ny = 3, x = 2, y = 1
    // is cell 7.
    const data::CellPointer heights = cells > 0 ? grid.Column(0) : nullptr;
    // Neighbouring cells often share a height: the last one's colour is kept.
    float last = std::numeric_limits<float>::quiet_NaN();
    platform::Colour lastColour = platform::kBlack;
    for (std::size_t i = 0; i < cells; ++i) {
      const float h = heights[i];
      if (!std::isfinite(h)) continue;  // never drawn
      // NaN at the start differs from every height, so the first finite one always asks the map.
      if (h != last) {
        last = h;
        lastColour = c.map_->At(h);
      }
      c.colours_[i] = lastColour;
    }
  }
  if (colouring.hillshade) c.shades_ = Hillshade(grid, colouring.light);
  return prepared;
}

}  // namespace korvane::render
