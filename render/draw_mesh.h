// Drawing the grid into the viewport.
#pragma once

#include <cstdint>
#include <string>

#include "data/height_grid.h"
#include "platform/canvas.h"
#include "render/view_state.h"

namespace korvane::platform {
class WorkPool;
}

namespace korvane::render {

// The pixels a draw fills: columns 0 .. width - 1 and rows 0 .. height - 1 of its canvas (a
// canvas whose origin is moved puts them where its window shows them). Layered drawing with
// hidden lines may also touch row height, just below.
struct Viewport {
  int width = 0;
  int height = 0;
  bool operator==(const Viewport&) const = default;
};

// The size the view's zoom is given for. A viewport of another size shows the same view scaled
// to fit: it draws with the zoom times ViewportScale, about the pixel (width / 2, height / 2).
constexpr Viewport kBaseViewport{630, 442};
double ViewportScale(Viewport viewport);  // min(width / 630, height / 442); 1 at the base size

// The largest zoom (ViewState::zoom, before ViewportScale) at which the dot of every cell of an
// nx x ny grid, at its lowest height and at its highest (minHeight, maxHeight), lies inside the
// viewport for view's azimuth, elevation and emphasis. Worked out from the grid's four corners
// at both heights (the projection is linear in the cell and its height term), then checked with
// the projection's own arithmetic and truncation, and lowered a step of the last bit at a time
// until no corner falls outside: at that zoom the picture touches an edge of the viewport and
// crosses none. kMaxFitZoom where any zoom fits (one cell, seen from straight above); 0 for an
// empty grid or viewport.
inline constexpr double kMaxFitZoom = 1.0e6;
double FitZoom(std::int32_t nx, std::int32_t ny, float minHeight, float maxHeight,
               const ViewState& view, Viewport viewport);

// What a draw asks of the one who runs it, at the moments it asks.
class DrawHost {
 public:
  // Green shades by height: asked once, at the start.
  virtual bool Gradient() = 0;
  // The layered drawing (water first, far to near) rather than the plain dot plot: asked once,
  // right after the viewport is cleared.
  virtual bool Water() = 0;
  // Simple hidden lines: asked again during the terrain pass, since it may change in a pump (at
  // most once a column on one thread; once a batch and after each pump when shared).
  virtual bool HiddenLines() = 0;
  // A layered pass begins, for the reduced azimuth given as "%5.1f" prints it in the C locale.
  virtual void PassStarts(const std::string& azimuthText) = 0;
  // Lets pending messages in; a draw calls it after every column, unless it runs inside another.
  virtual void Pump() = 0;
  // True when the answers above never change while a draw runs and Pump lets nothing in, so
  // that nothing sees a draw before it ends: the draw may then set its pixels in another order
  // that leaves the same picture (see DrawThreading::nearFirst).
  virtual bool AnswersFixed() const { return false; }

 protected:
  ~DrawHost() = default;
};

// The runs of cells a draw near to far projected and passed over, and the cells of the runs
// projected (for tests and benchmarks).
struct NearFirstCounts {
  std::int64_t projected = 0;
  std::int64_t passedOver = 0;
  std::int64_t cells = 0;
};

// How a draw shares its work between threads and SIMD lanes. Whatever is chosen, the picture is
// the same.
constexpr int kMaxDrawThreads = 8;
struct DrawThreading {
  platform::WorkPool* pool = nullptr;  // nullptr: the calling thread alone
  int threads = 1;  // at most this many (and kMaxDrawThreads), the pool permitting
  std::int64_t minCells = std::int64_t{1} << 16;    // smaller grids are drawn on one thread
  std::int64_t batchCells = std::int64_t{1} << 18;  // cells drawn between rounds of pumps
  // Columns dealt to the threads in turn, one each, instead of taken by whichever thread comes
  // free: every thread then draws its share even on a busy machine (for tests).
  bool dealt = false;
  // The cells of a run projected several at a time on the widest SIMD lanes the CPU has; false:
  // one at a time (for tests and benchmarks).
  bool lanes = true;
  // Where the host's answers are fixed and the canvas records no operations, the cells are
  // drawn near to far, each pixel keeping its first write (the last of the far-to-near order),
  // and cells whose every pixel is already written are passed over; false: always far to near,
  // as a draw whose pumps may run handlers goes (for tests and benchmarks).
  bool nearFirst = true;
  NearFirstCounts* counts = nullptr;  // where not null, a draw near to far adds its runs here
};

// Clears viewport on canvas and draws every cell of grid into it with scene's view, palette and
// loop counters: the plain dot plot, or the layered drawing when host.Water(). Several draws,
// each with its own canvas and scene, may read one grid at the same time.
void DrawMesh(platform::Canvas& canvas, Viewport viewport, DrawHost& host, const data::HeightGrid& grid, Scene& scene,
              double azimuth, double elevation, const DrawThreading& threading = {});

}  // namespace korvane::render
