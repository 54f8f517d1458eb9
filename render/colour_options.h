// The colour options as both programs take them from their command lines (korvane-render's
// --colormap, --colormap-range, --hillshade, --light, --legend and the viewer's same options),
// and the legend's scale for a prepared colouring.
#pragma once

#include <optional>
#include <string>

#include "data/height_grid.h"
#include "render/cell_colours.h"
#include "render/legend.h"

namespace korvane::render {

// What a picture's colours are made of: the terrain's colouring, and whether a legend is drawn.
struct ColourChoice {
  TerrainColouring colouring;
  bool legend = false;
};

// The preset names joined by ", ", as help texts and errors list them.
std::string PresetNameList();

// --colormap NAME|FILE: a preset's name, else a colour file. False with the reason: for a file,
// ColorMap::Load's ("FILE:LINE: reason"); for a name that is neither a preset nor a file, one that
// lists the presets.
bool TakeColormap(const std::string& text, TerrainColouring& colouring, std::string& error);
// --colormap-range LO,HI: two finite numbers, LO below HI.
bool TakeColormapRange(const std::string& text, TerrainColouring& colouring, std::string& error);
// --light AZ,ALT: an azimuth from 0 to 360 and an altitude from 0 to 90 degrees.
bool TakeLight(const std::string& text, TerrainColouring& colouring, std::string& error);

// The checks of the options taken together: a legend shows a colour map, so --legend needs
// --colormap.
bool CheckColourChoice(const ColourChoice& choice, std::string& error);

// The legend of colours prepared for grid: the map's colours from the heights its ends stand
// for, with the raster's unit; nothing without a map.
std::optional<LegendScale> LegendScaleOf(const CellColours* colours,
                                         const data::HeightGrid& grid);

}  // namespace korvane::render
