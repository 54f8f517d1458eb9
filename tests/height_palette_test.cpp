/*
 * Checks how a height palette turns a grid's range into 256 green shades. Each Build case goes
 * through RangeGrid, or an empty grid, so only the lowest and highest heights vary. The tests then
 * compare entries with hand-worked intensities, covering the starting state, wrapping outside the
 * range, ranges that give no usable spread, and reuse of one palette.
 */
#include "render/height_palette.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace korvane::render {
namespace {

// A grid whose range is exactly [lo, hi].
data::HeightGrid RangeGrid(float lo, float hi) {
  data::HeightGrid grid;
  // Two cells are enough: one holds each end of the range.
  grid.Allocate(2, 1);
  grid.SetCell(0, 0, lo);
  grid.SetCell(1, 0, hi);
  grid.UpdateRange();
  return grid;
}

TEST(HeightPalette, StartsBlack) {
  HeightPalette palette;
  for (platform::Colour c : palette.entries) EXPECT_EQ(c, 0u);
}

TEST(HeightPalette, ShadesClimbFrom16To255OverTheRangeAndWrapOutsideIt) {
  struct Case {
    float lo, hi;
    std::vector<std::pair<int, int>> greens;  // entry, green intensity
  };
  // The expected values follow 239 * (k - lo) / (hi - lo), cut toward zero before 16 is added,
  // then reduced to the low eight bits. For 0.5 to 200, entry 0 gives -0.59, cut to 0, so 16; for
  // 10 to 20, entry 9 gives -23.9, cut to -23, so -7, which wraps to 249.
  const Case cases[] = {
      {0.0f, 255.0f, {{0, 16}, {1, 16}, {2, 17}, {128, 135}, {254, 254}, {255, 255}}},
      {0.0f, 100.0f, {{0, 16}, {50, 135}, {100, 255}, {101, 1}, {120, 46}}},
      {10.0f, 20.0f, {{10, 16}, {20, 255}, {0, 33}, {9, 249}, {21, 22}}},
      {0.5f, 200.0f, {{0, 16}, {1, 16}, {2, 17}, {200, 255}, {201, 0}}},
      {0.5f, 100.0f, {{0, 15}}},
      {-5.0f, 5.0f, {{0, 135}, {5, 255}}},
      // Whole parts beyond 32 bits wrap by their low eight bits all the same:
      // v = 59.75 (k + 50331648), and 59.75 * 50331648 is a multiple of 256.
      {-50331648.0f, -50331644.0f, {{0, 16}, {1, 75}, {4, 255}, {5, 58}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "range " << c.lo << " to " << c.hi);
    const data::HeightGrid grid = RangeGrid(c.lo, c.hi);
    HeightPalette palette;
    palette.Build(grid);
    for (auto [k, green] : c.greens) {
      EXPECT_EQ(palette.entries[k], static_cast<platform::Colour>(green) << 8) << "entry " << k;
    }
    for (platform::Colour e : palette.entries) EXPECT_EQ(e & ~0x00FF00u, 0u);  // green only
  }
}

TEST(HeightPalette, RangeWithoutSpreadGivesTheDarkestShadeEverywhere) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    data::HeightGrid grid;
  };
  Case cases[] = {
      {"all equal", RangeGrid(7.0f, 7.0f)},     {"empty grid", data::HeightGrid()},
      {"infinite range", RangeGrid(0.0f, inf)}, {"from minus infinity", RangeGrid(-inf, 3.0f)},
      {"no number", RangeGrid(nan, 3.0f)},  // a first cell that is no number: range no number
      {"tiny range", RangeGrid(0.0f, 1e-30f)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeightPalette palette;
    // A colour unlike the expected one, so an entry that Build skipped would fail the check.
    palette.entries.fill(0x123456u);
    palette.Build(c.grid);
    for (int k = 0; k < 256; ++k) EXPECT_EQ(palette.entries[k], 0x001000u) << "entry " << k;
  }
}

TEST(HeightPalette, RebuildReplacesEveryEntry) {
  HeightPalette palette;
  palette.Build(RangeGrid(0.0f, 255.0f));
  const HeightPalette first = palette;
  palette.Build(RangeGrid(10.0f, 20.0f));
  // Proves the second build took effect, since otherwise the final comparison could pass on stale
  // entries: -239 + 16 = -223, which wraps to 33.
  EXPECT_EQ(palette.entries[0], 33u << 8);
  palette.Build(RangeGrid(0.0f, 255.0f));
  EXPECT_EQ(palette.entries, first.entries);
}

}  // namespace
}  // namespace korvane::render
