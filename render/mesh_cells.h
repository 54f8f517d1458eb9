// The cells of one column, for the plain dot plot and for a pass of the layered drawing, into
// any sink; and the step from one column to the next.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/cell_lanes.h"
#include "render/draw_run.h"

namespace korvane::render::detail {

using platform::Colour;

// The cells of [lo, hi) projected a run at a time (render/cell_lanes.h), then handed to
// place(cells, i, y) one by one in the drawing order (cell i of the run is cell y of the column):
// y falling when descending, else rising.
template <typename Place>
void EachCell(const ColumnProjection& column, data::CellPointer cells, std::int64_t lo, std::int64_t hi,
              bool descending, float waterLevel, bool lanes, Place&& place) {
  ProjectedCells projected;
  if (descending) {
    for (std::int64_t top = hi; top > lo;) {
      const std::int64_t n = std::min(kRunCells, top - lo);
      const std::int64_t y0 = top - n;
      ProjectCells(column, cells + y0, y0, n, waterLevel, lanes, projected);
      for (std::int64_t i = n - 1; i >= 0; --i) place(projected, i, y0 + i);
      top = y0;
    }
  } else {
    for (std::int64_t y0 = lo; y0 < hi;) {
      const std::int64_t n = std::min(kRunCells, hi - y0);
      ProjectCells(column, cells + y0, y0, n, waterLevel, lanes, projected);
      for (std::int64_t i = 0; i < n; ++i) place(projected, i, y0 + i);
      y0 += n;
    }
  }
}

// A dot of a finite height inside the viewport.
inline bool DotInView(const ProjectedCells& p, std::int64_t i, const ViewBounds& bounds) {
  constexpr std::int32_t kSeen = kCellReach | kCellRow;
  return (p.flags[i] & kSeen) == kSeen && p.py[i] >= 0 && p.py[i] <= bounds.bottom;
}

// What cell i of a projected run (cell y of column x) sets, in each kind of drawing. The draw
// far to near (EachCell) and the draw near to far (render/near_first.cpp) share them.
template <typename Sink>
auto PlainPlacer(const DrawRun& run, const ColumnInputs& in, std::int32_t x, Sink& sink) {
  const std::size_t first = static_cast<std::size_t>(x) * static_cast<std::size_t>(in.ny);
  return [&run, &in, &sink, first](const ProjectedCells& p, std::int64_t i, std::int64_t y) {
    if (DotInView(p, i, run.bounds))
      sink.Dot(p.px[i], p.py[i],
               TerrainColour(in, first + static_cast<std::size_t>(y), kLandColour));
  };
}

template <typename Sink>
auto WaterPlacer(const DrawRun& run, const PassSetup& pass, Sink& sink) {
  return [&run, &pass, &sink](const ProjectedCells& p, std::int64_t i, std::int64_t) {
    if (!(p.flags[i] & kCellTerrain) && DotInView(p, i, run.bounds))
      sink.Dot(p.px[i], p.py[i], pass.colour);
  };
}

// hidden() answers the hidden-lines option; it is asked only when a cell gets to the
// hidden-line step.
template <typename Sink, typename Hidden>
auto TerrainPlacer(const DrawRun& run, const ColumnInputs& in, std::int32_t x, Hidden& hidden,
                   Sink& sink) {
  const bool gradient = run.gradient;
  const Colour* shades = run.scene.palette.entries.data();
  const std::size_t first = static_cast<std::size_t>(x) * static_cast<std::size_t>(in.ny);
  return [&run, &in, &hidden, &sink, gradient, shades, first](const ProjectedCells& p,
                                                               std::int64_t i, std::int64_t y) {
    const std::int32_t flags = p.flags[i];
    if (!(flags & kCellReach)) return;  // left of the viewport: finished; right: no dot
    const bool terrain = (flags & kCellTerrain) != 0;
    const bool hide = hidden();
    if (!hide && !terrain) return;
    if (!(flags & kCellRow)) return;
    auto colour = [&] {
      return TerrainColour(in, first + static_cast<std::size_t>(y),
                           gradient ? shades[p.shade[i]] : kLandColour);
    };
    int py = p.py[i];
    if (hide) {
      py = std::clamp(py, 0, run.bounds.footMaxRow);
      // A sink that sets the segment and its dot at once.
      if constexpr (requires { sink.SegmentAndDot(0, 0, 0, Colour{}); }) {
        if (terrain && py <= run.bounds.bottom) {
          sink.SegmentAndDot(p.px[i], p.pf[i], py, colour());
          return;
        }
      }
      sink.Segment(p.px[i], p.pf[i], py);
    }
    if (!terrain || py < 0 || py > run.bounds.bottom) return;
    sink.Dot(p.px[i], py, colour());
  };
}

template <typename Sink>
void PlainCells(const DrawRun& run, const ColumnInputs& in, std::int32_t x, Sink& sink) {
  if (x < 0 || x >= in.nx || in.ny <= 0 || in.storage == nullptr) return;
  const ColumnProjection column(run.view, run.bounds, x, in.nx, in.ny, in.zoom, in.minHeight);
  const data::CellPointer cells =
      in.storage + static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(in.ny);
  std::int64_t lo = 0;
  std::int64_t hi = in.ny;
  column.VisibleRows(lo, hi);
  EachCell(column, cells, lo, hi, false, 0.0f, in.lanes, PlainPlacer(run, in, x, sink));
}

inline std::int32_t PlainRowsLeft(const data::HeightGrid& grid) {
  return grid.ny() > 0 ? grid.ny() : 0;
}

// The y run of a layered column as the loop leaves it.
inline std::int32_t LayeredRowsLeft(const RenderLoopState& loop) {
  return RunOver(loop.yStart, loop.yEnd, loop.yStep) ? loop.yStart : loop.yEnd;
}

// The cells of column x in one pass, hidden as for TerrainPlacer.
template <typename Sink, typename Hidden>
void LayeredCells(const DrawRun& run, const PassSetup& pass, const ColumnInputs& in, std::int32_t x,
                  Hidden&& hidden, Sink& sink) {
  const std::int32_t nx = in.nx;
  const std::int32_t ny = in.ny;
  // The run's indices as a half-open interval; a run already on or beyond its end is empty.
  const bool descending = in.yStep < 0;
  if (RunOver(in.yStart, in.yEnd, in.yStep) || x < 0 || x >= nx || ny <= 0 || in.storage == nullptr)
    return;
  std::int64_t lo = descending ? in.yEnd + 1 : in.yStart;
  std::int64_t hi = descending ? in.yStart + 1 : in.yEnd;
  // Never outside the grid as it is now.
  lo = std::max<std::int64_t>(lo, 0);
  hi = std::min<std::int64_t>(hi, ny);
  if (lo >= hi) return;

  const ColumnProjection column(run.view, run.bounds, x, nx, ny, in.zoom, in.minHeight);
  column.VisibleRows(lo, hi);
  const data::CellPointer cells =
      in.storage + static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(ny);
  const float w = pass.waterLevel;

  if (pass.pass == 0) {
    EachCell(column, cells, lo, hi, descending, w, in.lanes, WaterPlacer(run, pass, sink));
    return;
  }
  // All cells of a run are projected first, several at a time and without a branch on the
  // outcome; then the segments and dots are set in the drawing order.
  EachCell(column, cells, lo, hi, descending, w, in.lanes,
           TerrainPlacer(run, in, x, hidden, sink));
}

// The reduced azimuth, 0 to 360, and the far-to-near order of the cells it gives.
double ReduceAzimuth(double azimuth);
struct CellOrder {
  bool xDescends;
  bool yDescends;
};
CellOrder OrderFor(double a);

// One column drawn on the calling thread, straight into the canvas, with what stands now; the
// hidden-lines option is asked at most once.
void LayeredColumn(DrawRun& run, const PassSetup& pass, std::int32_t x);
void PlainColumn(DrawRun& run, std::int32_t x);

// After the pump of a layered column: the next x from counter, step and bound as they stand (a
// draw that ran inside the pump has left its own there). False when the run is over.
bool AdvanceLayered(RenderLoopState& loop);
// After the pump of a plain column: the shared x as it stands after the pump, plus 1.
bool AdvancePlain(RenderLoopState& loop, const data::HeightGrid& grid);

}  // namespace korvane::render::detail
