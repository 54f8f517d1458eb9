// Pictures of one grid in the views and options that read its cells in different ways, for
// tests that hold two grids of the same heights to the same pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/height_grid.h"
#include "platform/canvas.h"
#include "render/cell_colours.h"
#include "render/color_map.h"
#include "render/draw_mesh.h"
#include "render/view_state.h"

namespace korvane::test {

struct FixedAnswers : render::DrawHost {
  bool water = false;
  bool gradient = false;
  bool hidden = false;
  bool Gradient() override { return gradient; }
  bool Water() override { return water; }
  bool HiddenLines() override { return hidden; }
  void PassStarts(const std::string&) override {}
  void Pump() override {}
};

// The plain dot plot and the layered drawing (water; green shades; hidden lines), from two
// sides and from above, with lanes and one cell at a time, in green and with a colour map and
// hillshade: each picture's pixels, in that order.
inline std::vector<std::vector<std::uint32_t>> Pictures(const data::HeightGrid& grid) {
  constexpr render::Viewport kView{630, 442};
  std::vector<std::vector<std::uint32_t>> pictures;
  render::Scene scene;  // its own grid stays empty: the draws read grid
  scene.palette.Build(grid);
  render::TerrainColouring colouring;
  colouring.map = render::ColorMap::Preset("viridis");
  colouring.hillshade = true;
  colouring.light = {315, 45};
  const std::shared_ptr<const render::CellColours> colours =
      render::CellColours::Prepare(grid, colouring);
  struct Way {
    bool water, gradient, hidden;
  };
  for (const bool coloured : {false, true}) {
    scene.colours = coloured ? colours : nullptr;
    for (const Way way : {Way{false, false, false}, Way{true, false, false}, Way{true, true, true}}) {
      for (const double azimuth : {30.0, 215.0}) {
        for (const double elevation : {0.0, 55.0}) {
          for (const bool lanes : {true, false}) {
            FixedAnswers host;
            host.water = way.water;
            host.gradient = way.gradient;
            host.hidden = way.hidden;
            scene.view.azimuth = azimuth;
            scene.view.elevation = elevation;
            scene.view.zoom = render::FitZoom(grid.nx(), grid.ny(), grid.minHeight(),
                                              grid.maxHeight(), scene.view, kView);
            platform::PixelImage image;
            image.Resize(kView.width, kView.height);
            platform::Canvas canvas(&image);
            render::DrawThreading threading;
            threading.lanes = lanes;
            render::DrawMesh(canvas, kView, host, grid, scene, azimuth, elevation, threading);
            pictures.push_back(std::move(image.pixels));
          }
        }
      }
    }
  }
  return pictures;
}

}  // namespace korvane::test
