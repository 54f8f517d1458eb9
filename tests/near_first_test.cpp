// A draw whose host's answers are fixed goes near to far, each pixel keeping its first write,
// and passes over runs of cells whose every pixel is already written. It must leave exactly
// the picture and loop counters of the far-to-near draw, which every pixel's last write makes:
// over views, viewport sizes and grids where runs are passed over and where none can be, with
// heights that are not finite, all equal, or outside the range the grid was last told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/canvas.h"
#include "platform/work_pool.h"
#include "render/cell_lanes.h"
#include "render/draw_mesh.h"
#include "render/pixel_sinks.h"
#include "tests/fixed_host.h"

namespace korvane::render::near_first {
namespace {

constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

using Heights = std::function<float(int x, int y)>;

// Rolling hills with a valley below the water line and now and then a cell without a height.
float Hills(int x, int y) {
  if ((x * 31 + y * 17) % 613 == 5) return kNotANumber;
  return static_cast<float>(40.0 + 30.0 * std::sin(0.05 * x) * std::cos(0.04 * y) +
                            6.0 * std::sin(0.5 * x + 0.3 * y));
}

struct Grid {
  const char* name;
  int nx, ny;
  Heights height;
  // The range is taken before these cells are set, so that it no longer holds them.
  Heights afterRange = nullptr;
};

const Grid kGrids[] = {
    {"hills", 200, 230, Hills},
    {"one line", 700, 1, Hills},
    {"one column", 1, 900, Hills},
    {"flat", 120, 90, [](int, int) { return 7.5f; }},
    // Ground below height 0: a segment runs up from a dot to its foot, above it.
    {"a basin below height 0", 180, 200, [](int x, int y) { return Hills(x, y) - 100.0f; }},
    {"spikes among NaN and infinities", 160, 200,
     [](int x, int y) {
       const float odd[] = {kNotANumber, kInfinity, -kInfinity, 3.0f, 250.0f, 9.0f, -1e30f};
       return (x + y) % 5 == 0 ? odd[(x * 7 + y) % 7] : Hills(x, y);
     }},
    {"a first cell without a height (no range at all)", 130, 170,
     [](int x, int y) { return x == 0 && y == 0 ? kNotANumber : Hills(x, y); }},
    {"cells changed after the range was taken", 150, 170, Hills,
     [](int x, int y) { return (x / 7 + y / 11) % 5 == 0 ? 400.0f - x : Hills(x, y); }},
};

struct View {
  double azimuth, elevation, zoom, emphasis;
};

// Room for pictures, kept from one draw to the next: a picture on fresh pages took longer than
// its draw.
std::vector<std::vector<std::uint32_t>>& SpareRoom() {
  static std::vector<std::vector<std::uint32_t>> spare;
  return spare;
}

struct Outcome {
  std::vector<std::uint32_t> pixels;
  RenderLoopState loop;
  std::vector<std::string> passes;
  ~Outcome() {
    if (pixels.capacity() != 0) SpareRoom().push_back(std::move(pixels));
  }
};

// A grid's heights before and after its range is taken, x by x, worked out once for all the
// draws of it.
struct Cells {
  std::vector<float> before, after;
};
const Cells& CellsOf(const Grid& g) {
  static std::map<std::string, Cells> known;
  auto [at, fresh] = known.try_emplace(g.name);
  if (fresh) {
    for (int x = 0; x < g.nx; ++x) {
      for (int y = 0; y < g.ny; ++y) {
        at->second.before.push_back(g.height(x, y));
        if (g.afterRange) at->second.after.push_back(g.afterRange(x, y));
      }
    }
  }
  return at->second;
}

// The grid's cells as floats, or as bytes (heights that are whole numbers 0 .. 255).
// With a pool, the draw may take two of its threads for any grid.
Outcome Draw(const Grid& g, const View& v, Viewport viewport, bool water, bool gradient,
             bool hidden, bool nearFirst, NearFirstCounts* counts = nullptr,
             data::SampleType type = data::SampleType::kFloat32,
             platform::WorkPool* pool = nullptr) {
  Scene scene;
  scene.view.zoom = v.zoom;
  scene.view.emphasis = v.emphasis;
  EXPECT_TRUE(scene.grid.Allocate(g.nx, g.ny, type).ok());
  const Cells& cells = CellsOf(g);
  std::size_t i = 0;
  for (int x = 0; x < g.nx; ++x) {
    for (int y = 0; y < g.ny; ++y, ++i) {
      if (type == data::SampleType::kUint8) {
        scene.grid.MutableColumn<std::uint8_t>(x)[y] = static_cast<std::uint8_t>(cells.before[i]);
      } else {
        scene.grid.SetCell(x, y, cells.before[i]);
      }
    }
  }
  scene.grid.UpdateRange();
  if (g.afterRange) {
    i = 0;
    for (int x = 0; x < g.nx; ++x)
      for (int y = 0; y < g.ny; ++y) scene.grid.SetCell(x, y, cells.after[i++]);
  }
  scene.palette.Build(scene.grid);
  // Old loop counters, which a draw must set as it goes.
  scene.loop = {5, 6, 7, 1, -1, 3, 2, 9};

  platform::PixelImage image;
  if (!SpareRoom().empty()) {
    image.pixels = std::move(SpareRoom().back());
    SpareRoom().pop_back();
  }
  image.Resize(viewport.width, viewport.height + 1);
  platform::Canvas canvas(&image);
  FixedHost host(water, gradient, hidden, /*answersFixed=*/true);
  DrawThreading threading;
  threading.nearFirst = nearFirst;
  threading.counts = counts;
  if (pool != nullptr) {
    threading.pool = pool;
    threading.threads = pool->size();
    threading.minCells = 0;
  }
  DrawMesh(canvas, viewport, host, scene.grid, scene, v.azimuth, v.elevation, threading);
  return {std::move(image.pixels), scene.loop, std::move(host.passes)};
}

void ExpectSame(const Outcome& farFirst, const Outcome& nearFirst) {
  ASSERT_EQ(farFirst.pixels.size(), nearFirst.pixels.size());
  if (farFirst.pixels != nearFirst.pixels) {
    const auto differing = std::inner_product(
        farFirst.pixels.begin(), farFirst.pixels.end(), nearFirst.pixels.begin(), std::size_t{0},
        std::plus<>(), std::not_equal_to<>());
    ADD_FAILURE() << differing << " pixels differ";
  }
  const RenderLoopState& a = farFirst.loop;
  const RenderLoopState& b = nearFirst.loop;
  EXPECT_EQ(
      std::vector<std::int32_t>({a.pass, a.x, a.y, a.xStep, a.yStep, a.xEnd, a.yStart, a.yEnd}),
      std::vector<std::int32_t>({b.pass, b.x, b.y, b.xStep, b.yStep, b.xEnd, b.yStart, b.yEnd}));
  EXPECT_EQ(farFirst.passes, nearFirst.passes);
}

TEST(NearFirst, GivesThePictureOfTheFarToNearDrawWhetherRunsArePassedOverOrNot) {
  const View views[] = {
      {30, 30, 0.1, 0.6},  // a column in a few pixels: runs passed over
      {30, 30, 1.0, 0.6},   {120, 60, 0.5, 2.0},  {200, 5, 2.5, 0.6},   {300, 90, 1.0, 1.0},
      {0, 30, 0.3, 0.6},    {90, 0, 0.7, 3.0},    {180, -30, 1.0, 0.6}, {270, 45, 0.05, 4.0},
      {-400, 30, 9.0, 0.6}, {45, 30, 1e-9, 0.6},  {135, 30, 1e6, 0.6},  {725, 75, 0.2, 0.01},
      {30, 60, 0.03, 4.0},  {250, 45, 0.05, 8.0},  // tall relief in a few pixels
  };
  const Viewport sizes[] = {{630, 442}, {1, 1}, {2, 3}, {1920, 1080}, {640, 1000}, {4096, 16}};
  NearFirstCounts total;
  int round = 0;
  for (const Grid& g : kGrids) {
    for (const View& v : views) {
      const Viewport size = sizes[round % std::size(sizes)];
      for (const int options : {0, 1, 2, 3}) {
        const bool water = (options & 1) != 0;
        const bool hidden = (options & 2) != 0;
        const bool gradient = (options + round) % 3 == 0;
        SCOPED_TRACE(::testing::Message()
                     << g.name << ", azimuth " << v.azimuth << " elevation " << v.elevation
                     << " zoom " << v.zoom << " emphasis " << v.emphasis << " at " << size.width
                     << "x" << size.height << ", water " << water << " hidden " << hidden
                     << " gradient " << gradient);
        ExpectSame(Draw(g, v, size, water, gradient, hidden, false),
                   Draw(g, v, size, water, gradient, hidden, true, &total));
      }
      ++round;
    }
  }
  // The table holds both kinds of run in numbers.
  EXPECT_GT(total.passedOver, 1000);
  EXPECT_GT(total.projected, 1000);
}

// The tests of which cells may still set a pixel, and of the heights of a run, run on lanes:
// every instruction set's code must pass over exactly what the others do.
TEST(NearFirst, EveryInstructionSetOfTheLanesGivesThePicture) {
  const std::vector<const char*> targets = detail::CellLanesTargets();
  ASSERT_FALSE(targets.empty());
  const View views[] = {{30, 30, 0.1, 0.6}, {200, 60, 0.7, 2.0}, {300, 5, 0.04, 0.6}};
  for (const char* target : targets) {
    ASSERT_TRUE(detail::ForceCellLanesTarget(target));
    for (const Grid& g : {kGrids[0], kGrids[4]}) {
      for (const View& v : views) {
        for (const bool hidden : {false, true}) {
          SCOPED_TRACE(::testing::Message() << target << ", " << g.name << ", azimuth " << v.azimuth
                                            << " hidden " << hidden);
          ExpectSame(Draw(g, v, {630, 442}, true, true, hidden, false),
                     Draw(g, v, {630, 442}, true, true, hidden, true));
        }
      }
    }
  }
  ASSERT_TRUE(detail::ForceCellLanesTarget(nullptr));
}

// A single draw shares the viewport's columns between the threads, each drawing every pass into
// a band of its own: bands on both sides of the origin column and through it, and viewports
// narrower than the threads. A helper that is busy leaves the whole draw to the calling thread.
TEST(NearFirst, ADrawSharedBetweenThreadsGivesThePictureOfOne) {
  platform::WorkPool two(1);
  platform::WorkPool four(3);
  const View views[] = {{30, 30, 0.1, 0.6},  {120, 60, 0.5, 2.0}, {200, 5, 2.5, 0.6},
                        {300, 90, 1.0, 1.0}, {250, 45, 0.05, 8.0}};
  const Viewport sizes[] = {{630, 442}, {2, 3}, {640, 1000}, {3, 200}};
  int round = 0;
  for (const Grid& g : kGrids) {
    for (const View& v : views) {
      const Viewport size = sizes[round % std::size(sizes)];
      for (const int options : {0, 1, 3}) {
        const bool water = (options & 1) != 0;
        const bool hidden = (options & 2) != 0;
        for (platform::WorkPool* pool : {&two, &four}) {
          SCOPED_TRACE(::testing::Message() << g.name << ", azimuth " << v.azimuth << " at "
                                            << size.width << "x" << size.height << ", water "
                                            << water << " hidden " << hidden << ", "
                                            << pool->size() << " threads");
          ExpectSame(Draw(g, v, size, water, true, hidden, false),
                     Draw(g, v, size, water, true, hidden, true, nullptr,
                          data::SampleType::kFloat32, pool));
        }
      }
      ++round;
    }
  }
  platform::WorkPool& pool = two;
  // The helper taken by a task of its own: the draw runs on the calling thread alone.
  std::promise<void> release;
  platform::WorkPool::Task busy = pool.Start([&] { release.get_future().wait(); });
  ASSERT_TRUE(busy);
  ExpectSame(Draw(kGrids[0], views[0], {630, 442}, true, true, true, false),
             Draw(kGrids[0], views[0], {630, 442}, true, true, true, true, nullptr,
                  data::SampleType::kFloat32, &pool));
  release.set_value();
  busy.Wait();
}

// Bytes are taken as they are, both for the heights of a run and for its projection: every
// instruction set draws a byte grid as the same heights held as floats drawn far to near.
TEST(NearFirst, ABytesGridGivesThePictureOfItsHeightsAsFloatsOnEveryInstructionSet) {
  // Whole numbers over the whole byte range, with a sea at 0 and 1 below the water line.
  const Grid bytes{"bytes", 90, 300, [](int x, int y) {
                     const float h = Hills(x, y);
                     return std::isnan(h) ? 0.0f : std::floor(std::clamp(4 * h - 120, 0.0f, 255.0f));
                   }};
  const View views[] = {{30, 30, 0.1, 0.6}, {200, 60, 0.7, 2.0}, {300, 5, 0.04, 0.6}};
  for (const char* target : detail::CellLanesTargets()) {
    ASSERT_TRUE(detail::ForceCellLanesTarget(target));
    for (const View& v : views) {
      for (const int options : {0, 1, 3}) {
        const bool water = (options & 1) != 0;
        const bool hidden = (options & 2) != 0;
        SCOPED_TRACE(::testing::Message() << target << ", azimuth " << v.azimuth << " water "
                                          << water << " hidden " << hidden);
        ExpectSame(Draw(bytes, v, {630, 442}, water, true, hidden, false),
                   Draw(bytes, v, {630, 442}, water, true, hidden, true, nullptr,
                        data::SampleType::kUint8));
      }
    }
  }
  ASSERT_TRUE(detail::ForceCellLanesTarget(nullptr));
}

// A large byte grid with a sea, seen from far away: many cells a pixel, so that the spans of
// the written rows decide for nearly every cell, and neighbouring cells whose segments are empty
// (the sea, at the foot's height) stand among cells of other viewport columns.
TEST(NearFirst, ADenseByteGridWithASeaGivesThePictureOfTheFarToNearDraw) {
  const Grid dense{"dense bytes with a sea", 1100, 1000, [](int x, int y) {
                     const float h = Hills(x / 3, y / 3);
                     return std::isnan(h) ? 0.0f : std::floor(std::clamp(5 * h - 200, 0.0f, 255.0f));
                   }};
  // Dots of four cells of a grid column in up to two viewport columns (zoom * |sin a| below a
  // third) and in three (90, 0.5) among them; grid columns that stay in one viewport column
  // however near they come (0 and 180), with cells below the viewport's last row; offsets that
  // are whole numbers but for the last place, every eighth or sixteenth cell (90, 0.125 and
  // 270, 0.0625), where a cell's viewport column is the nearer of two.
  const View views[] = {{30, 30, 0.1, 0.6},   {120, 45, 0.25, 2.0},  {200, 30, 0.6, 0.6},
                        {300, 60, 0.15, 1.0},  {-4, 20, 0.4, 4.0},    {90, 30, 0.32, 1.0},
                        {90, 30, 0.5, 1.0},    {271, 70, 0.3, 3.0},   {0, 30, 1.5, 1.0},
                        {180, 50, 0.7, 3.0},   {90, 30, 0.125, 1.0},  {270, 45, 0.0625, 2.0}};
  // Some also on four threads, in bands of the viewport's columns: groups of four in two
  // columns, chunks in three, grid columns in one viewport column, offsets on whole numbers.
  platform::WorkPool pool(3);
  for (const View& v : views) {
    SCOPED_TRACE(::testing::Message() << "azimuth " << v.azimuth << " zoom " << v.zoom);
    Outcome farToNear = Draw(dense, v, {630, 442}, true, true, true, false);
    ExpectSame(farToNear, Draw(dense, v, {630, 442}, true, true, true, true, nullptr,
                               data::SampleType::kUint8));
    const bool banded = (v.azimuth == 30 && v.zoom == 0.1) || v.zoom == 0.5 || v.zoom == 1.5 ||
                        v.zoom == 0.125;
    if (banded) {
      ExpectSame(farToNear, Draw(dense, v, {630, 442}, true, true, true, true, nullptr,
                                 data::SampleType::kUint8, &pool));
    }
  }
}

// The same for floats: heights with fractions, a sea bed below 0 (dots below their feet), and
// cells without a height or changed after the range was taken among them.
float DenseFloat(int x, int y) {
  if ((x * 31 + y * 17) % 997 == 500) return kNotANumber;  // not the first cell: a range
  const float h = Hills(x / 3, y / 3);
  if (std::isnan(h) || h < 50 || y % 250 < 60) return -160.25f - static_cast<float>((x + y) % 7);
  return 5 * h - 200.37f + static_cast<float>((x * 7 + y * 13) % 5) * 9.25f;  // shades apart
}

TEST(NearFirst, ADenseFloatGridWithASeaBelowZeroGivesThePictureOfTheFarToNearDraw) {
  const Grid dense{"dense floats with a sea below 0", 900, 800, DenseFloat,
                   [](int x, int y) {
                     if ((x / 50 + y / 70) % 9 == 0) return 700.5f - 0.25f * static_cast<float>(x);
                     return DenseFloat(x, y);
                   }};
  const View views[] = {{30, 30, 0.1, 0.6},    {0, 30, 1.5, 1.0},     {90, 30, 0.125, 1.0},
                        {270, 45, 0.0625, 2.0}, {-4, 20, 0.08, 4.0}};
  platform::WorkPool pool(3);
  for (const View& v : views) {
    SCOPED_TRACE(::testing::Message() << "azimuth " << v.azimuth << " zoom " << v.zoom);
    Outcome farToNear = Draw(dense, v, {630, 442}, true, true, true, false);
    ExpectSame(farToNear, Draw(dense, v, {630, 442}, true, true, true, true));
    ExpectSame(farToNear, Draw(dense, v, {630, 442}, true, true, true, true, nullptr,
                               data::SampleType::kFloat32, &pool));
  }
}

// What the terrain pass passes over by spans rests on this: after any writes, the span of each
// viewport column holds only written rows, and reaches as far up and down as the written rows
// next to it do.
// The rows VisibleRows keeps are exactly those whose dots lie in the columns of the bounds, for
// the whole viewport and for bands of it (either side of the origin column, through it, a column
// alone), and a band's bounds take a dot exactly where the whole viewport's would put it in one
// of the band's columns.
TEST(NearFirst, VisibleRowsAreTheRowsWhoseDotsLieInTheColumnsOfTheBounds) {
  const ViewBounds whole(Viewport{630, 442});
  const std::pair<int, int> bands[] = {{0, 629},   {0, 314},   {315, 629}, {0, 156}, {157, 314},
                                       {472, 629}, {314, 316}, {500, 500}, {3, 3}};
  const double azimuths[] = {0, 4, 30, 89.99, 90, 135, 180, 200, 270, 300, 359.9};
  const double zooms[] = {0.0625, 0.1, 0.7, 1, 3.5};
  constexpr std::int32_t kNx = 900;
  constexpr std::int32_t kNy = 1500;
  for (const auto& [first, last] : bands) {
    const ViewBounds bounds = whole.Columns(first, last);
    for (const double azimuth : azimuths) {
      const double a = azimuth * std::acos(-1.0) / 180;
      const ViewAngles view{std::cos(a), std::sin(a), 0.8, 1.0};
      for (const double zoom : zooms) {
        for (const std::int32_t x : {0, 1, 123, 450, 899}) {
          SCOPED_TRACE(::testing::Message() << "columns " << first << ".." << last << ", azimuth "
                                            << azimuth << ", zoom " << zoom << ", x " << x);
          const ColumnProjection column(view, bounds, x, kNx, kNy, zoom, 0.0f);
          std::int64_t lo = 0;
          std::int64_t hi = kNy;
          column.VisibleRows(lo, hi);
          for (std::int64_t y = 0; y < kNy; ++y) {
            const double v = column.OffsetX(y);
            const bool inBand = bounds.InViewX(v);
            const bool inWhole = whole.InViewX(v);
            const int px = inWhole ? whole.PixelX(v) : -1;
            ASSERT_EQ(inBand, y >= lo && y < hi) << "y " << y;
            ASSERT_EQ(inBand, inWhole && px >= first && px <= last) << "y " << y << ", column " << px;
            if (inBand) {
              ASSERT_EQ(bounds.PixelX(v), px);
            }
          }
        }
      }
    }
  }
}

TEST(NearFirst, TheWrittenSpansHoldOnlyWrittenRowsAndReachTheirEnds) {
  const Viewport viewport{5, 150};  // 151 rows: three words a column
  platform::PixelImage image;
  image.Resize(viewport.width, viewport.height + 1);
  platform::Canvas canvas(&image);
  detail::FirstWriteSink sink(canvas, viewport);
  const int rows = viewport.height + 1;
  std::vector<std::vector<bool>> written(viewport.width, std::vector<bool>(rows, false));
  std::mt19937 random(7);
  auto check = [&] {
    for (int c = 0; c < viewport.width; ++c) {
      const std::uint32_t span = sink.spans()[c];
      if (span == detail::FirstWriteSink::kNoSpan) {
        // No span only where nothing was ever written.
        EXPECT_EQ(std::count(written[c].begin(), written[c].end(), true), 0) << "column " << c;
        continue;
      }
      const int first = static_cast<int>(span & 0xFFFF);
      const int last = static_cast<int>(span >> 16);
      ASSERT_LE(first, last) << "column " << c;
      for (int r = first; r <= last; ++r) ASSERT_TRUE(written[c][r]) << c << ", row " << r;
      EXPECT_TRUE(first == 0 || !written[c][first - 1]) << c << ": " << first;
      EXPECT_TRUE(last == rows - 1 || !written[c][last + 1]) << c << ": " << last;
      // The span it had before rows apart from it were written: still written.
      const std::uint32_t earlier = sink.earlierSpans()[c];
      if (earlier == detail::FirstWriteSink::kNoSpan) continue;
      for (int r = static_cast<int>(earlier & 0xFFFF); r <= static_cast<int>(earlier >> 16); ++r)
        ASSERT_TRUE(written[c][r]) << c << ", earlier span, row " << r;
    }
  };
  for (int step = 0; step < 3000; ++step) {
    const int c = static_cast<int>(random() % viewport.width);
    // Mostly short pieces, now and then a long one across words, in either direction.
    const int a = static_cast<int>(random() % rows);
    const int length = random() % 10 == 0 ? static_cast<int>(random() % 140) : 1 + random() % 4;
    const int b = std::clamp(random() % 2 == 0 ? a + length : a - length, 0, rows - 1);
    if (random() % 3 == 0) {
      sink.Dot(c, a, platform::kGreen);
      written[c][a] = true;
    } else {
      sink.Segment(c, a, b);  // the end row left out
      for (int r = std::min(a, b); r <= std::max(a, b); ++r)
        if (r != b) written[c][r] = true;
    }
    check();
    if (HasFatalFailure()) return;
  }
  // A span is told apart from rows written beside it across a gap, and joins them once the gap
  // is written.
  detail::FirstWriteSink fresh(canvas, viewport);
  fresh.Segment(0, 100, 90);  // rows 91 .. 100
  fresh.Segment(0, 80, 70);   // rows 71 .. 80: the span now, the gap 81 .. 90 open
  EXPECT_TRUE(fresh.InSpan(0, 71, 80));
  EXPECT_FALSE(fresh.InSpan(0, 75, 95));
  fresh.Dot(0, 85, platform::kGreen);  // in the gap: a span of its own
  EXPECT_TRUE(fresh.InSpan(0, 85, 85));
  fresh.Segment(0, 90, 80);  // rows 81 .. 90: all of 71 .. 100 written
  EXPECT_TRUE(fresh.InSpan(0, 71, 100));
  EXPECT_FALSE(fresh.InSpan(0, 70, 100));
  EXPECT_FALSE(fresh.InSpan(1, 71, 71));  // another column: nothing written there
}

// The water's dots kept apart while the terrain is drawn: their spans hold only rows that are
// written or hold a water dot, and take in each dot; at the end the water lands exactly where a
// dot of it is and nothing else was written, before it or after.
TEST(NearFirst, TheWaterKeptApartLandsOnlyWhereNothingElseIsWritten) {
  const Viewport viewport{4, 140};  // rows of three words, the last below the viewport
  platform::PixelImage image;
  image.Resize(viewport.width, viewport.height + 1);
  platform::Canvas canvas(&image);
  detail::FirstWriteSink sink(canvas, viewport, true);
  ASSERT_TRUE(sink.KeepsSeaDots());
  const int rows = viewport.height + 1;
  enum Pixel { kNone, kWritten, kSea };
  std::vector<std::vector<Pixel>> at(viewport.width, std::vector<Pixel>(rows, kNone));
  std::mt19937 random(11);
  for (int step = 0; step < 400; ++step) {
    const int c = static_cast<int>(random() % viewport.width);
    const int a = static_cast<int>(random() % viewport.height);  // a dot's row: in the viewport
    const int kind = static_cast<int>(random() % 4);
    if (kind == 0) {
      sink.Dot(c, a, platform::kGreen);
      at[c][a] = kWritten;
    } else if (kind == 1) {
      const int b = std::clamp(a + static_cast<int>(random() % 9) - 4, 0, rows - 1);
      sink.Segment(c, a, b);
      for (int r = std::min(a, b); r <= std::max(a, b); ++r)
        if (r != b) at[c][r] = kWritten;
    } else {
      sink.SeaDot(c, a);
      if (at[c][a] == kNone) at[c][a] = kSea;
      const std::uint32_t span = sink.seaSpans()[c];
      ASSERT_NE(span, detail::FirstWriteSink::kNoSpan);
      const int first = static_cast<int>(span & 0xFFFF);
      const int last = static_cast<int>(span >> 16);
      ASSERT_TRUE(first <= a && a <= last) << c << ": " << a << " in " << first << " .. " << last;
      for (int r = first; r <= last; ++r) ASSERT_NE(at[c][r], kNone) << c << ", row " << r;
    }
  }
  const std::vector<std::uint32_t> before = image.pixels;
  sink.SeaDotsIn(0, viewport.width - 1, platform::kBlue);
  int sea = 0;
  for (int c = 0; c < viewport.width; ++c) {
    for (int r = 0; r < rows; ++r) {
      const std::size_t i = static_cast<std::size_t>(r) * viewport.width + c;
      if (at[c][r] == kSea) {
        ++sea;
        EXPECT_EQ(image.pixels[i], platform::PixelFromColour(platform::kBlue)) << c << ", " << r;
      } else {
        EXPECT_EQ(image.pixels[i], before[i]) << c << ", " << r;
      }
    }
  }
  EXPECT_GT(sea, 20);
}

// Where every cell of a column lands on the same few pixels, the water pass (a pass of its own
// without hidden lines) finds nearly every pixel written by the terrain and passes over most
// runs; where dots lie far apart, none is.
TEST(NearFirst, RunsArePassedOverOnlyWhereTheirPixelsAreAllWritten) {
  const Grid& hills = kGrids[0];
  NearFirstCounts squeezed;
  ExpectSame(Draw(hills, {30, 30, 0.02, 0.6}, {630, 442}, true, true, false, false),
             Draw(hills, {30, 30, 0.02, 0.6}, {630, 442}, true, true, false, true, &squeezed));
  EXPECT_GT(squeezed.passedOver, 2 * squeezed.projected) << squeezed.projected;
  // Dots three pixels apart: no box is ever all written.
  NearFirstCounts spread;
  ExpectSame(Draw(hills, {30, 30, 3.0, 0.6}, {630, 442}, false, true, false, false),
             Draw(hills, {30, 30, 3.0, 0.6}, {630, 442}, false, true, false, true, &spread));
  EXPECT_GT(spread.projected, 0);
  EXPECT_EQ(spread.passedOver, 0);
}

}  // namespace
}  // namespace korvane::render::near_first
