// Drawing the grid into the viewport of the main window.
#pragma once

#include <string>

#include "platform/window.h"
#include "render/view_state.h"

namespace korvane::render {

// The fixed viewport, in client pixels.
constexpr int kViewLeft = 13;
constexpr int kViewTop = 12;
constexpr int kViewWidth = 630;
constexpr int kViewHeight = 442;
constexpr int kViewRight = 642;   // last column that may receive a dot
constexpr int kViewBottom = 453;  // last row that may receive a dot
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

// The interval the closing steps take from the redraw-timing text (its first 9 characters,
// read as atoi does).
unsigned RedrawInterval(const std::string& text);

}  // namespace korvane::render
