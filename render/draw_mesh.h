// Drawing the grid into the viewport of the main window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"
#include "render/view_state.h"
#include "res/viewport.h"

namespace korvane::render {

// The fixed viewport, in client pixels.
constexpr int kViewLeft = res::kViewportLeft;
constexpr int kViewTop = res::kViewportTop;
constexpr int kViewWidth = res::kViewportWidth;
constexpr int kViewHeight = res::kViewportHeight;
constexpr int kViewRight = kViewLeft + kViewWidth - 1;   // last column that may receive a dot
constexpr int kViewBottom = kViewTop + kViewHeight - 1;  // last row that may receive a dot
static_assert(kViewRight == 642 && kViewBottom == 453);
constexpr int kOriginX = 328;
constexpr int kOriginY = 233;

constexpr unsigned kRedrawTimer = 1;

// Clears the viewport and draws every cell of scene.grid: the plain dot plot when box 1011 is
// clear, the layered drawing otherwise. Ends by re-arming timer 1 with the interval in box 1027.
// Dispatches the window's messages after every column.
void DrawMesh(platform::Window& window, Scene& scene, double azimuth, double elevation);
// The same for a grid held outside the scene (scene.grid is not looked at): several draws, each
// with its own window and scene, may read one grid at the same time.
void DrawMesh(platform::Window& window, const data::HeightGrid& grid, Scene& scene, double azimuth,
              double elevation);

// How a draw shares its work between threads. Whatever is chosen, the picture is the same; a
// draw whose canvas keeps a trace of its operations always draws on the calling thread alone.
struct DrawThreading {
  int threads = 0;                                  // 0: one per core; 1: calling thread only
  std::int64_t minCells = std::int64_t{1} << 16;    // smaller grids are drawn on one thread
  std::int64_t batchCells = std::int64_t{1} << 18;  // cells drawn between rounds of pumps
  // Columns dealt to the threads in turn, one each, instead of taken by whichever thread comes
  // free: every thread then draws its share even on a busy machine (for tests).
  bool dealt = false;
};
// The setting every draw reads at its start.
DrawThreading& Threading();

// The interval the closing steps take from the redraw-timing text (its first 9 characters,
// read as atoi does).
unsigned RedrawInterval(const std::string& text);

}  // namespace korvane::render
