// A draw whose columns are shared between threads leaves exactly the picture, loop counters and
// pumps of the same draw on one thread: over random grids, views and options, in small batches
// so that every draw crosses many batch ends, with handlers that run inside its pumps, with a
// canvas that records its operations, and with a pool whose threads could not all be started.
// Likewise a draw whose cells are projected on SIMD lanes leaves exactly the picture of the same
// draw projecting one cell at a time, on every instruction set of the lanes this CPU runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/headless/headless_window.h"
#include "platform/work_pool.h"
#include "render/cell_lanes.h"
#include "render/draw_mesh.h"
#include "tests/fixed_host.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "ui/dialog_draw.h"

namespace korvane::render {
namespace {

// What a handler in a pump does to the scene and the window.
enum class Interference { kNone, kNestedPlain, kNestedLayered, kZoom, kRelease, kReload, kBox };

struct Options {
  bool water = true;
  bool gradient = false;
  bool hidden = false;
  double azimuth = 30.0;
  double elevation = 30.0;
  Interference interference = Interference::kNone;
  int atPump = 0;
  bool watchOnly = false;  // the change at that pump is made by no handler (box 1024 only)
  bool everyPump = false;  // and again at every pump after it
  bool traced = false;     // the canvas records its operations
};

struct Outcome {
  std::vector<std::uint32_t> pixels;
  RenderLoopState loop;
  int pumps = 0;
  std::string azimuthText;
  int nx = 0;
  int ny = 0;
};

void Fill(data::HeightGrid& grid, int nx, int ny, std::uint32_t seed) {
  std::mt19937 random(seed);
  grid.Release();
  grid.Allocate(nx, ny);
  const double base = std::uniform_real_distribution<double>(-40, 120)(random);
  const double spread = std::uniform_real_distribution<double>(1, 300)(random);
  for (int x = 0; x < nx; ++x) {
    for (int y = 0; y < ny; ++y) {
      float h =
          static_cast<float>(base + spread * (0.5 + 0.3 * std::sin(0.13 * x) * std::cos(0.07 * y) +
                                              0.2 * std::sin(0.7 * x + 1.3 * y)));
      const unsigned odd = random() % 400;
      if (odd == 0) h = std::numeric_limits<float>::quiet_NaN();
      if (odd == 1) h = std::numeric_limits<float>::infinity();
      if (odd == 2) h = -1e30f;
      grid.SetCell(x, y, h);
    }
  }
  grid.UpdateRange();
}

// One draw of a freshly loaded grid with the given threading.
Outcome DrawOnce(const DrawThreading& threading, int nx, int ny, std::uint32_t seed,
                 const ViewState& view, const Options& o,
                 const std::function<float(int, int)>& height = nullptr) {
  platform::headless::HeadlessWindow window(res::MainDialogTemplate());
  window.control(res::kEditRedrawTiming).text = "1200";
  auto set = [&](int id, bool on) {
    window.control(id).check = on ? platform::headless::kChecked : platform::headless::kUnchecked;
  };
  set(res::kCheckWater, o.water);
  set(res::kCheckGradient, o.gradient);
  set(res::kCheckHiddenLines, o.hidden);
  Scene scene;
  scene.view = view;
  Fill(scene.grid, nx, ny, seed);
  if (height) {
    for (int x = 0; x < nx; ++x)
      for (int y = 0; y < ny; ++y) scene.grid.SetCell(x, y, height(x, y));
    scene.grid.UpdateRange();
  }
  scene.palette.Build(scene.grid);

  auto interfere = [&] {
    switch (o.interference) {
      case Interference::kNone:
        break;
      case Interference::kNestedPlain:
      case Interference::kNestedLayered: {
        const int water = window.control(res::kCheckWater).check;
        set(res::kCheckWater, o.interference == Interference::kNestedLayered);
        ui::DrawInDialog(window, scene, o.azimuth + 170.0, o.elevation, threading);
        window.control(res::kCheckWater).check = water;
        break;
      }
      case Interference::kZoom:
        scene.view.zoom *= o.everyPump ? 1.01 : 1.7;
        break;
      case Interference::kRelease:
        scene.grid.Release();
        break;
      case Interference::kReload:
        Fill(scene.grid, nx / 2 + 1, ny + 3, seed + 1);
        break;
      case Interference::kBox:
        set(res::kCheckHiddenLines, window.control(res::kCheckHiddenLines).check == 0);
        break;
    }
  };
  if (o.interference != Interference::kNone) {
    std::function<void(int)> hook = [&, done = false](int index) mutable {
      if (index < o.atPump || (done && !o.everyPump)) return;
      done = true;
      interfere();
    };
    (o.watchOnly ? window.onPumpWatch : window.onPump) = hook;
  }

  std::vector<platform::DrawOp> trace;
  if (o.traced) window.drawTrace = &trace;
  ui::DrawInDialog(window, scene, o.azimuth, o.elevation, threading);

  Outcome out;
  out.pixels = std::move(window.image().pixels);  // the window is not drawn again
  out.loop = scene.loop;
  out.pumps = window.pumpCount;
  out.azimuthText = window.control(res::kEditAzimuth).text;
  out.nx = scene.grid.nx();
  out.ny = scene.grid.ny();
  EXPECT_EQ(window.openContexts, 0);
  if (o.traced) {
    // The record holds every write: played back on a blank image it gives the picture.
    platform::PixelImage replay;
    replay.Resize(window.image().width, window.image().height);  // the size stays with the window
    platform::Canvas canvas(&replay);
    for (const platform::DrawOp& op : trace) {
      if (op.kind == platform::DrawOp::kFill) {
        canvas.FillSolidRect(op.x0, op.y0, op.x1 - op.x0, op.y1 - op.y0, op.colour);
      } else if (op.kind == platform::DrawOp::kPixel) {
        canvas.SetPixelV(op.x0, op.y0, op.colour);
      } else {
        canvas.MoveTo(op.x0, op.y0);
        canvas.LineTo(op.x1, op.y1);
      }
    }
    EXPECT_TRUE(replay.pixels == out.pixels) << "the record misses writes";
  }
  return out;
}

// One draw of a freshly loaded grid into a viewport of its own size: its pixels and the row
// below it.
std::vector<std::uint32_t> DrawSized(const DrawThreading& threading, Viewport size, int nx, int ny,
                                     std::uint32_t seed, const ViewState& view, const Options& o,
                                     const std::function<float(int, int)>& height = nullptr) {
  Scene scene;
  scene.view = view;
  Fill(scene.grid, nx, ny, seed);
  if (height) {
    for (int x = 0; x < nx; ++x)
      for (int y = 0; y < ny; ++y) scene.grid.SetCell(x, y, height(x, y));
    scene.grid.UpdateRange();
  }
  scene.palette.Build(scene.grid);
  platform::PixelImage image;
  image.Resize(size.width, size.height + 1);
  platform::Canvas canvas(&image);
  FixedHost host(o.water, o.gradient, o.hidden);
  DrawMesh(canvas, size, host, scene.grid, scene, o.azimuth, o.elevation, threading);
  return std::move(image.pixels);
}

// The sizes the lanes are held to beside the dialog's own.
constexpr Viewport kOtherSizes[] = {{1, 1},       {2, 2},      {631, 443},
                                    {1920, 1080}, {640, 1000}, {16384, 16}};

void ExpectSame(const Outcome& alone, const Outcome& shared) {
  ASSERT_EQ(alone.pixels.size(), shared.pixels.size());
  if (alone.pixels != shared.pixels) {
    const auto differing =
        std::inner_product(alone.pixels.begin(), alone.pixels.end(), shared.pixels.begin(),
                           std::size_t{0}, std::plus<>(), std::not_equal_to<>());
    ADD_FAILURE() << differing << " pixels differ";
  }
  EXPECT_EQ(alone.pumps, shared.pumps);
  EXPECT_EQ(alone.azimuthText, shared.azimuthText);
  EXPECT_EQ(alone.loop.pass, shared.loop.pass);
  EXPECT_EQ(alone.loop.x, shared.loop.x);
  EXPECT_EQ(alone.loop.y, shared.loop.y);
  EXPECT_EQ(alone.loop.xEnd, shared.loop.xEnd);
  EXPECT_EQ(alone.loop.xStep, shared.loop.xStep);
  EXPECT_EQ(alone.loop.yStart, shared.loop.yStart);
  EXPECT_EQ(alone.loop.yEnd, shared.loop.yEnd);
  EXPECT_EQ(alone.loop.yStep, shared.loop.yStep);
  EXPECT_EQ(alone.nx, shared.nx);
  EXPECT_EQ(alone.ny, shared.ny);
}

DrawThreading Alone() {
  return DrawThreading{};
}

DrawThreading OneCellAtATime() {
  DrawThreading t;
  t.lanes = false;
  return t;
}

// One pool for every shared draw of these tests, as the viewer keeps one.
platform::WorkPool& Pool() {
  static platform::WorkPool pool(3);
  return pool;
}

DrawThreading Shared(int threads, std::int64_t batchCells, platform::WorkPool& pool = Pool()) {
  DrawThreading t;
  t.pool = &pool;
  t.threads = threads;
  t.minCells = 1;
  t.batchCells = batchCells;
  t.dealt = true;  // neighbouring columns on different threads, however busy the machine
  return t;
}

TEST(DrawThreads, SharedColumnsGiveTheSinglethreadedPicture) {
  std::mt19937 random(977);
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  };
  const double azimuths[] = {0, 30, 90, 120, 180, 200, 270, 300, -400, 725};
  for (int round = 0; round < 40; ++round) {
    const int nx = 1 + static_cast<int>(random() % 260);
    const int ny = 1 + static_cast<int>(random() % 260);
    const auto seed = static_cast<std::uint32_t>(random());
    ViewState view;
    view.zoom = std::vector<double>{0.1, 0.5, 1, 2.5, 9}[random() % 5];
    view.emphasis = uniform(0.2, 4);
    Options o;
    o.water = random() % 4 != 0;
    o.gradient = random() % 2 == 0;
    o.hidden = random() % 3 != 0;
    o.azimuth = azimuths[random() % std::size(azimuths)] + uniform(-10, 10);
    o.elevation = std::vector<double>{30, 5, 60, 90, -30, 0}[random() % 6];
    o.traced = round % 2 == 1;
    const int threads = 2 + static_cast<int>(random() % 3);
    const std::int64_t batch = 1 + static_cast<std::int64_t>(random() % 4000);
    SCOPED_TRACE(::testing::Message()
                 << "round " << round << ": " << nx << "x" << ny << " zoom " << view.zoom
                 << " azimuth " << o.azimuth << " elevation " << o.elevation << " water " << o.water
                 << " gradient " << o.gradient << " hidden " << o.hidden << " threads " << threads
                 << " batch " << batch << " traced " << o.traced);
    ExpectSame(DrawOnce(Alone(), nx, ny, seed, view, o),
               DrawOnce(Shared(threads, batch), nx, ny, seed, view, o));
  }
}

TEST(DrawThreads, WhereColumnsOfDifferentThreadsMeetTheLaterColumnWins) {
  // From the side (azimuth 90, elevation 90) and with almost no emphasis, every cell of a grid
  // line lands on one pixel; x runs downward. Each column sets it in its own shade (gradient),
  // or blanks it and sets it again (hidden lines), and column 0 is the last to do so.
  ViewState view;
  view.emphasis = 0.001;
  for (const bool hidden : {false, true}) {
    for (const int threads : {2, 3}) {
      SCOPED_TRACE(::testing::Message() << "hidden " << hidden << ", threads " << threads);
      Options o;
      o.gradient = true;
      o.hidden = hidden;
      o.azimuth = 90.0;
      o.elevation = 90.0;
      auto height = [](int x, int) { return x == 6 ? 20.0f : 30.0f + static_cast<float>(x); };
      const Outcome alone = DrawOnce(Alone(), 7, 1, 1, view, o, height);
      ExpectSame(alone, DrawOnce(Shared(threads, 1 << 20), 7, 1, 1, view, o, height));
    }
  }
}

TEST(DrawThreads, HandlersInThePumpsSeeAndLeaveWhatTheSingleThreadedDrawDoes) {
  struct Case {
    const char* name;
    Interference interference;
    bool watchOnly;
    bool everyPump;
  };
  const Case cases[] = {
      {"nested plain draw", Interference::kNestedPlain, false, false},
      {"nested layered draw", Interference::kNestedLayered, false, false},
      {"zoom changed", Interference::kZoom, false, false},
      {"zoom changed at every pump", Interference::kZoom, false, true},
      {"grid released", Interference::kRelease, false, false},
      {"grid refilled", Interference::kReload, false, false},
      {"box 1024 clicked", Interference::kBox, false, false},
      {"box 1024 changed by no handler", Interference::kBox, true, false},
      {"box 1024 changed by no handler at every pump", Interference::kBox, true, true},
  };
  std::mt19937 random(4242);
  for (const Case& c : cases) {
    for (int round = 0; round < 12; ++round) {
      const int nx = 20 + static_cast<int>(random() % 150);
      const int ny = 20 + static_cast<int>(random() % 150);
      const auto seed = static_cast<std::uint32_t>(random());
      ViewState view;
      view.zoom = std::vector<double>{0.5, 1, 2.5}[random() % 3];
      Options o;
      o.water = round % 4 != 3;
      o.gradient = round % 2 == 0;
      o.hidden = round % 3 != 2;
      o.azimuth = std::vector<double>{30, 120, 200, 300}[random() % 4];
      o.interference = c.interference;
      o.watchOnly = c.watchOnly;
      o.everyPump = c.everyPump;
      o.atPump = static_cast<int>(random() % static_cast<unsigned>(2 * nx));
      const std::int64_t batch = 1 + static_cast<std::int64_t>(random() % 3000);
      SCOPED_TRACE(::testing::Message() << c.name << ", round " << round << ": " << nx << "x" << ny
                                      << " pump " << o.atPump << " batch " << batch);
      ExpectSame(DrawOnce(Alone(), nx, ny, seed, view, o),
                 DrawOnce(Shared(2, batch), nx, ny, seed, view, o));
    }
  }
}

TEST(DrawThreads, APoolWhoseThreadsCouldNotAllStartDrawsTheSamePicture) {
  // Thread creation fails after the first helper, or at once: the draw asks for four threads
  // and gets what the pool has.
  for (const int started : {1, 0}) {
    platform::WorkPool pool(3, [started](int index) {
      if (index >= started)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    ASSERT_EQ(pool.size(), started + 1);
    ViewState view;
    view.zoom = 0.5;
    for (const bool water : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "helpers " << started << ", water " << water);
      Options o;
      o.water = water;
      o.hidden = true;
      o.gradient = true;
      o.interference = Interference::kNestedLayered;
      o.atPump = 40;
      ExpectSame(DrawOnce(Alone(), 150, 120, 7, view, o),
                 DrawOnce(Shared(4, 2000, pool), 150, 120, 7, view, o));
    }
  }
}

// Runs f once for each instruction set the lanes were compiled for and this CPU runs, with the
// run-time dispatch told to take that one alone; then lets it take the best again.
template <typename F>
void OnEveryLaneTarget(F f) {
  const std::vector<const char*> targets = detail::CellLanesTargets();
  ASSERT_FALSE(targets.empty());
  for (const char* target : targets) {
    ASSERT_TRUE(detail::ForceCellLanesTarget(target));
    SCOPED_TRACE(target);
    // Otherwise every round would compare the same code.
    EXPECT_STREQ(detail::CellLanesTarget(), target);
    f();
  }
  ASSERT_TRUE(detail::ForceCellLanesTarget(nullptr));
}

// The dispatch: the best attainable target first and taken unless told otherwise, the portable
// one always attainable, a name this CPU cannot run refused without changing what runs.
TEST(DrawLanes, TheDispatchTakesTheBestTargetAndRefusesOnesThisCpuLacks) {
  const std::vector<const char*> targets = detail::CellLanesTargets();
  ASSERT_FALSE(targets.empty());
  ASSERT_TRUE(detail::ForceCellLanesTarget(nullptr));
  EXPECT_STREQ(detail::CellLanesTarget(), targets.front());
  const std::string last = targets.back();
  EXPECT_TRUE(last == "EMU128" || last == "SCALAR") << last;

  // Taken when this CPU runs it; else refused, and the portable target forced before stays.
  const char* const names[] = {"AVX3", "AVX2", "SSE4", "SSSE3", "EMU128",
                               "SCALAR", "avx2", "", "NEON"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(detail::ForceCellLanesTarget(last.c_str()));
    const bool attainable = std::any_of(targets.begin(), targets.end(),
                                        [&](const char* t) { return std::string(t) == name; });
    EXPECT_EQ(detail::ForceCellLanesTarget(name), attainable);
    EXPECT_STREQ(detail::CellLanesTarget(), attainable ? name : last.c_str());
  }
  ASSERT_TRUE(detail::ForceCellLanesTarget(nullptr));
  EXPECT_STREQ(detail::CellLanesTarget(), targets.front());
}

TEST(DrawLanes, CellsProjectedOnLanesGiveThePictureOfOneCellAtATime) {
  const double azimuths[] = {0, 30, 45, 90, 135, 180, 225, 270, 315, -400, 725};
  const double zooms[] = {1e-9, 0.02, 0.1, 1, 2.5, 9, 1e6, 1e15};
  const double elevations[] = {0, 90, 30, 5, 60, -30};
  OnEveryLaneTarget([&] {
    std::mt19937 random(1213);
    auto uniform = [&](double lo, double hi) {
      return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    for (int round = 0; round < 36; ++round) {
      // Runs of every length up to a few vectors past the run's end, and longer columns.
      const int nx = 1 + static_cast<int>(random() % 120);
      const int ny = round % 3 == 0 ? 1 + static_cast<int>(random() % 40)
                                    : 1 + static_cast<int>(random() % 700);
      const auto seed = static_cast<std::uint32_t>(random());
      ViewState view;
      view.zoom = zooms[random() % std::size(zooms)];
      view.emphasis = uniform(0.05, 4);
      Options o;
      o.water = random() % 4 != 0;
      o.gradient = random() % 2 == 0;
      o.hidden = random() % 3 != 0;
      o.azimuth = azimuths[random() % std::size(azimuths)] + (round % 2 ? uniform(-10, 10) : 0.0);
      o.elevation = elevations[random() % std::size(elevations)];
      // Now and then every height equal (no height term), or most of them not finite.
      std::function<float(int, int)> height;
      if (round % 9 == 4) height = [](int, int) { return 7.5f; };
      if (round % 9 == 7) {
        height = [](int x, int y) {
          const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), 3.0f};
          return odd[(x * 7 + y) % 4];
        };
      }
      SCOPED_TRACE(::testing::Message()
                   << "round " << round << ": " << nx << "x" << ny << " zoom " << view.zoom
                   << " azimuth " << o.azimuth << " elevation " << o.elevation << " water "
                   << o.water << " gradient " << o.gradient << " hidden " << o.hidden);
      const Outcome one = DrawOnce(OneCellAtATime(), nx, ny, seed, view, o, height);
      ExpectSame(one, DrawOnce(Alone(), nx, ny, seed, view, o, height));
      if (round % 4 == 0) {
        const std::int64_t batch = 1 + static_cast<std::int64_t>(random() % 4000);
        ExpectSame(one, DrawOnce(Shared(2, batch), nx, ny, seed, view, o, height));
      }
      // The same at another size, in turn.
      const Viewport size = kOtherSizes[static_cast<std::size_t>(round) % std::size(kOtherSizes)];
      SCOPED_TRACE(::testing::Message() << "at " << size.width << "x" << size.height);
      const std::vector<std::uint32_t> sizedOne =
          DrawSized(OneCellAtATime(), size, nx, ny, seed, view, o, height);
      EXPECT_TRUE(sizedOne == DrawSized(Alone(), size, nx, ny, seed, view, o, height));
      if (round % 4 == 1) {
        EXPECT_TRUE(sizedOne ==
                    DrawSized(Shared(2, 1 + 97 * round), size, nx, ny, seed, view, o, height));
      }
    }
  });
}

// Pixels in the colour of land or water.
int Lit(const Outcome& out) {
  int lit = 0;
  for (const std::uint32_t p : out.pixels)
    lit += p == platform::PixelFromColour(platform::kGreen) ||
           p == platform::PixelFromColour(platform::kBlue);
  return lit;
}

TEST(DrawLanes, HeightTermsThatAreWholeNumbersLandOnTheirRows) {
  // Seen from straight above (elevation 90) and at azimuth 0 a grid of one line has no depth,
  // so a cell's row is 233 minus the whole part of (h - least height) / d, here d = 5880 / 120
  // = 49 and h = 49 k: exactly k. One rounding more, say multiplying by 1 / 49 rather than
  // dividing, gives 0.999... k for some k, and the dot one row lower.
  ViewState view;
  view.emphasis = 1.0;
  Options o;
  o.azimuth = 0.0;
  o.elevation = 90.0;
  auto height = [](int x, int) { return 49.0f * static_cast<float>(x); };
  OnEveryLaneTarget([&] {
    for (const bool water : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "water " << water);
      o.water = water;
      const Outcome one = DrawOnce(OneCellAtATime(), 121, 1, 1, view, o, height);
      EXPECT_GT(Lit(one), 100);
      ExpectSame(one, DrawOnce(Alone(), 121, 1, 1, view, o, height));
    }
  });
}

TEST(DrawLanes, TheLastBitsOfNearlyCancellingTermsLandAlike) {
  // Along a square grid's diagonals X cos a and Y sin a (or Y cos a and X sin a) almost cancel
  // at these azimuths, and a huge zoom turns what is left, down to its last bits, into whole
  // pixels: a multiply and an add fused into one rounding, or any step taken in another order,
  // moves dots here.
  OnEveryLaneTarget([&] {
    for (const double zoom : {1e13, 1e15, 1e16}) {
      for (const double azimuth : {45.0, 135.0, 225.0, 315.0, 30.0}) {
        for (const double elevation : {90.0, 45.0, 0.0}) {
          SCOPED_TRACE(::testing::Message() << "zoom " << zoom << " azimuth " << azimuth
                                            << " elevation " << elevation);
          ViewState view;
          view.zoom = zoom;
          Options o;
          o.hidden = true;
          o.azimuth = azimuth;
          o.elevation = elevation;
          auto height = [](int, int) { return 1.0f; };
          const Outcome one = DrawOnce(OneCellAtATime(), 96, 96, 1, view, o, height);
          EXPECT_GT(Lit(one), 0);
          ExpectSame(one, DrawOnce(Alone(), 96, 96, 1, view, o, height));
        }
      }
    }
  });
}

}  // namespace
}  // namespace korvane::render
