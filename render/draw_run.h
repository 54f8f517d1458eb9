// What one draw keeps for its whole length, shared by the parts of the drawing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "platform/canvas.h"
#include "render/draw_mesh.h"
#include "render/pixel_sinks.h"
#include "render/projection.h"

namespace korvane::render::detail {

constexpr platform::Colour kWaterColour = platform::kBlue;
constexpr platform::Colour kLandColour = platform::kGreen;

// The buffers of a draw that shares its columns between threads.
struct Parallel {
  Parallel(int threads, Viewport viewport) {
    buffers.reserve(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) buffers.emplace_back(viewport);
  }
  std::vector<PixelBuffer> buffers;
  std::uint32_t nextStamp = 1;
};

struct DrawRun {
  platform::Canvas& canvas;
  DrawHost& host;
  const data::HeightGrid& grid;  // scene.grid, or a grid shared by several draws
  Scene& scene;
  const DrawThreading& threading;
  Viewport viewport;
  ViewBounds bounds;
  double scale = 1.0;  // ViewportScale(viewport), the zoom's factor
  ViewAngles view;
  bool gradient = false;
  bool pumps = true;  // false for a draw started inside another draw
  double azimuth = 0.0;
  int threads = 1;  // 1: the calling thread alone
  std::unique_ptr<Parallel> parallel;
  // The most columns the next batch may take: a batch cut short by a handler after k columns
  // lets the next take 2k, and each batch that runs through doubles it again, so that pumps
  // that run handlers again and again waste no more than a share of the work.
  std::int64_t batchColumns = std::numeric_limits<std::int64_t>::max();
};

inline void Pump(DrawRun& run) {
  if (run.pumps) run.host.Pump();
}

// What the cells of a column are drawn with: the grid, the zoom and the least height as they
// stand, and for the layered drawing the order of y.
struct ColumnInputs {
  data::CellPointer storage;  // column 0, in the grid's sample type
  std::int32_t nx = 0;
  std::int32_t ny = 0;
  double zoom = 1.0;
  float minHeight = 0.0f;
  std::int64_t yStart = 0;
  std::int64_t yEnd = 0;
  std::int64_t yStep = 1;
  bool lanes = true;  // DrawThreading::lanes
  // Scene::colours for this grid: each cell's map colour and shade, or null.
  const platform::Colour* colours = nullptr;
  const std::uint8_t* shades = nullptr;
};

// The colour of terrain cell `cell` (x * ny + y): the map's, or otherwise; times its shade.
inline platform::Colour TerrainColour(const ColumnInputs& in, std::size_t cell,
                                      platform::Colour otherwise) {
  const platform::Colour c = in.colours != nullptr ? in.colours[cell] : otherwise;
  return in.shades != nullptr ? Shaded(c, in.shades[cell]) : c;
}

inline ColumnInputs TakeInputs(const DrawRun& run) {
  const data::HeightGrid& grid = run.grid;
  const RenderLoopState& loop = run.scene.loop;
  ColumnInputs in;
  in.storage = grid.hasStorage() && grid.nx() > 0 && grid.ny() > 0 ? grid.Column(0) : nullptr;
  in.nx = grid.nx();
  in.ny = grid.ny();
  in.zoom = run.scene.view.zoom * run.scale;
  in.minHeight = grid.minHeight();
  in.yStart = loop.yStart;
  in.yEnd = loop.yEnd;
  in.yStep = loop.yStep;
  in.lanes = run.threading.lanes;
  const CellColours* colours = run.scene.colours.get();
  if (colours != nullptr && in.storage != nullptr && colours->Fits(grid)) {
    in.colours = colours->colours();
    in.shades = colours->shades();
  }
  return in;
}

// One pass of the layered drawing: 0 water, 1 terrain.
struct PassSetup {
  int pass;
  platform::Colour colour;
  float waterLevel;
};

// True when counter stands on or beyond end, seen in the direction of step.
inline bool RunOver(std::int64_t counter, std::int64_t end, std::int64_t step) {
  if (step > 0) return counter >= end;
  if (step < 0) return counter <= end;
  return true;
}

}  // namespace korvane::render::detail
