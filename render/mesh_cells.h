// The cells of one column, for the plain dot plot and for a pass of the layered drawing, into
// any sink; and the step from one column to the next.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/draw_run.h"

namespace korvane::render::detail {

using platform::Colour;

template <typename Sink>
void PlainCells(const DrawRun& run, const ColumnInputs& in, std::int32_t x, Sink& sink) {
  if (x < 0 || x >= in.nx || in.ny <= 0 || in.storage == nullptr) return;
  const ColumnProjection column(run.view, x, in.nx, in.ny, in.zoom, in.minHeight);
  const float* cells = in.storage + static_cast<std::size_t>(x) * static_cast<std::size_t>(in.ny);
  std::int64_t lo = 0;
  std::int64_t hi = in.ny;
  column.VisibleRows(lo, hi);
  for (std::int64_t y = lo; y < hi; ++y) {
    const float h = cells[y];
    if (!std::isfinite(h)) continue;  // a height that is no finite number gets no dot
    const double vx = column.OffsetX(y);
    if (!InViewX(vx)) continue;
    const double vy = column.OffsetY(column.DepthCosE(y), column.HeightTerm(h));
    if (!InViewY(vy)) continue;
    sink.Dot(PixelX(vx), static_cast<int>(PixelY(vy)), kLandColour);
  }
}

inline std::int32_t PlainRowsLeft(const data::HeightGrid& grid) {
  return grid.ny() > 0 ? grid.ny() : 0;
}

// The y run of a layered column as the loop leaves it.
inline std::int32_t LayeredRowsLeft(const RenderLoopState& loop) {
  return RunOver(loop.yStart, loop.yEnd, loop.yStep) ? loop.yStart : loop.yEnd;
}

// The cells of column x in one pass. hidden() answers the hidden-lines option; it is asked only
// when a cell gets to the hidden-line step.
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

  const ColumnProjection column(run.view, x, nx, ny, in.zoom, in.minHeight);
  column.VisibleRows(lo, hi);
  const float* cells = in.storage + static_cast<std::size_t>(x) * static_cast<std::size_t>(ny);
  const float w = pass.waterLevel;

  if (pass.pass == 0) {
    auto waterCell = [&](std::int64_t y) {
      const float h = cells[y];
      if (!(h < w) || !std::isfinite(h)) return;
      const double vx = column.OffsetX(y);
      if (!InViewX(vx)) return;
      const double vy = column.OffsetY(column.DepthCosE(y), column.HeightTerm(h));
      if (!InViewY(vy)) return;
      sink.Dot(PixelX(vx), static_cast<int>(PixelY(vy)), pass.colour);
    };
    if (descending) {
      for (std::int64_t y = hi - 1; y >= lo; --y) waterCell(y);
    } else {
      for (std::int64_t y = lo; y < hi; ++y) waterCell(y);
    }
    return;
  }

  // The cells go in runs: first everything is projected without a branch on the outcome, so
  // that the divisions of one cell overlap those of the next; then the segments and dots are
  // set in the drawing order.
  struct Projected {
    std::int32_t px;
    std::int32_t py;  // put into kViewTop - 1 .. kFootMaxRow + 1
    std::int32_t pf;
    std::uint8_t reach;    // finite height and a dot column inside the viewport
    std::uint8_t row;      // a row at all
    std::uint8_t terrain;  // not water
    Colour colour;
  };
  constexpr std::int64_t kRun = 256;
  Projected run_[kRun];
  const bool gradient = run.gradient;
  const Colour* shades = run.scene.palette.entries.data();
  auto project = [&](std::int64_t y, Projected& p) {
    const float h = cells[y];
    const double vx = column.OffsetX(y);
    const bool inX = InViewX(vx);
    const double depthCosE = column.DepthCosE(y);
    const double vy = column.OffsetY(depthCosE, column.HeightTerm(h));
    const bool row = std::fabs(vy) < kOffsetLimit;
    p.reach = std::isfinite(h) && inX;
    p.row = row;
    p.terrain = !(h < w);
    p.px = PixelX(inX ? vx : 0.0);
    p.py = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(PixelY(row ? vy : 0.0), kViewTop - 1, kFootMaxRow + 1));
    p.pf = column.FootRow(depthCosE);
    const float shade = std::isfinite(h) ? std::clamp(h, 0.0f, 255.0f) : 0.0f;
    p.colour = gradient ? shades[static_cast<int>(shade)] : kLandColour;
  };
  auto place = [&](const Projected& p) {
    if (!p.reach) return;  // left of the viewport: finished; right of it: no dot either
    const bool hide = hidden();
    if (!hide && !p.terrain) return;
    if (!p.row) return;
    int py = p.py;
    if (hide) {
      py = std::clamp(py, kViewTop, kFootMaxRow);
      sink.Segment(p.px, p.pf, py);
    }
    if (!p.terrain || py < kViewTop || py > kViewBottom) return;
    sink.Dot(p.px, py, p.colour);
  };
  if (descending) {
    for (std::int64_t top = hi; top > lo;) {
      const std::int64_t n = std::min(kRun, top - lo);
      for (std::int64_t i = 0; i < n; ++i) project(top - 1 - i, run_[i]);
      for (std::int64_t i = 0; i < n; ++i) place(run_[i]);
      top -= n;
    }
  } else {
    for (std::int64_t bottom = lo; bottom < hi;) {
      const std::int64_t n = std::min(kRun, hi - bottom);
      for (std::int64_t i = 0; i < n; ++i) project(bottom + i, run_[i]);
      for (std::int64_t i = 0; i < n; ++i) place(run_[i]);
      bottom += n;
    }
  }
}

// One column drawn on the calling thread, straight into the window, with what stands now; box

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
