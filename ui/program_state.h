// The program-wide state of the viewer; it outlives the main dialog.
#pragma once

#include "platform/file_time.h"
#include "render/colour_options.h"
#include "render/view_state.h"

namespace korvane::ui {

struct ProgramState {
  render::Scene scene;            // grid, view, loop counters, palette
  platform::LocalTime fileStamp;  // last-write time of the file last displayed; all 0 at start
  // The terrain's colouring and the legend, from the command line and the picture menu;
  // scene.colours is prepared from it for scene.grid.
  render::ColourChoice colour;
  int rasterBand = 1;             // the band of a raster read as heights (korvane --band)
};

}  // namespace korvane::ui
