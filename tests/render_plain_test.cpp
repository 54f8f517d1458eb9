// The plain dot plot, the projection, and the opening and closing steps of a draw.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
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

using platform::DrawOp;
using Dot = std::pair<int, int>;

class PlainDraw : public ::testing::Test {
 protected:
  PlainDraw() : window(res::MainDialogTemplate()) {
    window.drawTrace = &trace;
    window.control(res::kEditRedrawTiming).text = "1200";
    window.control(res::kCheckWater).check = platform::headless::kUnchecked;
  }

  // Replaces the grid; heights by cell.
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

  // The dots of the latest draw, in the order they were set.
  std::vector<Dot> Dots() const {
    std::vector<Dot> dots;
    for (const DrawOp& op : trace)
      if (op.kind == DrawOp::kPixel) dots.emplace_back(op.x0, op.y0);
    return dots;
  }

  std::vector<platform::Colour> DotColours() const {
    std::vector<platform::Colour> colours;
    for (const DrawOp& op : trace)
      if (op.kind == DrawOp::kPixel) colours.push_back(op.colour);
    return colours;
  }

  // Every pixel of the viewport's cleared rectangle, for comparing whole pictures.
  std::vector<std::uint32_t> Viewport() {
    std::vector<std::uint32_t> pixels;
    platform::Canvas canvas(&window.image());
    for (int y = kViewTop; y <= kViewBottom; ++y)
      for (int x = kViewLeft; x <= kViewRight; ++x) pixels.push_back(canvas.GetPixel(x, y));
    return pixels;
  }

  platform::headless::HeadlessWindow window;
  Scene scene;
  std::vector<DrawOp> trace;
  ui::DialogDrawer drawer;  // the threads the viewer's draws take
};

// The example grid: 3 by 2, heights 0 to 10.
float ExampleHeight(int x, int y) {
  static const float heights[3][2] = {{0, 1}, {4, 7}, {10, 2}};
  return heights[x][y];
}

TEST_F(PlainDraw, HeightsThatAreNotFiniteGetNoDot) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Column 0 holds the odd heights; the finite cells of column 1 still land where a grid with
  // an infinite range puts them: flat.
  Load(2, 3, [&](int x, int y) {
    if (x == 0) return std::vector<float>{nan, inf, -inf}[static_cast<std::size_t>(y)];
    return static_cast<float>(y);
  });
  scene.view.zoom = 2.0;
  Draw(0.0, 30.0);
  EXPECT_EQ(Dots(), (std::vector<Dot>{{328, 234}, {328, 233}, {328, 232}}));
}

TEST_F(PlainDraw, WorkedExampleLandsOnTheExpectedPixelsInGridOrder) {
  struct Case {
    double zoom;
    double elevation;
    std::vector<Dot> dots;  // cells (0,0) (0,1) (1,0) (1,1) (2,0) (2,1)
  };
  const Case cases[] = {
      {1.0, 30.0, {{327, 233}, {327, 230}, {328, 220}, {328, 208}, {329, 198}, {329, 226}}},
      {2.0, 30.0, {{326, 234}, {326, 226}, {328, 206}, {328, 183}, {330, 163}, {330, 219}}},
      // Upside down: sin e and d are negative, so the higher cells stand lower.
      {1.0, -30.0, {{327, 233}, {327, 236}, {328, 248}, {328, 258}, {329, 269}, {329, 240}}},
      // Straight from above: flat whatever the heights.
      {1.0, 0.0, {{327, 234}, {327, 233}, {328, 234}, {328, 233}, {329, 234}, {329, 233}}},
  };
  Load(3, 2, ExampleHeight);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom << " elevation " << c.elevation);
    scene.view.zoom = c.zoom;
    Draw(0.0, c.elevation);
    EXPECT_EQ(Dots(), c.dots);
    EXPECT_EQ(DotColours(), std::vector<platform::Colour>(c.dots.size(), platform::kGreen));
    ASSERT_FALSE(trace.empty());
    const DrawOp& fill = trace.front();
    EXPECT_EQ(fill.kind, DrawOp::kFill);
    EXPECT_EQ(std::vector<int>({fill.x0, fill.y0, fill.x1, fill.y1}),
              std::vector<int>({13, 12, 643, 454}));
    EXPECT_EQ(fill.colour, platform::kBlack);
  }
  EXPECT_EQ(scene.loop.x, 3);
  EXPECT_EQ(scene.loop.y, 2);
}

TEST_F(PlainDraw, GridCentreUsesIntegerHalves) {
  // From straight above at azimuth 0 a cell lands at (328 + X, 233 - Y).
  struct Case {
    int nx, ny;
    int minX, maxX, minY, maxY;  // screen extent
  };
  const Case cases[] = {
      {4, 4, 326, 329, 232, 235},  // X from -2 to 1, Y from -2 to 1
      {5, 5, 326, 330, 231, 235},  // X from -2 to 2
      {1, 1, 328, 328, 233, 233},
      {2, 3, 327, 328, 232, 234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.nx << " by " << c.ny);
    Load(c.nx, c.ny, [](int x, int y) { return static_cast<float>(x * 7 + y * 3); });
    Draw(0.0, 0.0);
    const std::vector<Dot> dots = Dots();
    ASSERT_EQ(dots.size(), static_cast<std::size_t>(c.nx * c.ny));
    std::size_t i = 0;
    for (int x = 0; x < c.nx; ++x)
      for (int y = 0; y < c.ny; ++y, ++i)
        EXPECT_EQ(dots[i], Dot(c.minX + x, c.maxY - y)) << "cell " << x << "," << y;
    EXPECT_EQ(dots.front(), Dot(c.minX, c.maxY));
    EXPECT_EQ(dots.back(), Dot(c.maxX, c.minY));
  }
}

TEST_F(PlainDraw, OnlyCellsInsideTheViewportGetDots) {
  // A flat 3 by 3 grid seen from above: the cells land on 328 + T(zoom X), 233 - T(zoom Y)
  // with X and Y from -1 to 1.
  struct Case {
    double zoom;
    std::vector<Dot> dots;
  };
  const Case cases[] = {
      {220.0,
       {{108, 453},
        {108, 233},
        {108, 13},
        {328, 453},
        {328, 233},
        {328, 13},
        {548, 453},
        {548, 233},
        {548, 13}}},
      {221.0, {{107, 233}, {107, 12}, {328, 233}, {328, 12}, {549, 233}, {549, 12}}},  // 454 out
      {222.0, {{106, 233}, {328, 233}, {550, 233}}},  // 11 and 455 out
      {314.0, {{14, 233}, {328, 233}, {642, 233}}},
      {315.0, {{13, 233}, {328, 233}}},  // 643 out
      {316.0, {{328, 233}}},             // 12 out
  };
  Load(3, 3, [](int, int) { return 5.0f; });
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "zoom " << c.zoom);
    scene.view.zoom = c.zoom;
    Draw(0.0, 0.0);
    EXPECT_EQ(Dots(), c.dots);
  }
}

TEST_F(PlainDraw, WideGridFillsExactlyTheViewport) {
  // 632 by 446 cells from above at zoom 1 reach one pixel past every edge of the viewport.
  Load(632, 446, [](int x, int y) { return static_cast<float>((x * 31 + y * 17) % 50); });
  Draw(0.0, 0.0);
  const std::vector<Dot> dots = Dots();
  EXPECT_EQ(dots.size(), 630u * 442u);
  int minX = 10000, maxX = -1, minY = 10000, maxY = -1;
  for (const Dot& d : dots) {
    minX = std::min(minX, d.first);
    maxX = std::max(maxX, d.first);
    minY = std::min(minY, d.second);
    maxY = std::max(maxY, d.second);
  }
  EXPECT_EQ(std::vector<int>({minX, maxX, minY, maxY}), std::vector<int>({13, 642, 12, 453}));
  platform::Canvas canvas(&window.image());
  EXPECT_EQ(canvas.GetPixel(642, 453), platform::kGreen);
  EXPECT_EQ(canvas.GetPixel(13, 12), platform::kGreen);
  EXPECT_EQ(canvas.GetPixel(643, 233), platform::Canvas::kNotDrawn);
  EXPECT_EQ(canvas.GetPixel(328, 454), platform::Canvas::kNotDrawn);
}

TEST_F(PlainDraw, IgnoresGradientAndHiddenLinesAndLeavesTheAzimuthBoxAlone) {
  Load(3, 2, ExampleHeight);
  window.control(res::kEditAzimuth).text = "untouched";
  Draw(75.0, 40.0);
  const std::vector<Dot> before = Dots();
  ASSERT_EQ(before.size(), 6u);
  window.control(res::kCheckGradient).check = platform::headless::kChecked;
  window.control(res::kCheckHiddenLines).check = platform::headless::kChecked;
  Draw(75.0, 40.0);
  EXPECT_EQ(Dots(), before);
  EXPECT_EQ(DotColours(), std::vector<platform::Colour>(6, platform::kGreen));
  for (const DrawOp& op : trace) EXPECT_NE(op.kind, DrawOp::kLine);
  EXPECT_EQ(window.control(res::kCheckHiddenLines).checkQueries, 0);
  EXPECT_EQ(window.control(res::kEditAzimuth).text, "untouched");
}

TEST_F(PlainDraw, SameViewGivesSamePictureWhateverWasThereBefore) {
  Load(40, 30, [](int x, int y) { return static_cast<float>((x * x + 3 * y) % 23); });
  scene.view.zoom = 4.0;
  Draw(200.0, 55.0);
  const std::vector<std::uint32_t> first = Viewport();
  Load(10, 10, [](int, int y) { return static_cast<float>(y); });
  Draw(10.0, 10.0);
  Load(40, 30, [](int x, int y) { return static_cast<float>((x * x + 3 * y) % 23); });
  Draw(200.0, 55.0);
  EXPECT_EQ(Viewport(), first);
}

TEST_F(PlainDraw, EmptyGridClearsTheViewportAndReArmsTheTimer) {
  Load(3, 2, ExampleHeight);
  Draw(0.0, 30.0);
  struct Case {
    int nx, ny;
    int pumps;  // one per column, also when a column has no cells
  };
  const Case cases[] = {{0, 0, 0}, {0, 7, 0}, {5, 0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.nx << " by " << c.ny);
    Load(c.nx, c.ny, [](int, int) { return 1.0f; });
    window.timerSets.clear();
    window.timerKills.clear();
    const int pumps = window.pumpCount;
    Draw(0.0, 30.0);
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].kind, DrawOp::kFill);
    EXPECT_EQ(Viewport(), std::vector<std::uint32_t>(630u * 442u, platform::kBlack));
    EXPECT_EQ(window.timerKills, std::vector<unsigned>({1}));
    EXPECT_EQ(window.timerSets, (std::vector<std::pair<unsigned, unsigned>>{{1u, 1200u}}));
    EXPECT_EQ(window.pumpCount - pumps, c.pumps);
    EXPECT_EQ(window.openContexts, 0);
  }
}

TEST_F(PlainDraw, RedrawTimingTakesTheLeadingNumberOfTheFirstNineCharacters) {
  struct Case {
    std::string text;
    unsigned interval;  // as the platform sets it: 0 raised to 10, beyond 0x7FFFFFFF cut
  };
  const Case cases[] = {
      {"250", 250},
      {" 75x", 75},
      {"abc", 10},
      {"", 10},
      {"1234567890123", 123456789},  // only nine characters are read
      {"000000000250", 10},          // the nine characters are all zeros
      {"+42", 42},
      {"\t\n 8", 8},
      {"- 5", 10},
      {"-5", 0x7FFFFFFFu},  // a negative number is a very long unsigned interval
      {"0", 10},
  };
  Load(0, 0, [](int, int) { return 0.0f; });
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    window.control(res::kEditRedrawTiming).text = c.text;
    window.timerSets.clear();
    window.timerKills.clear();
    Draw(30.0, 30.0);
    EXPECT_EQ(window.timerKills, std::vector<unsigned>({1}));
    EXPECT_EQ(window.timerSets, (std::vector<std::pair<unsigned, unsigned>>{{1u, c.interval}}));
    EXPECT_EQ(window.timers().at(1), c.interval);
  }
  EXPECT_EQ(ui::RedrawInterval("-5"), 4294967291u);
  EXPECT_EQ(ui::RedrawInterval("999999999999"), 999999999u);
  EXPECT_EQ(ui::RedrawInterval("  -12345678"), static_cast<unsigned>(-123456));  // "  -123456"
}

TEST_F(PlainDraw, ZoomIsReadAfreshAtEveryColumnEmphasisOnlyAtTheStart) {
  // From the side (elevation 90): column x lands on 328 + T(zoom X), 233 - T(zoom h / d) with
  // d = 6 / (emphasis 120) = 0.05 as the draw starts.
  Load(3, 1, [](int x, int) { return 3.0f * static_cast<float>(x); });
  scene.view.emphasis = 1.0;
  window.onPump = [this](int index) {
    if (index != 0) return;
    scene.view.zoom = 1.5;
    scene.view.emphasis = 5.0;  // would make d = 0.01 and push the rest out of sight
  };
  Draw(0.0, 90.0);
  window.onPump = nullptr;
  EXPECT_EQ(Dots(), (std::vector<Dot>{{327, 233}, {328, 143}, {329, 53}}));
  EXPECT_EQ(window.control(res::kCheckGradient).checkQueries, 1);
  EXPECT_EQ(window.control(res::kCheckWater).checkQueries, 1);
}

// ---- Draws inside draws ----

using PlainNested = NestedDraws<PlainDraw>;

TEST_F(PlainNested, OuterPlainDrawResumesFromTheSharedColumn) {
  struct Case {
    const char* name;
    bool innerLayered;
    double innerAzimuth;
    int outerColumnsAfter;  // columns the outer draw still draws once the inner one is done
  };
  const Case cases[] = {
      // The inner plain draw leaves x at nx: the outer one ends at once.
      {"plain in plain", false, 30.0, 0},
      // An inner layered draw that ran x upward leaves it at nx as well.
      {"layered upward in plain", true, 200.0, 0},
      // One that ran x downward leaves it at -1: the outer draw goes on from column 0.
      {"layered downward in plain", true, 30.0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(6, 5, Terrain);
    window.pumpCount = 0;
    window.maxPumpDepth = 0;
    window.timerSets.clear();
    NestAt(1, [&] { InnerDraw(c.innerLayered, c.innerAzimuth); });
    Draw(30.0, 30.0);
    window.onPump = nullptr;

    // The inner draw let no message in: only the outer draw pumped, one level deep.
    EXPECT_EQ(window.maxPumpDepth, 1);
    EXPECT_EQ(window.pumpCount, 2 + c.outerColumnsAfter);
    EXPECT_EQ(window.timerSets.size(), 2u);  // both ran their closing steps
    EXPECT_EQ(window.openContexts, 0);
    EXPECT_EQ(scene.drawDepth, 0);
    ASSERT_LT(innerStart, innerEnd);
    EXPECT_EQ(trace[innerStart].kind, DrawOp::kFill);

    // What the outer draw did afterwards: full plain columns from 0 on.
    std::vector<Dot> after;
    for (std::size_t i = innerEnd; i < trace.size(); ++i) {
      ASSERT_EQ(trace[i].kind, DrawOp::kPixel);
      EXPECT_EQ(trace[i].colour, platform::kGreen);
      after.emplace_back(trace[i].x0, trace[i].y0);
    }
    std::vector<Dot> expected;
    if (c.outerColumnsAfter > 0) {
      std::vector<DrawOp>* saved = window.drawTrace;
      std::vector<DrawOp> fresh;
      window.drawTrace = &fresh;
      drawer.Draw(window, scene, 30.0, 30.0);
      window.drawTrace = saved;
      for (const DrawOp& op : fresh)
        if (op.kind == DrawOp::kPixel) expected.emplace_back(op.x0, op.y0);
    }
    EXPECT_EQ(after, expected);
  }
}

TEST_F(PlainNested, OuterPlainDrawStaysInsideAGridChangedUnderIt) {
  // Seen from above at azimuth 0 every cell has its own pixel, so a cell visited outside the
  // grid would show as a dot outside the grid's block.
  struct Case {
    const char* name;
    int newNx, newNy;  // -1: the grid is released
    bool innerDraw;
    std::size_t dotsAfter;
  };
  const Case cases[] = {
      {"shrunk, no inner draw", 3, 3, false, 3},  // the outer draw goes on with column 2 only
      {"shrunk to below the next column", 2, 4, false, 0},
      {"released", -1, -1, false, 0},
      {"shrunk and drawn inside", 3, 3, true, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(8, 8, Terrain);
    window.pumpCount = 0;
    NestAt(1, [&] {
      if (c.newNx < 0) {
        scene.grid.Release();
      } else {
        Load(c.newNx, c.newNy, [](int x, int y) { return static_cast<float>(x + y); });
      }
      innerStart = innerEnd = trace.size();
      if (c.innerDraw) InnerDraw(false, 0.0, 0.0);
    });
    window.timerSets.clear();
    Draw(0.0, 0.0);
    window.onPump = nullptr;
    const int nx = std::max(c.newNx, 0);
    const int ny = std::max(c.newNy, 0);
    std::size_t dots = 0;
    for (std::size_t i = innerStart; i < trace.size(); ++i) {
      if (trace[i].kind != DrawOp::kPixel) continue;
      ++dots;
      EXPECT_GE(trace[i].x0, 328 - nx / 2);
      EXPECT_LT(trace[i].x0, 328 - nx / 2 + nx);
      EXPECT_LE(trace[i].y0, 233 + ny / 2);
      EXPECT_GT(trace[i].y0, 233 + ny / 2 - ny);
    }
    EXPECT_EQ(dots, c.dotsAfter);
    EXPECT_EQ(window.timerSets.size(), c.innerDraw ? 2u : 1u);
    EXPECT_EQ(window.openContexts, 0);
    EXPECT_EQ(scene.drawDepth, 0);
  }
}

}  // namespace
}  // namespace korvane::render
