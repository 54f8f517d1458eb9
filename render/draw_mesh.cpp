#include "render/draw_mesh.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "platform/work_pool.h"
#include "render/batch_scheduler.h"
#include "render/mesh_cells.h"
#include "render/near_first.h"

namespace korvane::render {

namespace {

using namespace detail;

// printf formatting as in the "C" locale, whatever locale the program runs in: a decimal point,
// never a comma.
template <typename... Args>
void FormatInCLocale(char* text, std::size_t size, const char* format, Args... args) {
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const locale_t previous = ::uselocale(c);
  std::snprintf(text, size, format, args...);
  ::uselocale(previous);
}

constexpr double kDegreesToRadians = 0.017453292519943295;

// a / b as IEEE arithmetic gives it, without ever dividing by zero.
double Quotient(double a, double b) {
  if (b != 0.0) return a / b;
  if (a == 0.0 || std::isnan(a)) return std::numeric_limits<double>::quiet_NaN();
  return std::signbit(a) == std::signbit(b) ? std::numeric_limits<double>::infinity()
                                            : -std::numeric_limits<double>::infinity();
}

void DrawPlain(DrawRun& run) {
  RenderLoopState& loop = run.scene.loop;
  loop.x = 0;
  if (run.grid.nx() <= 0) return;
  if (NearFirst(run) && DrawPlainNearFirst(run)) return;
  for (;;) {
    // Asked afresh at every batch: a handler in a pump may have changed the grid.
    if (Shared(run)) {
      const BatchEnd end = RunBatch(run, nullptr);
      if (end == BatchEnd::kRunOver) return;
      continue;
    }
    PlainColumn(run, loop.x);
    Pump(run);
    if (!AdvancePlain(loop, run.grid)) return;
  }
}

// Tells the host that pass loop.pass begins and sets the loop counters for it.
PassSetup StartPass(DrawRun& run) {
  RenderLoopState& loop = run.scene.loop;
  const data::HeightGrid& grid = run.grid;
  PassSetup pass{loop.pass, loop.pass == 0 ? kWaterColour : kLandColour, grid.minHeight() + 2.0f};

  const double a = ReduceAzimuth(run.azimuth);
  char text[64];
  FormatInCLocale(text, sizeof text, "%5.1f", a);
  run.host.PassStarts(text);

  const CellOrder order = OrderFor(a);
  const std::int32_t nx = grid.nx();
  const std::int32_t ny = grid.ny();
  loop.x = order.xDescends ? nx - 1 : 0;
  loop.xEnd = order.xDescends ? -1 : nx;
  loop.xStep = order.xDescends ? -1 : 1;
  loop.yStart = order.yDescends ? ny - 1 : 0;
  loop.yEnd = order.yDescends ? -1 : ny;
  loop.yStep = order.yDescends ? -1 : 1;
  return pass;
}

void DrawLayered(DrawRun& run) {
  RenderLoopState& loop = run.scene.loop;
  loop.pass = 0;
  if (NearFirst(run)) {
    // Both passes are announced before either is drawn: a host with fixed answers cannot tell.
    const PassSetup water = StartPass(run);
    loop.pass = 1;
    const PassSetup land = StartPass(run);
    if (DrawLayeredNearFirst(run, water, land)) return;
    loop.pass = 0;  // no room for its bits: far to near, announced afresh
  }
  for (;;) {
    const PassSetup pass = StartPass(run);
    if (run.grid.nx() > 0) {
      for (;;) {
        if (Shared(run)) {
          const BatchEnd end = RunBatch(run, &pass);
          if (end == BatchEnd::kRunOver) break;
          continue;
        }
        LayeredColumn(run, pass, loop.x);
        Pump(run);
        if (!AdvanceLayered(loop)) break;
      }
    }
    ++loop.pass;
    if (loop.pass >= 2) return;
  }
}

}  // namespace

double ViewportScale(Viewport viewport) {
  return std::min(static_cast<double>(viewport.width) / kBaseViewport.width,
                  static_cast<double>(viewport.height) / kBaseViewport.height);
}

namespace {

ViewAngles AnglesOf(double azimuth, double elevation, double emphasis, double range) {
  const double a = azimuth * kDegreesToRadians;
  const double e = elevation * kDegreesToRadians;
  ViewAngles view;
  view.cosA = std::cos(a);
  view.sinA = std::sin(a);
  view.cosE = std::cos(e);
  view.d = Quotient(range, std::sin(e) * emphasis * 120.0);
  return view;
}

}  // namespace

double FitZoom(std::int32_t nx, std::int32_t ny, float minHeight, float maxHeight,
               const ViewState& view, Viewport viewport) {
  if (nx <= 0 || ny <= 0 || viewport.width <= 0 || viewport.height <= 0) return 0.0;
  const double range = static_cast<double>(maxHeight) - static_cast<double>(minHeight);
  const ViewAngles angles = AnglesOf(view.azimuth, view.elevation, view.emphasis, range);
  const ViewBounds bounds(viewport);
  const double scale = ViewportScale(viewport);
  // Calls f(column, y, heightTerm) for the four corners at both heights, at the zoom given.
  auto corners = [&](double zoom, auto&& f) {
    for (const std::int32_t x : {0, nx - 1}) {
      const ColumnProjection column(angles, bounds, x, nx, ny, zoom, minHeight);
      for (const std::int64_t y : {std::int64_t{0}, std::int64_t{ny} - 1}) {
        for (const float h : {minHeight, maxHeight}) {
          if (!f(column, y, column.HeightTerm(h))) return false;
        }
      }
    }
    return true;
  };
  // The bound each corner puts on the zoom: its offset at zoom 1 times the zoom stays strictly
  // inside the bounds' offsets.
  double best = kMaxFitZoom * scale;
  auto limit = [&](double unit, double low, double high) {
    if (unit > 0) best = std::min(best, high / unit);
    if (unit < 0) best = std::min(best, low / unit);
  };
  corners(1.0, [&](const ColumnProjection& c, std::int64_t y, double heightTerm) {
    limit(c.OffsetX(y), bounds.minOffsetX, bounds.maxOffsetX);
    limit(c.OffsetY(c.DepthCosE(y), heightTerm), bounds.minOffsetY, bounds.maxOffsetY);
    return true;
  });
  if (!(best > 0)) return 0.0;
  // The zoom as a draw uses it (times the scale), tested as the draw tests each dot.
  auto fits = [&](double zoom) {
    return corners(zoom * scale, [&](const ColumnProjection& c, std::int64_t y, double ht) {
      return bounds.InViewX(c.OffsetX(y)) && bounds.InViewY(c.OffsetY(c.DepthCosE(y), ht));
    });
  };
  double zoom = std::min(best / scale, kMaxFitZoom);
  for (int i = 0; i < 64 && !fits(zoom); ++i) zoom = std::nextafter(zoom, 0.0);
  while (zoom > 0 && !fits(zoom)) zoom *= 0.999;  // not reached: a few last bits are enough
  return zoom;
}

void DrawMesh(platform::Canvas& canvas, Viewport viewport, DrawHost& host, const data::HeightGrid& grid, Scene& scene,
              double azimuth, double elevation, const DrawThreading& threading) {
  // A draw inside another draw runs to its end without letting further messages in, so draws
  // nest at most two deep.
  const bool nested = scene.drawDepth > 0;
  ++scene.drawDepth;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{scene.drawDepth};

  DrawRun run{canvas,   host,  grid,    scene,   threading, viewport, ViewBounds(viewport),
              ViewportScale(viewport), {}, false,  !nested, azimuth, 1,        nullptr};
  if (threading.pool != nullptr)
    run.threads =
        std::clamp(threading.threads, 1, std::min(kMaxDrawThreads, threading.pool->size()));

  run.gradient = host.Gradient();
  run.canvas.FillSolidRect(0, 0, viewport.width, viewport.height, platform::kBlack);
  const double range =
      static_cast<double>(grid.maxHeight()) - static_cast<double>(grid.minHeight());
  run.view = AnglesOf(azimuth, elevation, scene.view.emphasis, range);

  if (host.Water()) {
    DrawLayered(run);
  } else {
    DrawPlain(run);
  }
}

}  // namespace korvane::render
