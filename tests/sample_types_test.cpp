// Grids held in 8 or 16 bits: every cell, the range and every picture are those of the same
// heights held as floats, value for value and pixel for pixel; and korvane-render's --info,
// --csv and picture of an 8-bit BMP are those of an MS2 of the same heights.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "data/height_grid.h"
#include "tests/grid_pictures.h"
#include "tests/test_files.h"

extern char** environ;

namespace korvane::data {
namespace {

// The same bits, NaN included.
bool SameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

struct Case {
  const char* name;
  SampleType type;
  std::function<std::int32_t(int x, int y)> sample;  // the whole number each cell holds
  std::int32_t noDataCell = kNoNoDataCell;           // read as NaN, a cell without data
};

template <typename T>
void Store(HeightGrid& grid, const Case& c) {
  for (int x = 0; x < grid.nx(); ++x) {
    T* column = grid.MutableColumn<T>(x);
    ASSERT_NE(column, nullptr);
    for (int y = 0; y < grid.ny(); ++y) column[y] = static_cast<T>(c.sample(x, y));
  }
}

// Hills with ridges of single cells, a wide spread between neighbours here and there.
double Terrain(int x, int y) {
  return 0.5 + 0.35 * std::sin(0.13 * x) * std::cos(0.07 * y) + 0.15 * std::sin(0.9 * x + 1.7 * y);
}

TEST(SampleTypes, NarrowCellsReadDrawAndRangeAsTheSameHeightsHeldAsFloats) {
  const Case cases[] = {
      {"uint8", SampleType::kUint8,
       [](int x, int y) { return static_cast<std::int32_t>(255 * Terrain(x, y)); }},
      {"int16 with negatives and both ends", SampleType::kInt16,
       [](int x, int y) {
         if (x == 3 && y == 5) return -32768;
         if (x == 7 && y == 250) return 32767;
         return static_cast<std::int32_t>(6000 * Terrain(x, y)) - 4000;
       }},
      {"uint16 above 32767", SampleType::kUint16,
       [](int x, int y) {
         if (x == 11 && y == 77) return 65535;
         return 30000 + static_cast<std::int32_t>(20000 * Terrain(x, y));
       }},
      // A raster's int16 band whose no-data value is -32768, the first cell among its holes.
      {"int16 with no-data cells", SampleType::kInt16,
       [](int x, int y) {
         return (x * 3 + y * 5) % 11 == 0 ? -32768
                                          : static_cast<std::int32_t>(500 * Terrain(x, y)) - 100;
       },
       -32768},
  };
  // More cells a column than a run of the lanes, and a run's tail.
  const int nx = 41, ny = 301;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeightGrid narrow;
    ASSERT_TRUE(narrow.Allocate(nx, ny, c.type).ok());
    EXPECT_EQ(narrow.sampleType(), c.type);
    EXPECT_EQ(narrow.StorageBytes(), std::size_t{nx} * ny * SampleBytes(c.type));
    switch (c.type) {
      case SampleType::kUint8:
        Store<std::uint8_t>(narrow, c);
        break;
      case SampleType::kInt16:
        Store<std::int16_t>(narrow, c);
        break;
      case SampleType::kUint16:
        Store<std::uint16_t>(narrow, c);
        break;
      case SampleType::kFloat32:
        FAIL();
    }
    const bool holes = c.noDataCell != kNoNoDataCell;
    narrow.SetNoDataCell(c.noDataCell);
    narrow.SetNoDataIsNaN(holes);
    narrow.UpdateRange();

    // The heights as floats, straight from the whole numbers.
    HeightGrid floats;
    ASSERT_TRUE(floats.Allocate(nx, ny).ok());
    for (int x = 0; x < nx; ++x) {
      for (int y = 0; y < ny; ++y) {
        const std::int32_t s = c.sample(x, y);
        floats.SetCell(x, y, s == c.noDataCell ? std::numeric_limits<float>::quiet_NaN()
                                               : static_cast<float>(s));
      }
    }
    floats.SetNoDataIsNaN(holes);
    floats.UpdateRange();

    int wrong = 0;
    for (int x = 0; x < nx; ++x)
      for (int y = 0; y < ny; ++y) wrong += !SameBits(narrow.GetCell(x, y), floats.GetCell(x, y));
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(SameBits(narrow.minHeight(), floats.minHeight()));
    EXPECT_TRUE(SameBits(narrow.maxHeight(), floats.maxHeight()));
    EXPECT_LT(narrow.minHeight(), narrow.maxHeight());

    // The range in pieces, with a pump between, is the same too.
    HeightGrid& pieces = narrow;
    int pumps = 0;
    ASSERT_TRUE(pieces.UpdateRange([&] { return ++pumps > 0; }, 97));
    EXPECT_GT(pumps, 0);
    EXPECT_TRUE(SameBits(pieces.minHeight(), floats.minHeight()));
    EXPECT_TRUE(SameBits(pieces.maxHeight(), floats.maxHeight()));

    const auto want = test::Pictures(floats);
    const auto got = test::Pictures(narrow);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      const auto& p = want[i];
      ASSERT_NE(std::count(p.begin(), p.end(), p.front()), static_cast<std::ptrdiff_t>(p.size()))
          << "picture " << i << " shows nothing";
      EXPECT_TRUE(got[i] == p) << "picture " << i;
    }
  }
}

TEST(SampleTypes, ANarrowGridTakesItsCellsBytesAndCountsThemAgainstMemory) {
  struct Row {
    SampleType type;
    std::int64_t bytes;
  } rows[] = {{SampleType::kUint8, 1}, {SampleType::kInt16, 2}, {SampleType::kUint16, 2},
              {SampleType::kFloat32, 4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(SampleName(r.type));
    HeightGrid grid;
    const Allocation a = grid.Allocate(1500, 4000, r.type);  // 5.7 to 23 MiB
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.bytesNeeded, 1500 * 4000 * r.bytes);
    EXPECT_EQ(grid.StorageBytes(), static_cast<std::size_t>(a.bytesNeeded));
    // Large storage starts on a huge page.
    const auto at = reinterpret_cast<std::uintptr_t>(grid.Column(0).address());
    if (grid.StorageBytes() >= (std::size_t{8} << 20)) {
      EXPECT_EQ(at % (std::uintptr_t{2} << 20), 0u);
    }
    // Written and read back at both ends: the storage is as long as the cells.
    grid.SetCell(0, 0, 17.0f);
    grid.SetCell(1499, 3999, 200.0f);
    EXPECT_EQ(grid.GetCell(0, 0), 17.0f);
    EXPECT_EQ(grid.GetCell(1499, 3999), 200.0f);
    grid.Release();
    EXPECT_EQ(grid.sampleType(), SampleType::kFloat32);
    // The limit is in cells whatever the type; the bytes over it are those of the type.
    ::setenv("KORVANE_MAX_CELLS", "1000", 1);
    const Allocation over = grid.Allocate(100, 11, r.type);
    ::unsetenv("KORVANE_MAX_CELLS");
    EXPECT_EQ(over.status, Allocation::kOverLimit);
    EXPECT_EQ(over.bytesNeeded, 1100 * r.bytes);
    EXPECT_EQ(over.bytesAvailable, 1000 * r.bytes);
  }
  // Half the memory available in cells: a byte a cell fits, floats would not.
  ::setenv("KORVANE_MAX_CELLS", "1000000000000000", 1);
  const auto side = static_cast<std::int64_t>(std::sqrt(static_cast<double>(AvailableBytes()) / 2.0));
  EXPECT_TRUE(HeightGrid::Fits(side, side, SampleType::kUint8));
  EXPECT_FALSE(HeightGrid::Fits(side, side, SampleType::kFloat32));
  ::unsetenv("KORVANE_MAX_CELLS");
}

// ---- korvane-render: an 8-bit BMP against an MS2 of the same heights ---------------------------

// An uncompressed 8-bit BMP with a gray colour table, bottom row first; level(x, y), y = 0 the
// bottom row.
std::string GrayBmp(int nx, int ny, const std::function<int(int, int)>& level) {
  const int stride = (nx + 3) / 4 * 4;
  const std::uint32_t offset = 14 + 40 + 1024;
  const std::uint32_t size = offset + static_cast<std::uint32_t>(stride * ny);
  std::string b(size, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, offset);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(nx));
  put32(22, static_cast<std::uint32_t>(ny));
  b[26] = 1;
  b[28] = 8;
  put32(46, 256);
  for (int i = 0; i < 256; ++i) put32(54 + 4 * i, static_cast<std::uint32_t>(i * 0x010101));
  for (int y = 0; y < ny; ++y)
    for (int x = 0; x < nx; ++x) b[offset + y * stride + x] = static_cast<char>(level(x, y));
  return b;
}

// The same heights as an MS2 mesh, a run a cell.
std::string Ms2Of(int nx, int ny, const std::function<int(int, int)>& level) {
  std::string text = "1\n0.0,0.0\n" + std::to_string(nx) + "," + std::to_string(ny) + "\n";
  for (int y = 0; y < ny; ++y)
    for (int x = 0; x < nx; ++x) text += "1," + std::to_string(level(x, y)) + "\n";
  return text;
}

// korvane-render's exit status and standard output with these arguments.
std::pair<int, std::string> RunTool(const test::TempDir& dir, const std::vector<std::string>& args) {
  const std::string outFile = dir.File("stdout.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> argv{const_cast<char*>(KORVANE_RENDER_BIN)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = -1;
  if (::posix_spawn(&pid, KORVANE_RENDER_BIN, &actions, nullptr, argv.data(), environ) == 0) {
    ::waitpid(pid, &status, 0);
    status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }
  posix_spawn_file_actions_destroy(&actions);
  return {status, test::ReadAll(outFile)};
}

TEST(SampleTypes, KorvaneRenderGivesAByteGridTheInfoCsvAndPictureOfItsHeightsAsFloats) {
  const test::TempDir dir;
  const int nx = 83, ny = 61;
  const auto level = [](int x, int y) { return static_cast<int>(255 * Terrain(x, y)); };
  const std::string bmp = dir.Write("hills.bmp", GrayBmp(nx, ny, level));
  const std::string ms2 = dir.Write("hills.ms2", Ms2Of(nx, ny, level));

  const auto bmpInfo = RunTool(dir, {"--info", bmp});
  const auto ms2Info = RunTool(dir, {"--info", ms2});
  ASSERT_EQ(bmpInfo.first, 0);
  ASSERT_EQ(ms2Info.first, 0);
  EXPECT_EQ(bmpInfo.second.substr(bmpInfo.second.find("nx=")),
            ms2Info.second.substr(ms2Info.second.find("nx=")));

  ASSERT_EQ(RunTool(dir, {"--csv", dir.File("bmp.csv"), bmp}).first, 0);
  ASSERT_EQ(RunTool(dir, {"--csv", dir.File("ms2.csv"), ms2}).first, 0);
  const std::string csv = test::ReadAll(dir.File("bmp.csv"));
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), ny);
  EXPECT_EQ(csv, test::ReadAll(dir.File("ms2.csv")));

  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--gradient", "--hidden-lines", "--zoom", "fit"},
        {"--no-water", "--colormap", "viridis", "--hillshade", "--azimuth", "200"}}) {
    std::vector<std::string> bmpArgs = options, ms2Args = options;
    bmpArgs.insert(bmpArgs.end(), {"-o", dir.File("bmp.ppm"), bmp});
    ms2Args.insert(ms2Args.end(), {"-o", dir.File("ms2.ppm"), ms2});
    ASSERT_EQ(RunTool(dir, bmpArgs).first, 0);
    ASSERT_EQ(RunTool(dir, ms2Args).first, 0);
    const std::string picture = test::ReadAll(dir.File("bmp.ppm"));
    EXPECT_GT(picture.size(), 630u * 442u * 3u);
    EXPECT_TRUE(picture == test::ReadAll(dir.File("ms2.ppm"))) << options.size();
  }
}

}  // namespace
}  // namespace korvane::data
