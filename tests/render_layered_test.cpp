// The layered drawing: water and terrain passes, far-to-near order, gradient shading, simple
// hidden lines, and draws nested inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/headless/headless_window.h"
#include "render/draw_mesh.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "tests/dialog_viewport.h"
#include "tests/nested_draw.h"
#include "ui/dialog_draw.h"

namespace korvane::render {
namespace {

using platform::Colour;
using platform::DrawOp;
using Dot = std::pair<int, int>;
using Cell = std::pair<int, int>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class LayeredDraw : public ::testing::Test {
 protected:
  LayeredDraw() : window(res::MainDialogTemplate()) {
    window.drawTrace = &trace;
    window.control(res::kEditRedrawTiming).text = "1200";
    SetBox(res::kCheckWater, true);
  }

  void SetBox(int id, bool on) {
    window.control(id).check = on ? platform::headless::kChecked : platform::headless::kUnchecked;
  }

  void Load(int nx, int ny, const std::function<float(int, int)>& height) {
    scene.grid.Release();
    scene.grid.Allocate(nx, ny);
    for (int x = 0; x < nx; ++x)
      for (int y = 0; y < ny; ++y) scene.grid.SetCell(x, y, height(x, y));
    scene.grid.UpdateRange();
  }

  void Draw(double azimuth, double elevation) {
    trace.clear();
    drawer.Draw(window, scene, azimuth, elevation);
  }

  // Where each cell's dot lands, found through a plain draw of the same view, which visits the
  // cells x by x and y by y upward. Every cell must be visible on a pixel of its own.
  std::map<Dot, Cell> CellsByPixel(double azimuth, double elevation) {
    const int water = window.control(res::kCheckWater).check;
    SetBox(res::kCheckWater, false);
    Draw(azimuth, elevation);
    window.control(res::kCheckWater).check = water;
    std::map<Dot, Cell> cells;
    std::vector<Dot> dots;
    for (const DrawOp& op : trace)
      if (op.kind == DrawOp::kPixel) dots.emplace_back(op.x0, op.y0);
    const int nx = scene.grid.nx();
    const int ny = scene.grid.ny();
    EXPECT_EQ(dots.size(), static_cast<std::size_t>(nx * ny));
    std::size_t i = 0;
    for (int x = 0; x < nx; ++x)
      for (int y = 0; y < ny && i < dots.size(); ++y) cells[dots[i++]] = {x, y};
    EXPECT_EQ(cells.size(), dots.size()) << "two cells share a pixel";
    return cells;
  }

  struct CellDot {
    Cell cell;
    Colour colour;
    bool operator==(const CellDot&) const = default;
  };
  // The dots of the latest draw as cells, in drawing order.
  std::vector<CellDot> CellDots(const std::map<Dot, Cell>& cells) const {
    std::vector<CellDot> out;
    for (const DrawOp& op : trace) {
      if (op.kind != DrawOp::kPixel) continue;
      auto it = cells.find({op.x0, op.y0});
      EXPECT_NE(it, cells.end()) << "dot at " << op.x0 << "," << op.y0 << " of no cell";
      if (it != cells.end()) out.push_back({it->second, op.colour});
    }
    return out;
  }

  // Lit pixels of the viewport's cleared rectangle.
  std::map<Dot, Colour> Lit() {
    std::map<Dot, Colour> lit;
    platform::Canvas canvas(&window.image());
    for (int y = kViewTop; y <= kViewBottom; ++y)
      for (int x = kViewLeft; x <= kViewRight; ++x) {
        const std::uint32_t p = canvas.GetPixel(x, y);
        if (p != platform::kBlack) lit[{x, y}] = p;
      }
    return lit;
  }

  platform::headless::HeadlessWindow window;
  Scene scene;
  std::vector<DrawOp> trace;
  ui::DialogDrawer drawer;  // the threads the viewer's draws take
};

std::vector<Cell> RunOrder(int nx, int ny, bool xDown, bool yDown) {
  std::vector<Cell> cells;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) cells.emplace_back(xDown ? nx - 1 - i : i, yDown ? ny - 1 - j : j);
  return cells;
}

TEST_F(LayeredDraw, CellsComeFarToNearByTheReducedAzimuth) {
  struct Case {
    double azimuth;
    bool xDown, yDown;
    const char* shown;  // box 1026
  };
  const Case cases[] = {
      {30.0, true, true, " 30.0"},
      {120.0, true, false, "120.0"},
      {200.0, false, false, "200.0"},
      {300.0, false, true, "300.0"},
      {0.0, true, true, "  0.0"},
      {90.0, true, true, " 90.0"},
      {90.01, true, false, " 90.0"},
      {180.0, true, false, "180.0"},
      {180.01, false, false, "180.0"},
      {269.99, false, false, "270.0"},
      {270.0, false, true, "270.0"},
      {359.99, false, true, "360.0"},
      {-400.0, false, true, "320.0"},
      {725.0, true, true, "  5.0"},
      {-4.0, false, true, "356.0"},
      {-360.0, true, true, "  0.0"},
      {1e-300 - 360.0, true, true, "  0.0"},
  };
  // A flat 3 by 4 grid is all water: pass 0 draws every cell, pass 1 none.
  Load(3, 4, [](int, int) { return 0.0f; });
  scene.view.zoom = 10.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "azimuth " << c.azimuth);
    const std::map<Dot, Cell> cells = CellsByPixel(c.azimuth, 30.0);
    window.control(res::kEditAzimuth).text.clear();
    Draw(c.azimuth, 30.0);
    std::vector<Cell> order;
    for (const CellDot& d : CellDots(cells)) {
      EXPECT_EQ(d.colour, platform::kBlue);
      order.push_back(d.cell);
    }
    EXPECT_EQ(order, RunOrder(3, 4, c.xDown, c.yDown));
    EXPECT_EQ(window.control(res::kEditAzimuth).text, c.shown);
    // The finished draw leaves the terrain pass's counters.
    EXPECT_EQ(scene.loop.pass, 2);
    EXPECT_EQ(scene.loop.x, c.xDown ? -1 : 3);
    EXPECT_EQ(scene.loop.xEnd, c.xDown ? -1 : 3);
    EXPECT_EQ(scene.loop.xStep, c.xDown ? -1 : 1);
    EXPECT_EQ(scene.loop.yStart, c.yDown ? 3 : 0);
    EXPECT_EQ(scene.loop.yEnd, c.yDown ? -1 : 4);
    EXPECT_EQ(scene.loop.yStep, c.yDown ? -1 : 1);
  }
}

TEST_F(LayeredDraw, WaterIsWhatLiesBelowTheLeastHeightPlusTwoInSinglePrecision) {
  struct Case {
    const char* name;
    std::vector<float> heights;  // one column
    std::vector<bool> water;
  };
  const Case cases[] = {
      {"from 0", {0.0f, 1.99f, 2.0f, 7.0f}, {true, true, false, false}},
      {"from -3", {-3.0f, -1.01f, -1.0f}, {true, true, false}},
      // 0.1f + 2 rounds to 2.1f in single precision; in double it would lie above 2.1f.
      {"from 0.1", {0.1f, 2.1f, 2.0999997f}, {true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int ny = static_cast<int>(c.heights.size());
    Load(1, ny, [&](int, int y) { return c.heights[static_cast<std::size_t>(y)]; });
    const std::map<Dot, Cell> cells = CellsByPixel(0.0, 0.0);
    Draw(0.0, 0.0);
    std::vector<CellDot> expected;
    for (int y = ny - 1; y >= 0; --y)
      if (c.water[static_cast<std::size_t>(y)]) expected.push_back({{0, y}, platform::kBlue});
    for (int y = ny - 1; y >= 0; --y)
      if (!c.water[static_cast<std::size_t>(y)]) expected.push_back({{0, y}, platform::kGreen});
    EXPECT_EQ(CellDots(cells), expected);
  }
}

TEST_F(LayeredDraw, HiddenLinesBlankWhatNearerGroundHides) {
  // One column: heights 10, 0, 4 at y 0, 1, 2, drawn y = 2, 1, 0.
  Load(1, 3, [](int, int y) { return std::vector<float>{10.0f, 0.0f, 4.0f}[y]; });

  SetBox(res::kCheckHiddenLines, false);
  Draw(0.0, 30.0);
  EXPECT_EQ(Lit(), (std::map<Dot, Colour>{{{328, 233}, platform::kBlue},
                                          {{328, 218}, platform::kGreen},
                                          {{328, 198}, platform::kGreen}}));

  SetBox(res::kCheckHiddenLines, true);
  window.control(res::kCheckHiddenLines).checkQueries = 0;
  Draw(0.0, 30.0);
  EXPECT_EQ(Lit(), (std::map<Dot, Colour>{{{328, 198}, platform::kGreen}}));
  // The box can change only in a pump: it is asked once in the column, at its first terrain-pass
  // cell inside the viewport's columns.
  EXPECT_EQ(window.control(res::kCheckHiddenLines).checkQueries, 1);
  std::vector<std::vector<int>> ops;
  for (const DrawOp& op : trace) ops.push_back({op.kind, op.x0, op.y0, op.x1, op.y1});
  const std::vector<std::vector<int>> expected = {
      {DrawOp::kFill, 13, 12, 643, 454},
      {DrawOp::kPixel, 328, 233, 328, 233},  // pass 0: the water cell
      {DrawOp::kLine, 328, 233, 328, 218},   // cell (0,2): blanks 233 to 219
      {DrawOp::kPixel, 328, 218, 328, 218},
      {DrawOp::kLine, 328, 233, 328, 233},  // cell (0,1): foot and dot on one row
      {DrawOp::kLine, 328, 233, 328, 198},  // cell (0,0): blanks 233 to 199
      {DrawOp::kPixel, 328, 198, 328, 198},
  };
  EXPECT_EQ(ops, expected);
}

TEST_F(LayeredDraw, GradientShadesTerrainByTheWholePartOfItsHeight) {
  for (int k = 0; k < 256; ++k) scene.palette.entries[k] = 0xAB0000u + static_cast<Colour>(k);
  const float inf = std::strtof("1e39", nullptr);  // beyond single precision: infinite
  struct Case {
    float height;
    int entry;  // -1: water; -2: no dot
  };
  const Case cases[] = {
      {-10.0f, -1},  {37.6f, 37},   {37.0f, 37},   {0.5f, 0},    {-0.9f, 0}, {-5.0f, 0},
      {255.9f, 255}, {256.0f, 255}, {300.0f, 255}, {1e30f, 255}, {inf, -2},  {kNaN, -2},
  };
  const int ny = static_cast<int>(std::size(cases));
  Load(1, ny, [](int, int) { return 0.0f; });  // elevation 0 draws flat: the same pixels
  const std::map<Dot, Cell> cells = CellsByPixel(0.0, 0.0);
  Load(1, ny, [&](int, int y) { return cases[y].height; });
  ASSERT_EQ(scene.grid.minHeight(), -10.0f);

  for (bool gradient : {true, false}) {
    SCOPED_TRACE(gradient ? "gradient" : "plain green");
    SetBox(res::kCheckGradient, gradient);
    Draw(0.0, 0.0);
    std::map<Cell, Colour> got;
    for (const CellDot& d : CellDots(cells)) got[d.cell] = d.colour;
    for (int y = 0; y < ny; ++y) {
      SCOPED_TRACE(::testing::Message() << "height " << cases[y].height);
      const int entry = cases[y].entry;
      if (entry == -1) {
        EXPECT_EQ(got[Cell(0, y)], platform::kBlue);
      } else if (entry == -2) {
        EXPECT_EQ(got.count(Cell(0, y)), 0u);
      } else if (!gradient) {
        EXPECT_EQ(got[Cell(0, y)], platform::kGreen);
      } else {
        EXPECT_EQ(got[Cell(0, y)], scene.palette.entries[entry]);
      }
    }
  }
}

TEST_F(LayeredDraw, GradientFlagHoldsForTheWholeDraw) {
  for (int k = 0; k < 256; ++k) scene.palette.entries[k] = 0xEF0000u + static_cast<Colour>(k);
  Load(4, 1, [](int x, int) { return 10.0f * static_cast<float>(x); });
  SetBox(res::kCheckGradient, true);
  // Unchecked after the first column of the water pass, before any terrain dot.
  window.onPump = [this](int index) {
    if (index == 0) SetBox(res::kCheckGradient, false);
  };
  Draw(0.0, 0.0);
  window.onPump = nullptr;
  std::vector<Colour> terrain;
  for (const DrawOp& op : trace)
    if (op.kind == DrawOp::kPixel && op.colour != platform::kBlue) terrain.push_back(op.colour);
  EXPECT_EQ(terrain, (std::vector<Colour>{0xEF0000u + 30, 0xEF0000u + 20, 0xEF0000u + 10}));
  EXPECT_EQ(window.control(res::kCheckGradient).checkQueries, 1);
}

TEST_F(LayeredDraw, SegmentsAndDotsAreClampedAtTheViewportEdges) {
  // One grid line of 632 cells from the side (elevation 90, emphasis 2, range 240: d = 1), so
  // cell x lands in column 12 + x on row 233 - (h - 230), and every foot, at height 0, lies on
  // row 463, below the viewport.
  scene.view.emphasis = 2.0;
  Load(632, 1, [](int x, int) {
    if (x == 1) return 230.0f;                        // the least height: water, row 233
    if (x == 0 || x == 2 || x >= 630) return 470.0f;  // row -7, above the viewport
    return 300.0f;                                    // row 163
  });
  SetBox(res::kCheckHiddenLines, true);
  window.control(res::kCheckHiddenLines).checkQueries = 0;
  Draw(0.0, 90.0);
  // Once for each grid column with a cell in screen columns 13 to 642.
  EXPECT_EQ(window.control(res::kCheckHiddenLines).checkQueries, 630);

  std::map<int, std::vector<std::vector<int>>> byColumn;
  for (const DrawOp& op : trace)
    if (op.kind != DrawOp::kFill)
      byColumn[op.x0].push_back({op.kind, op.x1, op.y0, op.y1, static_cast<int>(op.colour)});
  EXPECT_EQ(byColumn.count(12), 0u);   // left of the viewport: finished
  EXPECT_EQ(byColumn.count(643), 0u);  // right of it: neither segment nor dot
  const int green = static_cast<int>(platform::kGreen);
  const int blue = static_cast<int>(platform::kBlue);
  using Ops = std::vector<std::vector<int>>;
  // The water cell keeps its dot: its segment stops one short of it.
  EXPECT_EQ(byColumn[13],
            (Ops{{DrawOp::kPixel, 13, 233, 233, blue}, {DrawOp::kLine, 13, 454, 233, 0}}));
  // Above the viewport: drawn on row 12, the segment from the foot clamped to 454.
  EXPECT_EQ(byColumn[14],
            (Ops{{DrawOp::kLine, 14, 454, 12, 0}, {DrawOp::kPixel, 14, 12, 12, green}}));
  EXPECT_EQ(byColumn[642],
            (Ops{{DrawOp::kLine, 642, 454, 12, 0}, {DrawOp::kPixel, 642, 12, 12, green}}));
  EXPECT_EQ(byColumn[300],
            (Ops{{DrawOp::kLine, 300, 454, 163, 0}, {DrawOp::kPixel, 300, 163, 163, green}}));
  EXPECT_EQ(byColumn.size(), 630u);

  platform::Canvas canvas(&window.image());
  EXPECT_EQ(canvas.GetPixel(13, 233), platform::kBlue);
  EXPECT_EQ(canvas.GetPixel(642, 12), platform::kGreen);
  EXPECT_EQ(canvas.GetPixel(642, 13), platform::kBlack);
  EXPECT_EQ(canvas.GetPixel(642, 454), platform::kBlack);  // one row below the cleared rectangle
  EXPECT_EQ(canvas.GetPixel(643, 454), platform::Canvas::kNotDrawn);

  // Without hidden lines a dot above the viewport is not drawn at all.
  SetBox(res::kCheckHiddenLines, false);
  Draw(0.0, 90.0);
  std::vector<Dot> dots;
  for (const DrawOp& op : trace) {
    EXPECT_NE(op.kind, DrawOp::kLine);
    if (op.kind == DrawOp::kPixel) dots.emplace_back(op.x0, op.y0);
  }
  EXPECT_EQ(dots.size(), 1u + 627u);
  EXPECT_EQ(dots.front(), Dot(13, 233));
  for (std::size_t i = 1; i < dots.size(); ++i) EXPECT_EQ(dots[i].second, 163);
}

TEST_F(LayeredDraw, DotBelowTheViewportIsClampedTo454AndNotDrawn) {
  // Upside down (elevation -90, d = -1): row 233 + h; the foot stays on row 233.
  scene.view.emphasis = 2.0;
  Load(3, 1, [](int x, int) { return std::vector<float>{0.0f, 240.0f, 100.0f}[x]; });
  SetBox(res::kCheckHiddenLines, true);
  Draw(0.0, -90.0);
  std::vector<std::vector<int>> ops;
  for (const DrawOp& op : trace)
    if (op.kind != DrawOp::kFill) ops.push_back({op.kind, op.x0, op.y0, op.x1, op.y1});
  const std::vector<std::vector<int>> expected = {
      {DrawOp::kPixel, 327, 233, 327, 233},  // pass 0: water, x descending
      {DrawOp::kLine, 329, 233, 329, 333},   // a foot above the dot: the segment runs down
      {DrawOp::kPixel, 329, 333, 329, 333},
      {DrawOp::kLine, 328, 233, 328, 454},  // row 473 clamped to 454, no dot
      {DrawOp::kLine, 327, 233, 327, 233},
  };
  EXPECT_EQ(ops, expected);
}

TEST_F(LayeredDraw, HeightsThatAreNotFiniteGetNoDotAndTheRestDrawFlat) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<float> heights;  // 2 by 2: (0,0) (0,1) (1,0) (1,1)
    std::vector<int> entry;      // per cell: palette entry, -1 water, -2 no dot
  };
  const Case cases[] = {
      // The range reaches infinity: d is infinite and every height term 0.
      {"nan and inf", {0.0f, kNaN, std::strtof("1e39", nullptr), 5.0f}, {-1, -2, -2, 5}},
      // A first cell that is no number leaves the range no number: nothing is water.
      {"nan first", {kNaN, 1.0f, 7.0f, 300.0f}, {-2, 1, 7, 255}},
      {"minus infinity", {-inf, 1.0f, 2.0f, 3.0f}, {-2, 1, 2, 3}},
  };
  for (int k = 0; k < 256; ++k) scene.palette.entries[k] = 0xCD0000u + static_cast<Colour>(k);
  SetBox(res::kCheckGradient, true);
  SetBox(res::kCheckHiddenLines, true);
  scene.view.zoom = 10.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Where a flat grid of the same size lands.
    Load(2, 2, [](int, int) { return 0.0f; });
    const std::map<Dot, Cell> cells = CellsByPixel(30.0, 30.0);
    Load(2, 2, [&](int x, int y) { return c.heights[static_cast<std::size_t>(x * 2 + y)]; });
    Draw(30.0, 30.0);
    std::map<Cell, Colour> got;
    for (const CellDot& d : CellDots(cells)) got[d.cell] = d.colour;
    for (int i = 0; i < 4; ++i) {
      const Cell cell(i / 2, i % 2);
      SCOPED_TRACE(::testing::Message() << "cell " << cell.first << "," << cell.second);
      const int entry = c.entry[static_cast<std::size_t>(i)];
      if (entry == -2) {
        EXPECT_EQ(got.count(cell), 0u);
      } else {
        EXPECT_EQ(got[cell], entry == -1 ? platform::kBlue : scene.palette.entries[entry]);
      }
    }
    // Every segment is a single foot-to-dot line, flat heights: foot and dot on one row.
    for (const DrawOp& op : trace) {
      if (op.kind == DrawOp::kLine) {
        EXPECT_EQ(op.y0, op.y1);
      }
    }
  }
}

TEST_F(LayeredDraw, ExtremeViewsNeverDrawOutsideTheViewport) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct View {
    double azimuth, elevation, zoom, emphasis;
  };
  const View views[] = {
      {30, 30, 1e300, 0.6}, {30, 30, inf, 0.6},    {30, 30, nan, 0.6},   {30, 30, -3, 0.6},
      {30, 30, 0, 0.6},     {30, 30, 1e-300, 0.6}, {30, 30, 3e9, 0.6},   {0, 90, 1e9, 0.6},
      {30, 0, 30, 0.6},     {30, -30, 30, 0.6},    {30, 90, 30, 0.6},    {30, 1e10, 30, 0.6},
      {30, nan, 1, 0.6},    {30, inf, 1, 0.6},     {nan, 30, 1, 0.6},    {inf, 30, 1, 0.6},
      {1e300, 30, 1, 0.6},  {-1e-300, 30, 1, 0.6}, {30, 30, 1, 0},       {30, 30, 1, 1e308},
      {30, 30, 1, -1},      {30, 30, 1, nan},      {30, 30, 30, 1e-300}, {0, 30, 2e9, 1e9},
  };
  Load(40, 30, [](int x, int y) { return static_cast<float>((x * 37 + y * 11) % 90) - 20.0f; });
  SetBox(res::kCheckGradient, true);
  SetBox(res::kCheckHiddenLines, true);
  for (const View& v : views) {
    for (bool layered : {true, false}) {
      SCOPED_TRACE(::testing::Message() << v.azimuth << " " << v.elevation << " zoom " << v.zoom
                                      << " emphasis " << v.emphasis << (layered ? " layered" : ""));
      SetBox(res::kCheckWater, layered);
      scene.view.zoom = v.zoom;
      scene.view.emphasis = v.emphasis;
      window.timerSets.clear();
      Draw(v.azimuth, v.elevation);
      for (const DrawOp& op : trace) {
        if (op.kind == DrawOp::kPixel) {
          EXPECT_TRUE(op.x0 >= 13 && op.x0 <= 642 && op.y0 >= 12 && op.y0 <= 453)
              << op.x0 << "," << op.y0;
        } else if (op.kind == DrawOp::kLine) {
          EXPECT_TRUE(op.x0 == op.x1 && op.x0 >= 13 && op.x0 <= 642 && op.y0 >= 12 &&
                      op.y0 <= 454 && op.y1 >= 12 && op.y1 <= 454)
              << op.x0 << "," << op.y0 << " to " << op.x1 << "," << op.y1;
        }
      }
      EXPECT_EQ(window.timerSets.size(), 1u);
      EXPECT_EQ(scene.drawDepth, 0);
    }
  }
}

TEST_F(LayeredDraw, EmptyGridStillShowsTheAzimuthAndReArmsTheTimer) {
  Load(0, 0, [](int, int) { return 0.0f; });
  Draw(-400.0, 30.0);
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].kind, DrawOp::kFill);
  EXPECT_EQ(window.control(res::kEditAzimuth).text, "320.0");
  EXPECT_EQ(window.timerSets.back(), (std::pair<unsigned, unsigned>(1u, 1200u)));
  EXPECT_EQ(window.pumpCount, 0);
  EXPECT_EQ(scene.loop.pass, 2);
}

// A cell-by-cell transcription of the drawing rules, without any of the shortcuts that the
// renderer takes (columns read directly, rows outside the viewport skipped by bisection), for
// views whose numbers all stay small.
void ReferenceDraw(platform::PixelImage& image, const Scene& scene, double azimuth,
                   double elevation, bool layered, bool gradient, bool hidden) {
  const data::HeightGrid& g = scene.grid;
  platform::Canvas canvas(&image);
  const double a = azimuth * 0.017453292519943295;
  const double e = elevation * 0.017453292519943295;
  const double cosA = std::cos(a), sinA = std::sin(a), cosE = std::cos(e);
  canvas.FillSolidRect(13, 12, 630, 442, platform::kBlack);
  const double d = (static_cast<double>(g.maxHeight()) - static_cast<double>(g.minHeight())) /
                   (std::sin(e) * scene.view.emphasis * 120.0);
  const double zoom = scene.view.zoom;
  const double minH = g.minHeight();
  auto project = [&](int x, int y, double h, int& px, long long& py, double& depthCosE) {
    const double X = x - g.nx() / 2;
    const double Y = y - g.ny() / 2;
    const double sx = X * cosA - Y * sinA;
    depthCosE = (Y * cosA + X * sinA) * cosE;
    const double sy = depthCosE + (h - minH) / d;
    px = 328 + static_cast<int>(std::trunc(zoom * sx));
    py = 233 - static_cast<long long>(std::trunc(zoom * sy));
  };
  if (!layered) {
    for (int x = 0; x < g.nx(); ++x)
      for (int y = 0; y < g.ny(); ++y) {
        int px;
        long long py;
        double dc;
        project(x, y, g.GetCell(x, y), px, py, dc);
        if (px >= 13 && px <= 642 && py >= 12 && py <= 453)
          canvas.SetPixelV(px, static_cast<int>(py), platform::kGreen);
      }
    return;
  }
  double r = std::fmod(azimuth + 360.0, 360.0);
  if (r < 0) r += 360.0;
  const bool xDown = r <= 180.0;
  const bool yUp = r > 90.0 && r < 270.0;
  for (int pass = 0; pass < 2; ++pass) {
    const float w = g.minHeight() + 2.0f;
    for (int i = 0; i < g.nx(); ++i) {
      const int x = xDown ? g.nx() - 1 - i : i;
      for (int j = 0; j < g.ny(); ++j) {
        const int y = yUp ? j : g.ny() - 1 - j;
        const float h = g.GetCell(x, y);
        int px;
        long long py;
        double dc;
        project(x, y, h, px, py, dc);
        if (pass == 1) {
          if (px < 13) continue;
          if (px <= 642 && hidden) {
            long long pf = 233 - static_cast<long long>(std::trunc(zoom * (dc + (0 - minH) / d)));
            py = std::max(py, 12LL);
            pf = std::clamp(pf, 12LL, 454LL);
            py = std::min(py, 454LL);
            canvas.MoveTo(px, static_cast<int>(pf));
            canvas.LineTo(px, static_cast<int>(py));
          }
        }
        if (px < 13 || px > 642 || py < 12 || py > 453) continue;
        if (pass == 0 && h < w) canvas.SetPixelV(px, static_cast<int>(py), platform::kBlue);
        if (pass == 1 && !(h < w)) {
          const int k = std::clamp(static_cast<int>(h), 0, 255);
          canvas.SetPixelV(px, static_cast<int>(py),
                           gradient ? scene.palette.entries[k] : platform::kGreen);
        }
      }
    }
  }
}

TEST_F(LayeredDraw, PicturesMatchACellByCellTranscriptionOfTheRules) {
  std::mt19937 random(20240611);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  const double azimuths[] = {0, 30, 90, 91, 120, 180, 200, 269, 270, 300, 359.5, -400, 725, -4};
  window.drawTrace = nullptr;
  for (int round = 0; round < 40; ++round) {
    const int nx = 1 + static_cast<int>(random() % 70);
    const int ny = 1 + static_cast<int>(random() % 70);
    const double base = uniform(-50, 150);
    const double spread = uniform(1, 200);
    const double fx = uniform(0.05, 0.5), fy = uniform(0.05, 0.5);
    Load(nx, ny, [&](int x, int y) {
      return static_cast<float>(base + spread * (0.5 + 0.3 * std::sin(fx * x) * std::cos(fy * y) +
                                                 0.2 * std::sin(0.7 * x + 1.3 * y)));
    });
    scene.palette.Build(scene.grid);
    scene.view.zoom = std::vector<double>{0.5, 1, 2.5, 7, 30}[random() % 5];
    scene.view.emphasis = uniform(0.2, 3);
    const double azimuth =
        azimuths[random() % std::size(azimuths)] + (round % 3 == 0 ? 0.0 : uniform(-20, 20));
    const double elevation = std::vector<double>{30, 5, 60, 89, 90, 135, -30, -75}[random() % 8];
    for (int mode = 0; mode < 4; ++mode) {
      const bool layered = mode > 0;
      const bool gradient = mode == 2 || mode == 3;
      const bool hidden = mode == 1 || mode == 3;
      SCOPED_TRACE(::testing::Message()
                   << nx << "x" << ny << " azimuth " << azimuth << " elevation " << elevation
                   << " zoom " << scene.view.zoom << " mode " << mode);
      SetBox(res::kCheckWater, layered);
      SetBox(res::kCheckGradient, gradient);
      SetBox(res::kCheckHiddenLines, hidden);
      window.image().Resize(window.image().width, window.image().height);
      drawer.Draw(window, scene, azimuth, elevation);
      platform::PixelImage expected;
      expected.Resize(window.image().width, window.image().height);
      ReferenceDraw(expected, scene, azimuth, elevation, layered, gradient, hidden);
      ASSERT_EQ(window.image().pixels, expected.pixels);
    }
  }
}

// ---- Draws inside a layered draw ----

using LayeredNested = NestedDraws<LayeredDraw>;

TEST_F(LayeredNested, OuterLayeredDrawEndsOrGoesOnByTheSharedCounters) {
  constexpr int kNx = 6;
  struct Case {
    const char* name;
    double outerAzimuth;
    bool innerLayered;
    double innerAzimuth;
    int pumps;      // of the outer draw in all
    int outerPass;  // the shared pass at the end
  };
  const Case cases[] = {
      // After an inner plain draw x stands at nx: an upward run is over, the terrain pass
      // follows in full.
      {"plain in upward layered", 200.0, false, 30.0, 1 + kNx, 2},
      // A downward run goes on from nx - 1: the water pass again, then the terrain pass.
      {"plain in downward layered", 30.0, false, 30.0, 1 + kNx + kNx, 2},
      // After an inner layered draw pass stands at 2 and x on its end bound: all is over.
      {"downward layered in upward layered", 200.0, true, 30.0, 1, 3},
      {"upward layered in downward layered", 30.0, true, 200.0, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(kNx, 5, Terrain);
    SetBox(res::kCheckHiddenLines, true);
    window.pumpCount = 0;
    window.maxPumpDepth = 0;
    window.timerSets.clear();
    NestAt(0, [&] { InnerDraw(c.innerLayered, c.innerAzimuth); });
    Draw(c.outerAzimuth, 30.0);
    window.onPump = nullptr;

    EXPECT_EQ(window.pumpCount, c.pumps);
    EXPECT_EQ(window.maxPumpDepth, 1);
    EXPECT_EQ(window.timerSets.size(), 2u);
    EXPECT_EQ(window.openContexts, 0);
    EXPECT_EQ(scene.drawDepth, 0);
    EXPECT_EQ(scene.loop.pass, c.outerPass);
    ASSERT_LT(innerStart, innerEnd);
    if (c.outerPass == 3) {
      EXPECT_EQ(innerEnd, trace.size());  // nothing drawn after it
    }
  }
}

TEST_F(LayeredNested, OuterLayeredDrawStaysInsideAGridChangedUnderIt) {
  // From above at azimuth 0 (x and y both downward) every cell has a pixel of its own, so a
  // visit outside the grid would show as a dot outside the grid's block.
  struct Case {
    const char* name;
    int newNx, newNy;  // -1: released
    int inner;         // 0 none, 1 plain, 2 layered
    int pumps;
  };
  const Case cases[] = {
      // Pass 0 goes on down from column 6 (6 to 3 now lie outside), then a 3-column pass 1.
      {"shrunk", 3, 3, 0, 8 + 3},
      {"shrunk to one line", 5, 1, 0, 8 + 5},
      {"released", -1, -1, 0, 8},
      // The inner plain draw leaves x at 3: pass 0 goes on with column 2.
      {"shrunk and drawn plain inside", 3, 3, 1, 1 + 3 + 3},
      {"shrunk and drawn layered inside", 3, 3, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(8, 8, [](int x, int y) { return static_cast<float>(x + y); });
    window.pumpCount = 0;
    NestAt(0, [&] {
      innerStart = innerEnd = trace.size();
      if (c.newNx < 0) {
        scene.grid.Release();
      } else {
        Load(c.newNx, c.newNy, [](int x, int y) { return static_cast<float>(x + 2 * y); });
      }
      if (c.inner > 0) InnerDraw(c.inner == 2, 0.0, 0.0);
    });
    window.timerSets.clear();
    Draw(0.0, 0.0);
    window.onPump = nullptr;

    const int nx = std::max(c.newNx, 0);
    const int ny = std::max(c.newNy, 0);
    std::map<Dot, int> seen;
    for (std::size_t i = innerStart; i < trace.size(); ++i) {
      if (trace[i].kind != DrawOp::kPixel) continue;
      ++seen[{trace[i].x0, trace[i].y0}];
      EXPECT_GE(trace[i].x0, 328 - nx / 2);
      EXPECT_LT(trace[i].x0, 328 - nx / 2 + nx);
      EXPECT_LE(trace[i].y0, 233 + ny / 2);
      EXPECT_GT(trace[i].y0, 233 + ny / 2 - ny);
    }
    // Each cell of the new grid is drawn: once by the outer draw (water or terrain), plus once
    // by an inner draw.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(nx * ny));
    EXPECT_EQ(window.pumpCount, c.pumps);
    EXPECT_EQ(window.timerSets.size(), c.inner > 0 ? 2u : 1u);
    EXPECT_EQ(window.openContexts, 0);
    EXPECT_EQ(scene.drawDepth, 0);
  }
}

}  // namespace
}  // namespace korvane::render
