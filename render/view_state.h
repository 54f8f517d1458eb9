// The view, the loop counters of drawing, and everything a draw works on.
#pragma once

#include <cstdint>

#include <memory>

#include "data/height_grid.h"
#include "render/cell_colours.h"
#include "render/height_palette.h"

namespace korvane::render {

struct ViewState {
  double azimuth = 30.0;    // degrees about the vertical axis, any value
  double elevation = 30.0;  // degrees; 0 looks straight down
  double zoom = 1.0;        // pixels per grid step
  double emphasis = 0.6;    // factor on the drawn height
};

// The loop counters, bounds and steps of drawing: one set shared by every draw, so that a draw
// that resumes after a nested one finds them where the nested draw left them.
struct RenderLoopState {
  std::int32_t pass = 0;  // 0 water, 1 terrain, 2 once a layered draw has finished
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t xStep = 1;
  std::int32_t yStep = 1;
  std::int32_t xEnd = 0;
  std::int32_t yStart = 0;
  std::int32_t yEnd = 0;
};

// The program-wide state that reading and drawing share.
struct Scene {
  data::HeightGrid grid;
  ViewState view;
  RenderLoopState loop;
  HeightPalette palette;
  // The colour map's and the hillshade's colour of each cell, prepared for the grid drawn (and
  // shared by the draws of its frames); null, or prepared for another grid: the greens or green.
  std::shared_ptr<const CellColours> colours;
  int drawDepth = 0;  // draws now running, the current one included
};

}  // namespace korvane::render
