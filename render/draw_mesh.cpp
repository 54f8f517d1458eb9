#include "render/draw_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "render/projection.h"
#include "res/control_ids.h"

namespace korvane::render {

namespace {

using platform::Canvas;
using platform::Colour;

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr Colour kWaterColour = platform::kBlue;
constexpr Colour kLandColour = platform::kGreen;
constexpr int kFootMaxRow = kViewBottom + 1;  // a foot or a dot clamped below the viewport

bool IsChecked(platform::Window& window, int id) {
  return window.SendMessage(id, platform::BM_GETCHECK, 0, 0) == platform::BST_CHECKED;
}

// a / b as IEEE arithmetic gives it, without ever dividing by zero.
double Quotient(double a, double b) {
  if (b != 0.0) return a / b;
  if (a == 0.0 || std::isnan(a)) return std::numeric_limits<double>::quiet_NaN();
  return std::signbit(a) == std::signbit(b) ? std::numeric_limits<double>::infinity()
                                            : -std::numeric_limits<double>::infinity();
}

// Everything one draw keeps for its whole length.
struct DrawRun {
  platform::Window& window;
  const data::HeightGrid& grid;  // scene.grid, or a grid shared by several draws
  Scene& scene;
  Canvas canvas;
  ViewAngles view;
  bool gradient = false;
  bool pumps = true;  // false for a draw started inside another draw
  double azimuth = 0.0;
};

void Pump(DrawRun& run) {
  if (run.pumps) run.window.PumpMessages();
}

// ---- Plain dot plot ----

void PlainColumn(DrawRun& run, std::int32_t x) {
  const data::HeightGrid& grid = run.grid;
  const std::int32_t nx = grid.nx();
  const std::int32_t ny = grid.ny();
  run.scene.loop.y = ny > 0 ? ny : 0;
  if (x < 0 || x >= nx || ny <= 0 || !grid.hasStorage()) return;

  const ColumnProjection column(run.view, x, nx, ny, run.scene.view.zoom, grid.minHeight());
  const float* cells = grid.Column(x);
  std::int64_t lo = 0;
  std::int64_t hi = ny;
  column.VisibleRows(lo, hi);
  for (std::int64_t y = lo; y < hi; ++y) {
    if (!std::isfinite(cells[y])) continue;  // a height that is no finite number gets no dot
    const double vx = column.OffsetX(y);
    if (!InViewX(vx)) continue;
    const double vy = column.OffsetY(column.DepthCosE(y), column.HeightTerm(cells[y]));
    if (!InViewY(vy)) continue;
    run.canvas.SetPixelV(PixelX(vx), static_cast<int>(PixelY(vy)), kLandColour);
  }
}

void DrawPlain(DrawRun& run) {
  RenderLoopState& loop = run.scene.loop;
  loop.x = 0;
  if (run.grid.nx() <= 0) return;
  for (;;) {
    PlainColumn(run, loop.x);
    Pump(run);
    // The shared x as it stands after the pump: a draw that ran inside it has moved it.
    const std::int64_t next = std::int64_t{loop.x} + 1;
    loop.x = static_cast<std::int32_t>(
        std::min<std::int64_t>(next, std::numeric_limits<std::int32_t>::max()));
    if (!(next < run.grid.nx())) return;
  }
}

// ---- Layered drawing ----

// True when counter stands on or beyond end, seen in the direction of step.
bool RunOver(std::int64_t counter, std::int64_t end, std::int64_t step) {
  if (step > 0) return counter >= end;
  if (step < 0) return counter <= end;
  return true;
}

double ReduceAzimuth(double azimuth) {
  double a = std::fmod(azimuth + 360.0, 360.0);
  if (a < 0.0) a += 360.0;
  return a;
}

struct CellOrder {
  bool xDescends;
  bool yDescends;
};

// Far to near for the reduced azimuth a.
CellOrder OrderFor(double a) {
  if (a > 90.0 && a <= 180.0) return {true, false};
  if (a > 180.0 && a < 270.0) return {false, false};
  if (a >= 270.0 && a < 360.0) return {false, true};
  // 0 to 90; also 360, which the reduction gives for the tiniest negative azimuths and which
  // looks the same way as 0.
  return {true, true};
}

struct PassSetup {
  int pass;
  Colour colour;
  float waterLevel;
};

Colour TerrainColour(const DrawRun& run, float h, bool& drawn) {
  drawn = true;
  if (!run.gradient) return kLandColour;
  if (std::isnan(h)) {  // a height that is no number has no shade
    drawn = false;
    return platform::kBlack;
  }
  int k;
  if (h >= 256.0f) {
    k = 255;
  } else if (h > -1.0f) {
    k = static_cast<int>(h);
  } else {
    k = 0;
  }
  return run.scene.palette.entries[static_cast<std::size_t>(k)];
}

void LayeredColumn(DrawRun& run, const PassSetup& pass, std::int32_t x) {
  const data::HeightGrid& grid = run.grid;
  RenderLoopState& loop = run.scene.loop;
  const std::int32_t nx = grid.nx();
  const std::int32_t ny = grid.ny();
  const std::int64_t yStart = loop.yStart;
  const std::int64_t yEnd = loop.yEnd;
  const std::int64_t yStep = loop.yStep;

  // The run's indices as a half-open interval; a run already on or beyond its end is empty.
  const bool descending = yStep < 0;
  const bool empty = RunOver(yStart, yEnd, yStep);
  loop.y = empty ? loop.yStart : loop.yEnd;
  if (empty || x < 0 || x >= nx || ny <= 0 || !grid.hasStorage()) return;
  std::int64_t lo = descending ? yEnd + 1 : yStart;
  std::int64_t hi = descending ? yStart + 1 : yEnd;
  // Never outside the grid as it is now.
  lo = std::max<std::int64_t>(lo, 0);
  hi = std::min<std::int64_t>(hi, ny);
  if (lo >= hi) return;

  const ColumnProjection column(run.view, x, nx, ny, run.scene.view.zoom, grid.minHeight());
  column.VisibleRows(lo, hi);
  const float* cells = grid.Column(x);
  const float w = pass.waterLevel;
  Canvas& canvas = run.canvas;

  auto waterCell = [&](std::int64_t y) {
    const float h = cells[y];
    if (!(h < w) || !std::isfinite(h)) return;
    const double vx = column.OffsetX(y);
    if (!InViewX(vx)) return;
    const double vy = column.OffsetY(column.DepthCosE(y), column.HeightTerm(h));
    if (!InViewY(vy)) return;
    canvas.SetPixelV(PixelX(vx), static_cast<int>(PixelY(vy)), pass.colour);
  };

  auto terrainCell = [&](std::int64_t y) {
    const float h = cells[y];
    if (!std::isfinite(h)) return;  // no finite height: neither segment nor dot
    const double vx = column.OffsetX(y);
    if (!InViewX(vx)) return;  // left of the viewport: finished; right of it: no dot either
    const int px = PixelX(vx);
    const bool hidden = IsChecked(run.window, res::kCheckHiddenLines);
    const bool terrain = !(h < w);
    if (!hidden && !terrain) return;
    const double depthCosE = column.DepthCosE(y);
    const double vy = column.OffsetY(depthCosE, column.HeightTerm(h));
    if (!(std::fabs(vy) < kOffsetLimit)) return;  // no row at all
    std::int64_t py = PixelY(vy);
    if (hidden) {
      const int pf = column.FootRow(depthCosE);
      if (py < kViewTop) py = kViewTop;
      if (py > kFootMaxRow) py = kFootMaxRow;
      canvas.MoveTo(px, pf);
      canvas.LineTo(px, static_cast<int>(py));
    }
    if (!terrain || py < kViewTop || py > kViewBottom) return;
    bool drawn;
    const Colour colour = TerrainColour(run, h, drawn);
    if (drawn) canvas.SetPixelV(px, static_cast<int>(py), colour);
  };

  if (pass.pass == 0) {
    if (descending) {
      for (std::int64_t y = hi - 1; y >= lo; --y) waterCell(y);
    } else {
      for (std::int64_t y = lo; y < hi; ++y) waterCell(y);
    }
  } else {
    if (descending) {
      for (std::int64_t y = hi - 1; y >= lo; --y) terrainCell(y);
    } else {
      for (std::int64_t y = lo; y < hi; ++y) terrainCell(y);
    }
  }
}

void DrawLayered(DrawRun& run) {
  RenderLoopState& loop = run.scene.loop;
  const data::HeightGrid& grid = run.grid;
  loop.pass = 0;
  for (;;) {
    PassSetup pass{loop.pass, loop.pass == 0 ? kWaterColour : kLandColour, grid.minHeight() + 2.0f};

    const double a = ReduceAzimuth(run.azimuth);
    char text[64];
    std::snprintf(text, sizeof text, "%5.1f", a);
    run.window.SetWindowText(res::kEditAzimuth, text);

    const CellOrder order = OrderFor(a);
    const std::int32_t nx = grid.nx();
    const std::int32_t ny = grid.ny();
    loop.x = order.xDescends ? nx - 1 : 0;
    loop.xEnd = order.xDescends ? -1 : nx;
    loop.xStep = order.xDescends ? -1 : 1;
    loop.yStart = order.yDescends ? ny - 1 : 0;
    loop.yEnd = order.yDescends ? -1 : ny;
    loop.yStep = order.yDescends ? -1 : 1;

    if (nx > 0) {
      for (;;) {
        LayeredColumn(run, pass, loop.x);
        Pump(run);
        // Counter, step and bound as they stand after the pump: a draw that ran inside it has
        // left its own there, and the run ends as soon as the counter is on or past the bound.
        const std::int64_t next = std::int64_t{loop.x} + loop.xStep;
        if (RunOver(next, loop.xEnd, loop.xStep) ||
            next < std::numeric_limits<std::int32_t>::min() ||
            next > std::numeric_limits<std::int32_t>::max()) {
          loop.x = static_cast<std::int32_t>(
              std::clamp<std::int64_t>(next, std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max()));
          break;
        }
        loop.x = static_cast<std::int32_t>(next);
      }
    }
    ++loop.pass;
    if (loop.pass >= 2) return;
  }
}

// ---- Closing steps ----

void CloseDraw(DrawRun& run) {
  const std::string text = run.window.GetWindowText(res::kEditRedrawTiming, 10);
  const unsigned interval = RedrawInterval(text);
  run.window.KillTimer(kRedrawTimer);
  run.window.SetTimer(kRedrawTimer, interval);
}

}  // namespace

unsigned RedrawInterval(const std::string& text) {
  // Only the first 9 characters take part, as the box is read into 10 with the terminator.
  const std::size_t n = std::min<std::size_t>(text.size(), 9);
  std::size_t i = 0;
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < n && space(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t value = 0;  // at most 9 digits: no overflow
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  const std::int32_t number = static_cast<std::int32_t>(negative ? -value : value);
  return static_cast<unsigned>(number);  // as the platform takes it: unsigned
}

void DrawMesh(platform::Window& window, Scene& scene, double azimuth, double elevation) {
  DrawMesh(window, scene.grid, scene, azimuth, elevation);
}

void DrawMesh(platform::Window& window, const data::HeightGrid& grid, Scene& scene, double azimuth,
              double elevation) {
  // A draw inside another draw runs to its end without letting further messages in, so draws
  // nest at most two deep.
  const bool nested = scene.drawDepth > 0;
  ++scene.drawDepth;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{scene.drawDepth};

  DrawRun run{window, grid, scene, window.GetDC(), {}, false, !nested, azimuth};
  struct Release {
    DrawRun& run;
    ~Release() { run.window.ReleaseDC(run.canvas); }
  } release{run};

  const double a = azimuth * kDegreesToRadians;
  const double e = elevation * kDegreesToRadians;
  run.gradient = IsChecked(window, res::kCheckGradient);
  run.view.cosA = std::cos(a);
  run.view.sinA = std::sin(a);
  run.view.cosE = std::cos(e);
  run.canvas.FillSolidRect(kViewLeft, kViewTop, kViewWidth, kViewHeight, platform::kBlack);
  const double range =
      static_cast<double>(grid.maxHeight()) - static_cast<double>(grid.minHeight());
  run.view.d = Quotient(range, std::sin(e) * scene.view.emphasis * 120.0);

  try {
    if (IsChecked(window, res::kCheckWater)) {
      DrawLayered(run);
    } else {
      DrawPlain(run);
    }
  } catch (...) {
    CloseDraw(run);
    throw;
  }
  CloseDraw(run);
}

}  // namespace korvane::render
