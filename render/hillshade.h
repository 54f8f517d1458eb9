// The shade of each cell as `gdaldem hillshade -compute_edges` gives it: Horn's method, a z factor
// of 1, cells sized by the grid's georeference (degrees scaled as `-s 111120` scales them).
#pragma once

#include <cstdint>
#include <vector>

#include "data/height_grid.h"

namespace korvane::render {

// Where the light comes from, in degrees: clockwise from north, and above the horizon.
struct Light {
  double azimuth = 315.0;
  double altitude = 45.0;
};

// The scale gdaldem is told for a raster in degrees: metres per degree of latitude.
constexpr double kMetresPerDegree = 111120.0;

// One byte per cell, in the grid's order (column by column, y rising): 1 to 255 lit, 0 for a
// cell without data (or a grid of fewer than 2 cells across or up, where gdaldem gives none).
// The light is fixed to the terrain: north is up in the raster whatever the view.
std::vector<std::uint8_t> Hillshade(const data::HeightGrid& grid, const Light& light);

}  // namespace korvane::render
