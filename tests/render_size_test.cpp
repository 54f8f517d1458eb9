// Pictures of any size: a viewport of W x H shows the view of the 630 x 442 one scaled by
// min(W / 630, H / 442), about pixel (W div 2, H div 2), with every bound that of W x H.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "platform/headless/headless_window.h"
#include "render/draw_mesh.h"
#include "tests/fixed_host.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "res/viewport.h"
#include "ui/dialog_draw.h"

namespace korvane::render {
namespace {

// Hills and a valley below the water line, a few cells without a finite height.
void Terrain(data::HeightGrid& grid, int nx, int ny) {
  grid.Release();
  grid.Allocate(nx, ny);
  for (int x = 0; x < nx; ++x) {
    for (int y = 0; y < ny; ++y) {
      float h = static_cast<float>(40.0 + 30.0 * std::sin(0.11 * x) * std::cos(0.09 * y) +
                                   8.0 * std::sin(0.5 * x + 0.3 * y));
      if ((x * 31 + y * 17) % 997 == 0) h = std::numeric_limits<float>::quiet_NaN();
      grid.SetCell(x, y, h);
    }
  }
  grid.UpdateRange();
}

struct View {
  double azimuth;
  double elevation;
  double zoom;
};

// The viewport of a draw straight into an image of its own, and the row below it.
std::vector<std::uint32_t> DrawAt(Viewport viewport, Scene& scene, const View& v, bool water,
                                  bool gradient, bool hidden, const DrawThreading& threading = {}) {
  platform::PixelImage image;
  image.Resize(viewport.width, viewport.height + 1);
  platform::Canvas canvas(&image);
  FixedHost host(water, gradient, hidden);
  scene.view.zoom = v.zoom;
  DrawMesh(canvas, viewport, host, scene.grid, scene, v.azimuth, v.elevation, threading);
  return std::move(image.pixels);
}

// The plain dot plot as the rule states it, one cell at a time: the dialog's projection with the
// zoom times s, the origin in the middle and the bounds of W x H.
std::vector<std::uint32_t> PlainReference(Viewport viewport, const data::HeightGrid& grid,
                                          const View& v, double emphasis) {
  const int W = viewport.width;
  const int H = viewport.height;
  platform::PixelImage image;
  image.Resize(W, H + 1);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) image.pixels[static_cast<std::size_t>(y) * W + x] =
        platform::PixelFromColour(platform::kBlack);
  const double s = std::min(W / 630.0, H / 442.0);
  const double zoom = v.zoom * s;
  const double a = v.azimuth * 0.017453292519943295;
  const double e = v.elevation * 0.017453292519943295;
  const double cosA = std::cos(a);
  const double sinA = std::sin(a);
  const double cosE = std::cos(e);
  const double range = static_cast<double>(grid.maxHeight()) - grid.minHeight();
  const double divisor = std::sin(e) * emphasis * 120.0;
  const double d = divisor != 0.0 ? range / divisor : std::numeric_limits<double>::infinity();
  for (int x = 0; x < grid.nx(); ++x) {
    for (int y = 0; y < grid.ny(); ++y) {
      const float h = grid.GetCell(x, y);
      if (!std::isfinite(h)) continue;
      const double X = x - grid.nx() / 2;
      const double Y = y - grid.ny() / 2;
      const double vx = zoom * (X * cosA - Y * sinA);
      double t = d == 0.0 ? 0.0 : (h - static_cast<double>(grid.minHeight())) / d;
      if (!std::isfinite(t)) t = 0.0;
      const double vy = zoom * ((Y * cosA + X * sinA) * cosE + t);
      if (!(vx > -(W / 2) - 1 && vx < W - 1 - W / 2 + 1)) continue;
      if (!(std::fabs(vy) < 2147483648.0)) continue;
      const long long px = W / 2 + static_cast<long long>(vx);
      const long long py = H / 2 - static_cast<long long>(vy);
      if (py < 0 || py > H - 1) continue;
      image.pixels[static_cast<std::size_t>(py) * W + static_cast<std::size_t>(px)] =
          platform::PixelFromColour(platform::kGreen);
    }
  }
  return std::move(image.pixels);
}

std::size_t Differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

std::size_t Lit(const std::vector<std::uint32_t>& pixels) {
  return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(),
                                             platform::PixelFromColour(platform::kGreen)));
}

// The sizes every drawing is held to; the dialog's first.
constexpr Viewport kSizes[] = {{630, 442}, {1, 1},     {2, 2},    {631, 443},
                               {1920, 1080}, {640, 1000}, {16384, 16}};

const View kViews[] = {
    {30, 30, 1.0},       // the viewer's start
    {-4, 30, 3.0},       // past the edges, as a turntable frame zoomed in
    {135, 70, 0.7},      // far to near in the other order
    {0, 90, 2.0},        // map view
    {250, -20, 5.5},     // from below
    {45, 0, 1.3},        // straight down: flat
};

TEST(DrawSizes, ThePlainPlotAtEverySizeIsTheRuleDrawnCellByCell) {
  Scene scene;
  Terrain(scene.grid, 230, 170);
  for (const Viewport size : kSizes) {
    for (const View& v : kViews) {
      SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " azimuth "
                                        << v.azimuth << " elevation " << v.elevation << " zoom "
                                        << v.zoom);
      const std::vector<std::uint32_t> drawn = DrawAt(size, scene, v, false, false, false);
      const std::vector<std::uint32_t> expected =
          PlainReference(size, scene.grid, v, scene.view.emphasis);
      EXPECT_EQ(Differing(drawn, expected), 0u);
      if (size.width > 2) {
        EXPECT_GT(Lit(drawn), 10u);  // the comparison saw dots
      }
    }
  }
}

// The dialog's viewport, 13 and 12 pixels into its client area, holds the picture of a
// 630 x 442 viewport drawn anywhere, in every drawing.
TEST(DrawSizes, TheDialogsViewportHoldsThePictureOfItsSize) {
  platform::headless::HeadlessWindow window(res::MainDialogTemplate());
  window.control(res::kEditRedrawTiming).text = "1200";
  Scene scene;
  Terrain(scene.grid, 230, 170);
  scene.palette.Build(scene.grid);
  for (const bool water : {false, true}) {
    for (const bool hidden : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "water " << water << " hidden " << hidden);
      auto set = [&](int id, bool on) {
        window.control(id).check =
            on ? platform::headless::kChecked : platform::headless::kUnchecked;
      };
      set(res::kCheckWater, water);
      set(res::kCheckHiddenLines, hidden);
      set(res::kCheckGradient, true);
      const View v{-4, 30, 3.0};
      scene.view.zoom = v.zoom;
      ui::DrawInDialog(window, scene, v.azimuth, v.elevation, {});
      const std::vector<std::uint32_t> own = DrawAt(kBaseViewport, scene, v, water, true, hidden);
      std::size_t differing = 0;
      for (int y = 0; y < 442; ++y) {
        for (int x = 0; x < 630; ++x) {
          const std::uint32_t dialog =
              window.image().pixels[static_cast<std::size_t>(y + res::kViewportTop) *
                                        window.image().width +
                                    static_cast<std::size_t>(x + res::kViewportLeft)];
          differing += dialog != own[static_cast<std::size_t>(y) * 630 + x];
        }
      }
      EXPECT_EQ(differing, 0u);
    }
  }
}

// The dot of each cell at its height, and at the grid's lowest and highest, as the rule places it
// (PlainReference's arithmetic): how many lie outside the viewport.
int OutsideAtZoom(Viewport viewport, const data::HeightGrid& grid, const View& v,
                  double emphasis) {
  const int W = viewport.width;
  const int H = viewport.height;
  const double zoom = v.zoom * std::min(W / 630.0, H / 442.0);
  const double a = v.azimuth * 0.017453292519943295;
  const double e = v.elevation * 0.017453292519943295;
  const double range = static_cast<double>(grid.maxHeight()) - grid.minHeight();
  const double divisor = std::sin(e) * emphasis * 120.0;
  const double d = divisor != 0.0 ? range / divisor : std::numeric_limits<double>::infinity();
  int outside = 0;
  for (int x = 0; x < grid.nx(); ++x) {
    for (int y = 0; y < grid.ny(); ++y) {
      for (const double h : {static_cast<double>(grid.GetCell(x, y)),
                             static_cast<double>(grid.minHeight()),
                             static_cast<double>(grid.maxHeight())}) {
        const double X = x - grid.nx() / 2;
        const double Y = y - grid.ny() / 2;
        const double vx = zoom * (X * std::cos(a) - Y * std::sin(a));
        double t = d == 0.0 ? 0.0 : (h - static_cast<double>(grid.minHeight())) / d;
        if (!std::isfinite(t)) t = 0.0;
        const double vy = zoom * ((Y * std::cos(a) + X * std::sin(a)) * std::cos(e) + t);
        const bool inX = vx > -(W / 2) - 1 && vx < W - 1 - W / 2 + 1;
        const bool inY = vy > H / 2 - (H - 1) - 1 && vy < H / 2 + 1;
        outside += !(inX && inY);
      }
    }
  }
  return outside;
}

// Whether any pixel of the picture's outermost rows or columns is lit.
bool TouchesAnEdge(const std::vector<std::uint32_t>& pixels, Viewport viewport) {
  const std::uint32_t green = platform::PixelFromColour(platform::kGreen);
  for (int y = 0; y < viewport.height; ++y) {
    for (int x = 0; x < viewport.width; ++x) {
      const bool edge = x == 0 || y == 0 || x == viewport.width - 1 || y == viewport.height - 1;
      if (edge && pixels[static_cast<std::size_t>(y) * viewport.width + x] == green) return true;
    }
  }
  return false;
}

// --zoom fit and the viewer's F: at FitZoom no cell's dot, at its own height or at the grid's
// lowest or highest, crosses the viewport's bounds; a hair more and one does; and the picture
// of a flat grid (where each corner is at both) touches an edge. In every view and size.
TEST(DrawSizes, TheFitZoomIsTheLargestAtWhichEveryDotLiesInside) {
  Scene hills;
  Terrain(hills.grid, 230, 170);
  Scene flat;
  flat.grid.Allocate(101, 40);
  flat.grid.UpdateRange();
  const View views[] = {{30, 30, 0}, {-4, 30, 0}, {135, 70, 0}, {0, 90, 0},
                        {250, -20, 0}, {45, 0, 0}, {90, 45, 0}};
  for (const Viewport size : {Viewport{630, 442}, Viewport{1920, 1080}, Viewport{640, 1000},
                              Viewport{301, 17}}) {
    for (const View& given : views) {
      SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " azimuth "
                                        << given.azimuth << " elevation " << given.elevation);
      for (Scene* scene : {&hills, &flat}) {
        const data::HeightGrid& grid = scene->grid;
        View v = given;
        scene->view.azimuth = v.azimuth;
        scene->view.elevation = v.elevation;
        v.zoom = FitZoom(grid.nx(), grid.ny(), grid.minHeight(), grid.maxHeight(), scene->view,
                         size);
        ASSERT_GT(v.zoom, 0.0);
        EXPECT_EQ(OutsideAtZoom(size, grid, v, scene->view.emphasis), 0) << "zoom " << v.zoom;
        View more = v;
        more.zoom = v.zoom * (1 + 1e-12);
        EXPECT_GT(OutsideAtZoom(size, grid, more, scene->view.emphasis), 0) << "zoom " << v.zoom;
        const std::vector<std::uint32_t> drawn = DrawAt(size, *scene, v, false, false, false);
        EXPECT_EQ(Differing(drawn, PlainReference(size, grid, v, scene->view.emphasis)), 0u);
        if (scene == &flat) {
          EXPECT_TRUE(TouchesAnEdge(drawn, size));
        }
      }
    }
  }
  // One cell seen from straight above fits at any zoom: the largest FitZoom gives.
  Scene one;
  one.grid.Allocate(1, 1);
  one.grid.UpdateRange();
  EXPECT_EQ(FitZoom(1, 1, 0.0f, 0.0f, one.view, kBaseViewport), kMaxFitZoom);
  EXPECT_EQ(FitZoom(0, 0, 0.0f, 0.0f, one.view, kBaseViewport), 0.0);
}

}  // namespace
}  // namespace korvane::render
