/*
 * Exercises a grid of float heights stored x-major: allocation and its refusals, bounds on cell
 * access, and the least and greatest height. Cells are written first and UpdateRange is called
 * afterwards, because the stored range does not follow writes. Two tests build their own expected
 * range by walking the cells in storage order and compare it bit for bit. The allocation tests
 * depend on process-wide state, the KORVANE_MAX_CELLS variable and the memory available at the
 * time, so a small scope object sets and restores the variable around them.
 */
#include "data/height_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace korvane::data {
namespace {

TEST(HeightGrid, StartsEmptyAndAnswersZeroEverywhere) {
  HeightGrid grid;
  EXPECT_EQ(grid.nx(), 0);
  EXPECT_EQ(grid.ny(), 0);
  EXPECT_EQ(grid.GetCell(0, 0), 0.0f);
  grid.UpdateRange();
  EXPECT_EQ(grid.minHeight(), 0.0f);
  EXPECT_EQ(grid.maxHeight(), 0.0f);
}

TEST(HeightGrid, NewCellsAreZeroAndRangeKeepsItsValueUntilUpdated) {
  HeightGrid grid;
  grid.Allocate(3, 2);
  ASSERT_EQ(grid.nx(), 3);
  ASSERT_EQ(grid.ny(), 2);
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 2; ++y) EXPECT_EQ(grid.GetCell(x, y), 0.0f);
  grid.SetCell(2, 1, 7.5f);
  EXPECT_EQ(grid.GetCell(2, 1), 7.5f);
  EXPECT_EQ(grid.maxHeight(), 0.0f);  // only UpdateRange moves it
  grid.UpdateRange();
  EXPECT_EQ(grid.maxHeight(), 7.5f);
}

// The range starts from the heights themselves and not from zero: a lone 3.5 gives 3.5 for both
// ends. Zero is the answer only where there are no cells to read.
TEST(HeightGrid, RangeCases) {
  struct Case {
    const char* name;
    int nx, ny;
    std::vector<float> cells;  // x-major
    float min, max;
  } cases[] = {
      {"one cell", 1, 1, {3.5f}, 3.5f, 3.5f}, {"all equal", 2, 2, {4, 4, 4, 4}, 4, 4},
      {"negative", 3, 1, {-2, 0, 5}, -2, 5},  {"zero columns", 0, 7, {}, 0, 0},
      {"zero rows", 5, 0, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeightGrid grid;
    grid.Allocate(c.nx, c.ny);
    // A zero dimension is accepted and the other one is kept, so 0 x 7 still reports ny as 7. A
    // refused size reports 0 x 0 instead.
    EXPECT_EQ(grid.nx(), c.nx);
    EXPECT_EQ(grid.ny(), c.ny);
    std::size_t i = 0;
    // Cells are consumed with x outer and y inner, so a case must list exactly nx * ny heights;
    // with a zero dimension the list is never indexed.
    for (int x = 0; x < c.nx; ++x)
      for (int y = 0; y < c.ny; ++y) grid.SetCell(x, y, c.cells[i++]);
    grid.UpdateRange();
    EXPECT_EQ(grid.minHeight(), c.min);
    EXPECT_EQ(grid.maxHeight(), c.max);
  }
}

TEST(HeightGrid, OutsideTheGridNothingIsWrittenAndZeroIsRead) {
  HeightGrid grid;
  grid.Allocate(2, 3);
  // Each coordinate needs its own check. In x-major order (0, 3) of this 2 x 3 grid would be index
  // 0 * 3 + 3 = 3, which is cell (1, 0), so a test of the index alone would let the write through.
  for (auto [x, y] : {std::pair{2, 0}, {-1, 0}, {0, 3}, {0, -1}, {INT32_MIN, INT32_MAX}}) {
    grid.SetCell(x, y, 9.0f);
    EXPECT_EQ(grid.GetCell(x, y), 0.0f);
  }
  // A stray 9 that landed in another cell would show up here as the greatest height.
  grid.UpdateRange();
  EXPECT_EQ(grid.maxHeight(), 0.0f);
  HeightGrid noCells;
  noCells.Allocate(0, 7);
  noCells.SetCell(0, 0, 1.0f);
  EXPECT_EQ(noCells.GetCell(0, 0), 0.0f);
}

// The expected statuses and byte counts hold for the default limit, so KORVANE_MAX_CELLS must not
// hold a usable number while this runs.
TEST(HeightGrid, RefusedSizesLeaveTheGridEmpty) {
  constexpr auto kNegative = Allocation::kNegativeSize;
  constexpr auto kOver = Allocation::kOverLimit;
  struct Case {
    std::int32_t nx, ny;
    Allocation::Status why;
  } cases[] = {{-1, 7, kNegative},
               {7, -1, kNegative},
               {INT32_MIN, 3, kNegative},
               {INT32_MAX, INT32_MAX, kOver},
               {INT32_MAX, 2, kOver},
               {(1 << 14) + 1, 1 << 14, kOver},  // just above 2^28 cells
               {1 << 28, 2, kOver}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.nx << " x " << c.ny);
    HeightGrid grid;
    const Allocation answer = grid.Allocate(c.nx, c.ny);
    EXPECT_EQ(answer.status, c.why);
    if (c.why == kOver) {
      // Widened before multiplying, since the product of two 32-bit sizes can pass 32 bits but
      // always fits 64. INT32_MAX squared is just under 2^62 cells, and four times that does not
      // fit, so the size in bytes is held at INT64_MAX; INT32_MAX x 2 gives 17179869176 bytes.
      const std::int64_t cells = std::int64_t{c.nx} * c.ny;  // 4 bytes a cell
      EXPECT_EQ(answer.bytesNeeded, cells > INT64_MAX / 4 ? INT64_MAX : cells * 4);
      EXPECT_EQ(answer.bytesAvailable, HeightGrid::kMaxCells * 4);
    }
    EXPECT_EQ(grid.nx(), 0);
    EXPECT_EQ(grid.ny(), 0);
    EXPECT_FALSE(grid.hasStorage());
    EXPECT_EQ(grid.GetCell(0, 0), 0.0f);
  }
}

TEST(HeightGrid, TheLargestAllowedGridWorks) {
  HeightGrid grid;
  grid.Allocate(1 << 14, 1 << 14);  // exactly 2^28 cells
  ASSERT_EQ(grid.nx(), 1 << 14);
  // The far corner has the highest index, 2^28 - 1, so this write reaches the very end of the
  // storage.
  grid.SetCell((1 << 14) - 1, (1 << 14) - 1, 2.0f);
  EXPECT_EQ(grid.GetCell((1 << 14) - 1, (1 << 14) - 1), 2.0f);
  grid.Release();
}

// Sets KORVANE_MAX_CELLS for one scope (unset with nullptr) and puts back what was there.
class MaxCellsVariable {
 public:
  explicit MaxCellsVariable(const char* value) {
    // The old value is copied into a string because the pointer from getenv may stop being valid
    // once the variable is changed.
    if (const char* old = std::getenv(kName)) saved_ = old;
    Set(value);
  }
  // An empty optional means the variable was not set before, and it is then unset again and not
  // left as an empty value.
  ~MaxCellsVariable() { Set(saved_ ? saved_->c_str() : nullptr); }

 private:
  static constexpr const char* kName = "KORVANE_MAX_CELLS";
  static void Set(const char* value) {
    if (value) {
      ::setenv(kName, value, 1);
    } else {
      ::unsetenv(kName);
    }
  }
  std::optional<std::string> saved_;
};

// Blanks around the number are accepted, zero is a real limit, and a number too large for 64 bits
// becomes INT64_MAX. A negative number or text that is not wholly a number falls back to
// kMaxCells.
TEST(HeightGrid, TheLimitIsTheEnvironmentVariableWhenItHoldsAWholeNumber) {
  struct Case {
    const char* value;  // nullptr: not set
    std::int64_t limit;
  } cases[] = {{nullptr, HeightGrid::kMaxCells},
               {"1000", 1000},
               {" 12 ", 12},
               {"0", 0},
               {"1099511627776", 1LL << 40},
               {"", HeightGrid::kMaxCells},
               {"-5", HeightGrid::kMaxCells},
               {"1e6", HeightGrid::kMaxCells},
               {"lots", HeightGrid::kMaxCells},
               {"99999999999999999999999", INT64_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // Lives for one pass of the loop, so the former value is back before the next case sets its
    // own.
    MaxCellsVariable variable(c.value);
    EXPECT_EQ(HeightGrid::MaxCells(), c.limit);
  }

  // The limit is inclusive: 40 * 25 = 1000 cells are granted and 1001 are refused.
  MaxCellsVariable variable("1000");
  HeightGrid grid;
  grid.Allocate(40, 25);  // exactly the limit
  EXPECT_EQ(grid.nx(), 40);
  EXPECT_TRUE(grid.hasStorage());
  grid.Release();
  grid.Allocate(1001, 1);
  EXPECT_EQ(grid.nx(), 0);
  EXPECT_FALSE(grid.hasStorage());
}

TEST(HeightGrid, AGridBeyondTheAvailableMemoryIsRefusedWhateverTheLimit) {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  long long availableKib = -1;
  // sscanf leaves the count at -1 on lines that do not match, so reading goes on until the entry
  // is found or the file ends. A file that cannot be opened ends the loop at once and the test is
  // skipped.
  while (availableKib < 0 && std::getline(meminfo, line))
    std::sscanf(line.c_str(), "MemAvailable: %lld kB", &availableKib);
  if (availableKib < 0) GTEST_SKIP() << "no MemAvailable";
  // Raises the cell limit to 2^40, so that the memory check and not the limit decides the answer.
  MaxCellsVariable variable("1099511627776");
  // Half a GiB more than is available now, which lazily filled storage would still promise.
  const long long cells = (availableKib * 1024 + (512LL << 20)) / 4;
  const auto ny = static_cast<std::int32_t>(1 << 20);
  // Adding one column makes up for the division rounding down. With 8 GiB available, 8.5 GiB is
  // 2281701376 cells, or 2176 columns of 2^20, and nx becomes 2177.
  const auto nx = static_cast<std::int32_t>(cells / ny + 1);
  HeightGrid grid;
  const Allocation answer = grid.Allocate(nx, ny);
  EXPECT_EQ(answer.status, Allocation::kOverMemory);
  EXPECT_EQ(answer.bytesNeeded, std::int64_t{nx} * ny * 4);
  EXPECT_GT(answer.bytesNeeded, answer.bytesAvailable);
  EXPECT_EQ(grid.nx(), 0);
  EXPECT_FALSE(grid.hasStorage());
}

// The range is the cell-by-cell answer: from cell (0, 0) on, a height not below the greatest so
// far takes its place (so the last of equal heights wins, which tells 0 from -0), and heights
// that are no number are passed over unless cell (0, 0) is one.
TEST(HeightGrid, RangeAgreesWithTheCellByCellRuleOnOddHeights) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float pool[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, nan, inf, -inf, 1e-30f, -7.0f};
  std::mt19937 rng(11);
  // Compares representations, because == calls 0 and -0 equal and never finds a NaN equal to
  // itself.
  auto bits = [](float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
  };
  for (int round = 0; round < 3000; ++round) {
    const int nx = 1 + static_cast<int>(rng() % 7), ny = 1 + static_cast<int>(rng() % 9);
    HeightGrid grid;
    grid.Allocate(nx, ny);
    std::vector<float> order;  // storage order: x outer, y inner
    for (int x = 0; x < nx; ++x) {
      for (int y = 0; y < ny; ++y) {
        const float h = pool[rng() % std::size(pool)];
        grid.SetCell(x, y, h);
        order.push_back(h);
      }
    }
    float lo = order[0], hi = order[0];
    for (float h : order) {
      // Comparisons with NaN are false, so a later NaN changes nothing and a first one stays to
      // the end. For 1, -0, NaN, 0 the greatest is 1 and the least ends as 0, since the last zero
      // replaces -0.
      if (h >= hi) hi = h;
      if (h <= lo) lo = h;
    }
    grid.UpdateRange();
    ASSERT_EQ(bits(grid.maxHeight()), bits(hi)) << "round " << round;
    ASSERT_EQ(bits(grid.minHeight()), bits(lo)) << "round " << round;
  }
}

TEST(HeightGrid, RangeInPiecesWithPumpsBetweenIsTheCellByCellRange) {
  // Over four million cells: more than one piece. Zeros of both signs, infinities and NaN in
  // the middle, so that the pieces' joins matter.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float pool[] = {0.0f, -0.0f, 1.0f, -1.0f, nan, inf, -inf};
  std::mt19937 rng(5);
  auto bits = [](float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
  };
  HeightGrid grid;
  // 4410000 cells, a little over four times the 1 << 20 handed to UpdateRange below.
  grid.Allocate(2100, 2100);
  float lo = 0.5f, hi = 0.5f;
  for (int x = 0; x < 2100; ++x) {
    for (int y = 0; y < 2100; ++y) {
      // The first cell is an ordinary number; a NaN there would settle both ends and hide the rest
      // of the grid.
      const float h = x + y == 0 ? 0.5f : pool[rng() % std::size(pool)];
      grid.SetCell(x, y, h);
      if (h >= hi) hi = h;
      if (h <= lo) lo = h;
    }
  }
  int pumps = 0;
  EXPECT_TRUE(grid.UpdateRange(
      [&] {
        ++pumps;
        return true;
      },
      std::size_t{1} << 20));
  EXPECT_GT(pumps, 0);
  EXPECT_EQ(bits(grid.maxHeight()), bits(hi));
  EXPECT_EQ(bits(grid.minHeight()), bits(lo));
}

TEST(HeightGrid, WhereNaNMeansNoDataTheRangeIsThatOfTheOtherCells) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<float> cells;  // one column
    float min, max;
  } cases[] = {
      {"no data first", {nan, 3, -2, nan}, -2, 3},
      {"no cell with data", {nan, nan}, 0, 0},
      {"no NaN at all", {4, 1}, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeightGrid grid;
    grid.Allocate(1, static_cast<int>(c.cells.size()));
    for (int y = 0; y < grid.ny(); ++y) grid.SetCell(0, y, c.cells[y]);
    // The flag takes effect when the range is computed, not when cells are written: the same cells
    // are ranged again below with it off.
    grid.SetNoDataIsNaN(true);
    grid.UpdateRange();
    EXPECT_EQ(grid.minHeight(), c.min);
    EXPECT_EQ(grid.maxHeight(), c.max);
    // Without the flag a first NaN stays the answer, as for an MS2 "nan".
    grid.SetNoDataIsNaN(false);
    grid.UpdateRange();
    // Only whether the least height is a number is compared: NaN, 3, -2, NaN gives NaN, while 4, 1
    // does not.
    EXPECT_EQ(std::isnan(grid.minHeight()), std::isnan(c.cells[0]));
    grid.Release();
    EXPECT_FALSE(grid.noDataIsNaN());
  }
}

TEST(HeightGrid, ReleaseTwiceIsHarmless) {
  HeightGrid grid;
  grid.Allocate(2, 2);
  grid.SetCell(0, 0, 5.0f);
  grid.UpdateRange();
  grid.Release();
  grid.Release();
  EXPECT_EQ(grid.nx(), 0);
  // Release also clears the range: the 5 found above is gone without another UpdateRange.
  EXPECT_EQ(grid.maxHeight(), 0.0f);
  EXPECT_FALSE(grid.hasStorage());
}

}  // namespace
}  // namespace korvane::data
