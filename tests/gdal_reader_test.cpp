// The raster reader: files of each form written here with GDAL's own API and read back against
// what GDAL itself reads, value for value; the no-data and orientation rules; reduced
// resolution; hostile files; no network and no code from a file.
#include <arpa/inet.h>
#include <gdal.h>
#include <gdal_frmts.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/gdal_reader.h"
#include "data/height_grid.h"
#include "platform/work_pool.h"
#include "tests/grid_pictures.h"
#include "test_files.h"

namespace {

using korvane::data::HeightGrid;
using korvane::data::ReadGdalFile;
using korvane::data::ReadHost;
using korvane::data::ReadOutcome;
using korvane::data::ReadStatus;
using korvane::test::TempDir;

struct CountingHost : ReadHost {
  std::int64_t sizeX = -1, sizeY = -1;
  int pumps = 0;
  void SizeKnown(std::int64_t nx, std::int64_t ny) override {
    sizeX = nx;
    sizeY = ny;
  }
  bool Pump() override {
    ++pumps;
    return true;
  }
};

// How a fixture is written: size, cell type, values, no-data, georeferencing, scale and offset,
// and the driver and its creation options.
struct Fixture {
  const char* name;
  const char* driver;
  std::vector<const char*> options;
  int width, height;
  GDALDataType type;
  std::function<double(int, int)> value;  // column, row from the top
  bool hasNoData = false;
  double noData = 0.0;
  int geo = 0;  // 0: none; -1: north-up; +1: south-up
  double scale = 1.0, offset = 0.0;
};

// GDAL as the reader sets it up (its drivers registered, the network ones gone): the fixtures
// below are written and read back through it.
// The reader does not register the in-memory driver; the fixtures are written through it, in this
// process only.
void StartGdalAsTheReaderDoes() {
  static const bool started = [] {
    if (korvane::data::GdalRasterFormats().empty()) return false;
    GDALRegister_MEM();
    return true;
  }();
  ASSERT_TRUE(started);
}

// Writes the fixture through an in-memory raster and the driver's CreateCopy; the file's name.
std::string Write(const TempDir& dir, const Fixture& f) {
  StartGdalAsTheReaderDoes();
  GDALDriverH mem = GDALGetDriverByName("MEM");
  GDALDatasetH src = GDALCreate(mem, "", f.width, f.height, 1, f.type, nullptr);
  GDALRasterBandH band = GDALGetRasterBand(src, 1);
  std::vector<double> row(static_cast<std::size_t>(f.width));
  for (int r = 0; r < f.height; ++r) {
    for (int c = 0; c < f.width; ++c) row[static_cast<std::size_t>(c)] = f.value(c, r);
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, r, f.width, 1, row.data(), f.width, 1, GDT_Float64,
                           0, 0),
              CE_None);
  }
  if (f.hasNoData) GDALSetRasterNoDataValue(band, f.noData);
  if (f.scale != 1.0) GDALSetRasterScale(band, f.scale);
  if (f.offset != 0.0) GDALSetRasterOffset(band, f.offset);
  if (f.geo != 0) {
    const double step = 1.0 / 1200.0;
    double gt[6] = {6.0 - step / 2, step, 0, 0, 0, 0};
    gt[3] = f.geo < 0 ? 46.0 + step / 2 : 45.0 - step / 2;
    gt[5] = f.geo < 0 ? -step : step;
    GDALSetGeoTransform(src, gt);
  }
  std::vector<const char*> options = f.options;
  options.push_back(nullptr);
  const std::string file = dir.File(f.name);
  GDALDatasetH out = GDALCreateCopy(GDALGetDriverByName(f.driver), file.c_str(), src, FALSE,
                                    const_cast<char**>(options.data()), nullptr, nullptr);
  EXPECT_NE(out, nullptr) << f.name << ": " << CPLGetLastErrorMsg();
  if (out != nullptr) GDALClose(out);
  GDALClose(src);
  return file;
}

// Band 1 (or band) as GDAL itself reads it, rows from the top, as doubles.
std::vector<double> GdalValues(const std::string& file, int& width, int& height, int bufW = 0,
                               int bufH = 0, int band = 1) {
  StartGdalAsTheReaderDoes();
  // The full raster, decimated by GDAL's nearest resampling: never one of its overviews.
  const char* const fullRaster[] = {"OVERVIEW_LEVEL=NONE", nullptr};
  GDALDatasetH ds =
      GDALOpenEx(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, fullRaster, nullptr);
  EXPECT_NE(ds, nullptr) << file;
  if (ds == nullptr) return {};
  width = GDALGetRasterXSize(ds);
  height = GDALGetRasterYSize(ds);
  int winW = width, winH = height;
  if (bufW != 0) {
    winW = bufW * (width / bufW);
    winH = bufH * (height / bufH);
  } else {
    bufW = width;
    bufH = height;
  }
  std::vector<double> values(static_cast<std::size_t>(bufW) * static_cast<std::size_t>(bufH));
  EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, band), GF_Read, 0, 0, winW, winH, values.data(), bufW,
                         bufH, GDT_Float64, 0, 0),
            CE_None);
  GDALClose(ds);
  width = bufW;
  height = bufH;
  return values;
}

// Every cell of the grid against GDAL's values: grid line y is row height-1-y (a north-up or
// plain picture) or row y (south-up); no-data cells NaN; scale and offset applied. Also the
// range of the cells with data.
void ExpectGridIs(const HeightGrid& grid, const std::vector<double>& values, int width, int height,
                  bool southUp, bool hasNoData, double noData, double scale, double offset,
                  const std::string& what) {
  ASSERT_EQ(grid.nx(), width) << what;
  ASSERT_EQ(grid.ny(), height) << what;
  bool any = false;
  float lo = 0, hi = 0;
  int mismatches = 0;
  for (int y = 0; y < height; ++y) {
    const int row = southUp ? y : height - 1 - y;
    for (int x = 0; x < width; ++x) {
      const double v = values[static_cast<std::size_t>(row) * width + x];
      const float got = grid.GetCell(x, y);
      if (hasNoData && (v == noData || std::isnan(v))) {
        if (!std::isnan(got) && mismatches++ < 3)
          ADD_FAILURE() << what << ": cell " << x << "," << y << " has no data, read " << got;
        continue;
      }
      const float want = static_cast<float>(v * scale + offset);
      if (got != want && mismatches++ < 3)
        ADD_FAILURE() << what << ": cell " << x << "," << y << " is " << want << ", read " << got;
      if (!any || want > hi) hi = want;
      if (!any || want < lo) lo = want;
      any = true;
    }
  }
  EXPECT_EQ(mismatches, 0) << what;
  EXPECT_EQ(grid.minHeight(), lo) << what;
  EXPECT_EQ(grid.maxHeight(), hi) << what;
}

double Wavy(int c, int r) {
  return ((c * 7 + r * 13) % 500) - 100;
}
// About one cell in eleven is the no-data value v.
std::function<double(int, int)> WithHoles(double v, std::function<double(int, int)> f) {
  return [v, f](int c, int r) { return (c * 3 + r * 5) % 11 == 0 ? v : f(c, r); };
}

// The sample type each fixture's grid holds: the band's own where it is 8 or 16 bits without
// scale and offset, else float.
const std::map<std::string, const char*> kSampleOf = {
    {"int16_lzw_tiled.tif", "int16"}, {"float32_deflate.tif", "float32"},
    {"float32_nan.tif", "float32"},   {"south_up.tif", "int16"},
    {"no_georeferencing.tif", "uint8"}, {"scale_offset.tif", "float32"},
    {"grid.asc", "float32"},          {"heights16.png", "uint16"},
    {"heights16.pgm", "uint16"},      {"N45E006.hgt", "int16"},
};

TEST(GdalReader, FormsReadAsGdalReadsThemWithTheNoDataAndOrientationRules) {
  const TempDir dir;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto fractional = [](int c, int r) { return Wavy(c, r) + 0.25 * ((c + r) % 4); };
  const std::vector<Fixture> fixtures = {
      {"int16_lzw_tiled.tif", "GTiff",
       {"COMPRESS=LZW", "TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16", "PREDICTOR=2"}, 37, 23,
       GDT_Int16, WithHoles(-32768, Wavy), true, -32768, -1},
      {"float32_deflate.tif", "GTiff", {"COMPRESS=DEFLATE", "PREDICTOR=3"}, 29, 31, GDT_Float32,
       WithHoles(-9999, fractional), true, -9999, -1},
      // NaN cells of a band with a no-data value have no data too.
      {"float32_nan.tif", "GTiff", {}, 9, 7, GDT_Float32, WithHoles(nan, fractional), true, -1e30,
       -1},
      {"south_up.tif", "GTiff", {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"}, 20, 18, GDT_Int16,
       Wavy, false, 0, +1},
      {"no_georeferencing.tif", "GTiff", {}, 13, 11, GDT_Byte,
       [](int c, int r) { return (c * 19 + r * 3) % 256; }, false, 0, 0},
      {"scale_offset.tif", "GTiff", {}, 15, 12, GDT_Int16, WithHoles(-1, Wavy), true, -1, -1,
       0.5, 100.0},
      {"grid.asc", "AAIGrid", {}, 17, 9, GDT_Int16, WithHoles(-9999, Wavy), true, -9999, -1},
      {"heights16.png", "PNG", {}, 21, 14, GDT_UInt16,
       [](int c, int r) { return (c * 3001 + r * 977) % 65536; }, false, 0, 0},
      {"heights16.pgm", "PNM", {}, 19, 16, GDT_UInt16,
       [](int c, int r) { return (c * 2003 + r * 311) % 65536; }, false, 0, 0},
      {"N45E006.hgt", "SRTMHGT", {}, 1201, 1201, GDT_Int16, WithHoles(-32768, Wavy), true,
       -32768, -1},
  };
  for (const Fixture& f : fixtures) {
    const std::string file = Write(dir, f);
    int w = 0, h = 0;
    const std::vector<double> values = GdalValues(file, w, h);
    ASSERT_EQ(w, f.width) << f.name;
    HeightGrid grid;
    CountingHost host;
    const ReadOutcome outcome = ReadGdalFile(file, grid, host);
    ASSERT_TRUE(outcome.ok()) << f.name << ": " << outcome.detail;
    EXPECT_EQ(outcome.step, 1) << f.name;
    EXPECT_EQ(host.sizeX, f.width) << f.name;
    EXPECT_EQ(host.sizeY, f.height) << f.name;
    EXPECT_EQ(grid.noDataIsNaN(), f.hasNoData) << f.name;
    EXPECT_STREQ(SampleName(grid.sampleType()), kSampleOf.at(f.name)) << f.name;
    ExpectGridIs(grid, values, w, h, f.geo > 0, f.hasNoData, f.noData, f.scale, f.offset, f.name);
  }
}

// Narrow bands, no-data cells among them, read as the same values written as float32 are read:
// every cell, the range and every picture.
TEST(GdalReader, IntegerBandsGiveTheCellsRangeAndPicturesOfTheSameValuesAsFloats) {
  const TempDir dir;
  const auto ridges = [](int c, int r) {
    return std::floor(300 * std::sin(0.11 * c) * std::cos(0.05 * r) + 40 * std::sin(0.9 * c + r));
  };
  const struct Case {
    Fixture narrow;
    const char* sample;
  } cases[] = {
      {{"holes_int16.tif", "GTiff", {"TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"}, 37, 290,
        GDT_Int16, WithHoles(-32768, ridges), true, -32768, -1},
       "int16"},
      {{"negative_int16.tif", "GTiff", {}, 29, 270, GDT_Int16,
        [&](int c, int r) { return c == 3 && r == 9 ? -32768.0 : ridges(c, r) - 2000; }, false, 0,
        +1},
       "int16"},
      {{"high_uint16.tif", "GTiff", {}, 31, 260, GDT_UInt16,
        [&](int c, int r) { return c == 5 && r == 7 ? 65535.0 : ridges(c, r) + 40000; }, false, 0,
        -1},
       "uint16"},
      {{"holes_byte.tif", "GTiff", {}, 33, 280, GDT_Byte,
        WithHoles(0, [&](int c, int r) { return std::clamp(std::floor(ridges(c, r) / 2) + 128, 1.0, 255.0); }),
        true, 0, -1},
       "uint8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.narrow.name);
    Fixture asFloats = c.narrow;
    const std::string floatName = std::string("float_") + c.narrow.name;
    asFloats.name = floatName.c_str();
    asFloats.type = GDT_Float32;
    HeightGrid narrow, floats;
    ReadHost host;
    ASSERT_TRUE(ReadGdalFile(Write(dir, c.narrow), narrow, host).ok());
    ASSERT_TRUE(ReadGdalFile(Write(dir, asFloats), floats, host).ok());
    EXPECT_STREQ(SampleName(narrow.sampleType()), c.sample);
    EXPECT_EQ(floats.sampleType(), korvane::data::SampleType::kFloat32);
    ASSERT_EQ(narrow.nx(), floats.nx());
    ASSERT_EQ(narrow.ny(), floats.ny());
    int wrong = 0, holes = 0;
    for (int x = 0; x < narrow.nx(); ++x) {
      for (int y = 0; y < narrow.ny(); ++y) {
        const float a = narrow.GetCell(x, y), b = floats.GetCell(x, y);
        wrong += std::memcmp(&a, &b, sizeof a) != 0;
        holes += std::isnan(a);
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(holes > 0, c.narrow.hasNoData);
    EXPECT_EQ(narrow.noDataIsNaN(), floats.noDataIsNaN());
    EXPECT_EQ(narrow.minHeight(), floats.minHeight());
    EXPECT_EQ(narrow.maxHeight(), floats.maxHeight());
    const auto want = korvane::test::Pictures(floats);
    const auto got = korvane::test::Pictures(narrow);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(got[i] == want[i]) << "picture " << i;
  }
}

TEST(GdalReader, ColourAndPaletteRastersGiveTheBmpReadersHeights) {
  const TempDir dir;
  StartGdalAsTheReaderDoes();
  GDALDriverH mem = GDALGetDriverByName("MEM");
  // Red, green, blue: the rounded luma; gray pixels their own level.
  GDALDatasetH rgb = GDALCreate(mem, "", 4, 1, 3, GDT_Byte, nullptr);
  const std::uint8_t pixels[3][4] = {{255, 0, 10, 77}, {0, 255, 20, 77}, {0, 0, 31, 77}};
  for (int b = 0; b < 3; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(rgb, b + 1);
    ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 4, 1, const_cast<std::uint8_t*>(pixels[b]), 4, 1,
                           GDT_Byte, 0, 0),
              CE_None);
    GDALSetRasterColorInterpretation(band, static_cast<GDALColorInterp>(GCI_RedBand + b));
  }
  const std::string rgbFile = dir.File("rgb.tif");
  const char* photometric[] = {"PHOTOMETRIC=RGB", nullptr};
  GDALClose(GDALCreateCopy(GDALGetDriverByName("GTiff"), rgbFile.c_str(), rgb, FALSE,
                           const_cast<char**>(photometric), nullptr, nullptr));
  GDALClose(rgb);

  // A palette: all gray gives its levels, else the index.
  auto paletted = [&](const char* name, bool gray) {
    GDALDatasetH ds = GDALCreate(mem, "", 3, 1, 1, GDT_Byte, nullptr);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    std::uint8_t index[3] = {0, 1, 2};
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, 0, 3, 1, index, 3, 1, GDT_Byte, 0, 0), CE_None);
    GDALColorTableH table = GDALCreateColorTable(GPI_RGB);
    for (short i = 0; i < 3; ++i) {
      const short level = static_cast<short>(200 - 50 * i);
      const GDALColorEntry e{level, level, static_cast<short>(gray ? level : 0), 255};
      GDALSetColorEntry(table, i, &e);
    }
    GDALSetRasterColorTable(band, table);
    GDALDestroyColorTable(table);
    const std::string file = dir.File(name);
    GDALClose(GDALCreateCopy(GDALGetDriverByName("GTiff"), file.c_str(), ds, FALSE, nullptr,
                             nullptr, nullptr));
    GDALClose(ds);
    return file;
  };

  struct Case {
    std::string file;
    std::vector<float> heights;
  };
  const Case cases[] = {
      // 0.299 * 255 = 76.2; 0.587 * 255 = 149.7; 2.99 + 11.74 + 3.534 = 18.26.
      {rgbFile, {76, 150, 18, 77}},
      {paletted("gray_palette.tif", true), {200, 150, 100}},
      {paletted("colour_palette.tif", false), {0, 1, 2}},
  };
  for (const Case& c : cases) {
    HeightGrid grid;
    ReadHost host;
    const ReadOutcome outcome = ReadGdalFile(c.file, grid, host);
    ASSERT_TRUE(outcome.ok()) << c.file << ": " << outcome.detail;
    ASSERT_EQ(grid.nx(), static_cast<int>(c.heights.size()));
    for (int x = 0; x < grid.nx(); ++x) EXPECT_EQ(grid.GetCell(x, 0), c.heights[x]) << c.file;
  }
}

TEST(GdalReader, ARasterWithoutAnyDataKeepsItsSizeAndRangeZero) {
  const TempDir dir;
  const Fixture f{"holes.tif", "GTiff", {}, 5, 4, GDT_Int16, [](int, int) { return -7; }, true,
                  -7, -1};
  HeightGrid grid;
  ReadHost host;
  ASSERT_TRUE(ReadGdalFile(Write(dir, f), grid, host).ok());
  EXPECT_EQ(grid.nx(), 5);
  EXPECT_EQ(grid.ny(), 4);
  EXPECT_EQ(grid.minHeight(), 0.0f);
  EXPECT_EQ(grid.maxHeight(), 0.0f);
  for (int x = 0; x < 5; ++x) EXPECT_TRUE(std::isnan(grid.GetCell(x, 2)));
}

// What runs at a pump (a timer tick's Display of another file) may release and refill the grid:
// the read then stops at once and leaves that grid alone, whichever pump it was.
TEST(GdalReader, AGridRefilledAtAPumpIsLeftAsThatWorkLeftIt) {
  const TempDir dir;
  const Fixture f{"big.tif", "GTiff", {}, 600, 600, GDT_Float32,
                  [](int c, int r) { return c + r; }};
  const std::string file = Write(dir, f);
  struct RefillingHost : ReadHost {
    HeightGrid* grid = nullptr;
    int at = 0;
    int pumps = 0;
    bool Pump() override {
      if (++pumps != at) return true;
      grid->Release();
      grid->Allocate(3, 3);
      grid->SetCell(1, 1, 9.0f);
      grid->UpdateRange();
      return false;
    }
  };
  int pumpsOfAWholeRead = 0;
  {
    HeightGrid grid;
    RefillingHost host;
    host.grid = &grid;
    ASSERT_TRUE(ReadGdalFile(file, grid, host).ok());
    pumpsOfAWholeRead = host.pumps;
  }
  ASSERT_GE(pumpsOfAWholeRead, 3);
  for (int at = 1; at <= pumpsOfAWholeRead; ++at) {
    HeightGrid grid;
    RefillingHost host;
    host.grid = &grid;
    host.at = at;
    ReadGdalFile(file, grid, host);
    EXPECT_EQ(host.pumps, at) << "the read went on after pump " << at;
    ASSERT_EQ(grid.nx(), 3) << "pump " << at;
    ASSERT_EQ(grid.ny(), 3) << "pump " << at;
    EXPECT_EQ(grid.GetCell(1, 1), 9.0f) << "pump " << at;
    EXPECT_EQ(grid.GetCell(0, 0), 0.0f) << "pump " << at;
    EXPECT_EQ(grid.maxHeight(), 9.0f) << "pump " << at;
  }
}

TEST(GdalReader, ARealGeoidGridFromProjDataReadsAsGdalReadsIt) {
  // 96 x 64 cells of the EGM96 geoid heights (15'), as the proj-data package ships them.
  const std::string file = std::string(KORVANE_TEST_DATA) + "/egm96_15_crop.gtx";
  int w = 0, h = 0;
  const std::vector<double> values = GdalValues(file, w, h);
  HeightGrid grid;
  ReadHost host;
  const ReadOutcome outcome = ReadGdalFile(file, grid, host);
  ASSERT_TRUE(outcome.ok()) << outcome.detail;
  ExpectGridIs(grid, values, w, h, false, true, -88.8888, 1.0, 0.0, "egm96");
  EXPECT_LT(grid.minHeight(), -40.0f);  // the geoid low south of India
}

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_) {
      ::setenv(name_, old_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(GdalReader, ATileOverTheLimitIsReadAtEveryKthCellWithTheSmallestK) {
  const TempDir dir;
  const Fixture f{"N45E006.hgt", "SRTMHGT", {}, 1201, 1201, GDT_Int16, WithHoles(-32768, Wavy),
                  true, -32768, -1};
  const std::string file = Write(dir, f);
  struct Case {
    const char* limit;
    int step, cells;
  };
  // 601^2 = 361201 cells is over 250000; 400^2 is within it. 1201^2 fits 1442401 exactly.
  for (const Case c : {Case{"250000", 3, 400}, Case{"1442401", 1, 1201}, Case{"1442400", 2, 600}}) {
    const ScopedEnv limit("KORVANE_MAX_CELLS", c.limit);
    int w = 0, h = 0;
    const std::vector<double> values =
        c.step == 1 ? GdalValues(file, w, h) : GdalValues(file, w, h, c.cells, c.cells);
    HeightGrid grid;
    CountingHost host;
    const ReadOutcome outcome = ReadGdalFile(file, grid, host);
    ASSERT_TRUE(outcome.ok()) << outcome.detail;
    EXPECT_EQ(outcome.step, c.step) << c.limit;
    EXPECT_EQ(outcome.declaredNx, 1201);
    EXPECT_EQ(outcome.declaredNy, 1201);
    EXPECT_EQ(outcome.nx, c.cells);
    EXPECT_EQ(host.sizeX, c.cells);
    EXPECT_GT(host.pumps, 1) << c.limit;
    ExpectGridIs(grid, values, w, h, false, true, -32768, 1.0, 0.0, c.limit);
  }
  // A tiled GeoTIFF with overviews made by cubic resampling (heights the file does not hold):
  // every 3rd cell of the full raster, as GDAL's nearest decimation reads it.
  {
    const Fixture cog{"cog.tif", "GTiff", {"TILED=YES", "BLOCKXSIZE=128", "BLOCKYSIZE=128"},
                      600, 600, GDT_Float32, [](int c, int r) { return (c * 7 + r * 13) % 97 * 10.0; }};
    const std::string file = Write(dir, cog);
    GDALDatasetH ds = GDALOpen(file.c_str(), GA_Update);
    ASSERT_NE(ds, nullptr);
    const int levels[] = {2, 4, 8};
    ASSERT_EQ(GDALBuildOverviews(ds, "CUBIC", 3, levels, 0, nullptr, nullptr, nullptr), CE_None);
    GDALClose(ds);
    const ScopedEnv limit("KORVANE_MAX_CELLS", "50000");
    int w = 0, h = 0;
    const std::vector<double> values = GdalValues(file, w, h, 200, 200);
    HeightGrid grid;
    CountingHost host;
    const ReadOutcome outcome = ReadGdalFile(file, grid, host);
    ASSERT_TRUE(outcome.ok()) << outcome.detail;
    EXPECT_EQ(outcome.step, 3);
    EXPECT_FALSE(outcome.fromOverview);
    ExpectGridIs(grid, values, w, h, false, false, 0, 1.0, 0.0, "cubic overviews");
    EXPECT_EQ(grid.maxHeight(), 960.0f);  // a height the file holds

    // The same with overviews that say they were made by nearest resampling: read from one,
    // every height still one the file holds (a multiple of 10).
    ds = GDALOpen(file.c_str(), GA_Update);
    ASSERT_NE(ds, nullptr);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    ASSERT_EQ(GDALBuildOverviews(ds, "NEAREST", 3, levels, 0, nullptr, nullptr, nullptr), CE_None);
    for (int i = 0; i < GDALGetOverviewCount(band); ++i) {
      GDALSetMetadataItem(GDALGetOverview(band, i), "RESAMPLING", "NEAREST", nullptr);
    }
    GDALClose(ds);
    const ReadOutcome nearest = ReadGdalFile(file, grid, host);
    ASSERT_TRUE(nearest.ok()) << nearest.detail;
    EXPECT_TRUE(nearest.fromOverview);
    EXPECT_EQ(grid.nx(), 200);
    int others = 0;
    for (int x = 0; x < grid.nx(); ++x)
      for (int y = 0; y < grid.ny(); ++y) others += std::fmod(grid.GetCell(x, y), 10.0f) != 0.0f;
    EXPECT_EQ(others, 0);
  }

  // Nothing fits at all: over the limit, the grid empty.
  const ScopedEnv none("KORVANE_MAX_CELLS", "0");
  HeightGrid grid;
  ReadHost host;
  EXPECT_EQ(ReadGdalFile(file, grid, host).status, ReadStatus::kOverLimit);
  EXPECT_FALSE(grid.hasStorage());
}

TEST(GdalReader, HostileFilesAreRefusedWithAReason) {
  const TempDir dir;
  const Fixture f{"whole.tif", "GTiff", {"COMPRESS=DEFLATE", "TILED=YES"}, 300, 300, GDT_Int16,
                  Wavy, false, 0, -1};
  const std::string whole = korvane::test::ReadAll(Write(dir, f));
  struct Case {
    const char* name;
    std::string bytes;
    bool gridKept;  // refused before any cell: the grid as it was
  };
  const Case cases[] = {
      {"empty.tif", "", true},
      {"text.tif", "just some words, no raster\n", true},
      {"cut_header.tif", whole.substr(0, 12), true},
      // A tile cut short: the grid and the picture as they were, never a part of the file.
      {"cut_cells.tif", whole.substr(0, whole.size() / 2), true},
      // Text smaller than a byte a cell: refused before any grid is allocated.
      {"huge.asc",
       "ncols 2000000000\nnrows 2000000000\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n",
       true},
      {"huge_columns.asc", "ncols 2000000000\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1\n",
       true},
      {"short.asc", "ncols 100000\nnrows 100000\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n",
       true},
      // 938 bytes that claim 14337 bands interleaved by pixel in tiles of 256 x 256: GDAL would
      // decode every band of a tile for the one read, 1.9 GB (found by the raster fuzz target).
      {"many_bands_by_pixel.tif",
       korvane::test::ReadAll(std::string(KORVANE_TEST_DATA) + "/many_bands_by_pixel.tif"), true},
  };
  for (const Case& c : cases) {
    HeightGrid grid;
    grid.Allocate(2, 3);
    grid.SetCell(1, 2, 42.0f);
    grid.UpdateRange();
    CountingHost host;
    const std::string file = dir.Write(c.name, c.bytes);
    const ReadOutcome outcome = ReadGdalFile(file, grid, host);
    EXPECT_FALSE(outcome.ok()) << c.name;
    EXPECT_FALSE(outcome.detail.empty()) << c.name;
    // GDAL's reason, without the file's name (whoever shows it names the file).
    EXPECT_EQ(outcome.detail.find(c.name), std::string::npos) << outcome.detail;
    if (std::string(c.name) == "short.asc") {
      EXPECT_EQ(outcome.detail, "the file (67 bytes) cannot hold the 100000 x 100000 cells it "
                                "declares");
    }
    if (std::string(c.name) == "many_bands_by_pixel.tif") {
      EXPECT_EQ(outcome.detail, "a block of 1879 MB to decode for 3000 x 2000 cells (14337 bands "
                                "interleaved by pixel)");
    }
    if (std::string(c.name).ends_with(".asc")) {
      EXPECT_EQ(host.sizeX, -1) << c.name;  // nothing sized, nothing allocated
      EXPECT_EQ(host.pumps, 0) << c.name;
    }
    if (c.gridKept) {
      EXPECT_EQ(grid.nx(), 2) << c.name;
      EXPECT_EQ(grid.GetCell(1, 2), 42.0f) << c.name;
      EXPECT_EQ(grid.maxHeight(), 42.0f) << c.name;
    }
  }
  HeightGrid grid;
  ReadHost host;
  EXPECT_EQ(ReadGdalFile(dir.File("missing.tif"), grid, host).status, ReadStatus::kCannotOpen);
  EXPECT_EQ(ReadGdalFile(dir.path().string(), grid, host).status, ReadStatus::kFolder);
}

// Writes a netCDF file of two variables, elevation (c + 10 r) and slope (1000 + c + 10 r), of
// 5 x 4 cells each, through GDAL's multidimensional API.
std::string WriteTwoVariables(const TempDir& dir) {
  StartGdalAsTheReaderDoes();
  const std::string file = dir.File("two.nc");
  GDALDatasetH ds = GDALCreateMultiDimensional(GDALGetDriverByName("netCDF"), file.c_str(),
                                               nullptr, nullptr);
  EXPECT_NE(ds, nullptr) << CPLGetLastErrorMsg();
  if (ds == nullptr) return file;
  GDALGroupH root = GDALDatasetGetRootGroup(ds);
  GDALDimensionH dims[2] = {GDALGroupCreateDimension(root, "y", nullptr, nullptr, 4, nullptr),
                            GDALGroupCreateDimension(root, "x", nullptr, nullptr, 5, nullptr)};
  GDALExtendedDataTypeH type = GDALExtendedDataTypeCreate(GDT_Float32);
  for (const auto& [name, base] : {std::pair{"elevation", 0.0f}, std::pair{"slope", 1000.0f}}) {
    GDALMDArrayH array = GDALGroupCreateMDArray(root, name, 2, dims, type, nullptr);
    std::vector<float> cells(20);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 5; ++c) cells[static_cast<std::size_t>(r * 5 + c)] = base + c + 10 * r;
    const GUInt64 start[2] = {0, 0};
    const size_t count[2] = {4, 5};
    EXPECT_TRUE(GDALMDArrayWrite(array, start, count, nullptr, nullptr, type, cells.data(),
                                 nullptr, 0));
    GDALMDArrayRelease(array);
  }
  GDALExtendedDataTypeRelease(type);
  GDALDimensionRelease(dims[0]);
  GDALDimensionRelease(dims[1]);
  GDALGroupRelease(root);
  GDALClose(ds);
  return file;
}

// A file of several variables or tables is read by a subdataset's name and, named alone, says
// which there are and how to name one; a band other than the first is read when asked for.
TEST(GdalReader, VariablesBySubdatasetNameAndBandsByNumber) {
  const TempDir dir;
  const std::string nc = WriteTwoVariables(dir);
  HeightGrid grid;
  ReadHost host;
  ReadOutcome outcome = ReadGdalFile(nc, grid, host);
  EXPECT_EQ(outcome.status, ReadStatus::kFormNotRead);
  EXPECT_NE(outcome.detail.find("'NETCDF:\"" + nc + "\":elevation'"), std::string::npos)
      << outcome.detail;
  EXPECT_NE(outcome.detail.find("'NETCDF:\"" + nc + "\":slope'"), std::string::npos)
      << outcome.detail;

  outcome = ReadGdalFile("NETCDF:\"" + nc + "\":slope", grid, host);
  ASSERT_TRUE(outcome.ok()) << outcome.detail;
  EXPECT_EQ(grid.nx(), 5);
  EXPECT_EQ(grid.ny(), 4);
  EXPECT_EQ(grid.minHeight(), 1000.0f);
  EXPECT_EQ(grid.maxHeight(), 1034.0f);
  // The subdataset of a file that is missing, or not a regular file, is refused as a file is.
  EXPECT_EQ(ReadGdalFile("NETCDF:\"" + dir.File("none.nc") + "\":slope", grid, host).status,
            ReadStatus::kCannotOpen);
  EXPECT_EQ(ReadGdalFile("NETCDF:\"/dev/zero\":slope", grid, host).status,
            ReadStatus::kNotRegularFile);

  // A GeoPackage of two tables: each by its name, as GDAL reads it (its tiles are decoded in
  // GDAL's memory files, which the reader's guards let be).
  const Fixture dem{"two.gpkg", "GPKG", {"RASTER_TABLE=dem"}, 70, 50, GDT_Byte,
                    [](int c, int r) { return (c * 3 + r * 5) % 200; }, false, 0, -1};
  Fixture other = dem;
  other.options = {"RASTER_TABLE=other", "APPEND_SUBDATASET=YES"};
  other.value = [](int c, int r) { return 255 - (c + r) % 50; };
  const std::string gpkg = Write(dir, dem);
  Write(dir, other);
  for (const char* table : {"dem", "other"}) {
    const std::string name = "GPKG:" + gpkg + ":" + table;
    int w = 0, h = 0;
    const std::vector<double> values = GdalValues(name, w, h);
    outcome = ReadGdalFile(name, grid, host);
    ASSERT_TRUE(outcome.ok()) << outcome.detail;
    ExpectGridIs(grid, values, w, h, false, false, 0, 1.0, 0.0, name);
  }
  EXPECT_EQ(grid.minHeight(), 206.0f);

  // Three bands that are not colours: band 2 when asked for, and no band 4.
  StartGdalAsTheReaderDoes();
  GDALDatasetH src = GDALCreate(GDALGetDriverByName("MEM"), "", 6, 5, 3, GDT_Int16, nullptr);
  for (int b = 1; b <= 3; ++b) {
    std::vector<double> cells(30);
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = b * 100.0 + static_cast<double>(i);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(src, b), GF_Write, 0, 0, 6, 5, cells.data(), 6, 5,
                           GDT_Float64, 0, 0),
              CE_None);
  }
  const std::string three = dir.File("three.tif");
  GDALClose(GDALCreateCopy(GDALGetDriverByName("GTiff"), three.c_str(), src, FALSE, nullptr,
                           nullptr, nullptr));
  GDALClose(src);
  for (const int band : {1, 2, 3}) {
    int w = 0, h = 0;
    const std::vector<double> values = GdalValues(three, w, h, 0, 0, band);
    outcome = ReadGdalFile(three, grid, host, band);
    ASSERT_TRUE(outcome.ok()) << outcome.detail;
    EXPECT_EQ(outcome.band, band);
    EXPECT_EQ(outcome.bands, 3);
    ExpectGridIs(grid, values, w, h, false, false, 0, 1.0, 0.0, "band " + std::to_string(band));
  }
  outcome = ReadGdalFile(three, grid, host, 4);
  EXPECT_EQ(outcome.status, ReadStatus::kFormNotRead);
  EXPECT_EQ(outcome.detail, "no band 4; the raster has 3 bands");
  EXPECT_EQ(grid.maxHeight(), 329.0f);  // band 3's grid, kept
}

// A port on the loopback that listens and accepts nothing: a connection would wait in its queue.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }
  bool ConnectionArrived() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// korvane-render with these arguments (names without blanks) and the environment given; its exit
// status, standard output and standard error.
struct ToolRun {
  int status = -1;
  std::string out, err;
};
ToolRun RunRender(const TempDir& dir, const std::string& env, const std::string& args) {
  const std::string out = dir.File("out.txt"), err = dir.File("err.txt");
  const int raw = std::system((env + " " + KORVANE_RENDER_BIN + " " + args + " >" + out + " 2>" +
                               err)
                                  .c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, korvane::test::ReadAll(out),
          korvane::test::ReadAll(err)};
}

TEST(GdalReader, KorvaneRenderGivesNoDataAsEmptyFieldsAndTheRangeOfTheRest) {
  const TempDir dir;
  const std::string grid = dir.Write("g.asc",
                                     "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
                                     "NODATA_value -9999\n1 2 3\n4 -9999 6.5\n");
  ToolRun r = RunRender(dir, "", "--info --csv " + dir.File("g.csv") + " " + grid);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "nx=3 ny=2 min=1 max=6.5 band=1/1\n");
  EXPECT_EQ(r.err, "");
  // Grid line 0 is the southern row.
  EXPECT_EQ(korvane::test::ReadAll(dir.File("g.csv")), "4,,6.5\n1,2,3\n");

  // Over the limit: every 2nd cell, a notice, exit 0.
  r = RunRender(dir, "KORVANE_MAX_CELLS=4", "--info " + grid);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "nx=1 ny=1 min=0 max=0 band=1/1\n");  // the middle cell, taken, has no data
  EXPECT_EQ(r.err, "korvane-render: " + grid +
                       ": 3 x 2 cells read as 1 x 1 (every 2nd cell of the full raster)\n");

  // An inventory of a remote name, a good grid and a cut one: each said, exit 1 at the end; GDAL's
  // reason names the file once; --band names another band; --csv - is standard output.
  const std::string cut = dir.Write("cut.asc", "ncols 300\nnrows 300\nxllcorner 0\nyllcorner 0\n"
                                               "cellsize 1\n1 2 3\n");
  r = RunRender(dir, "", "--info /vsicurl/http://example.invalid/a.tif " + grid + " " + cut +
                             " http://example.invalid/b.tif");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "nx=3 ny=2 min=1 max=6.5 band=1/1\n");
  EXPECT_EQ(r.err,
            "korvane-render: /vsicurl/http://example.invalid/a.tif: Korvane reads local files "
            "only; this names a remote or virtual source\n"
            "korvane-render: " + cut + ": the file (61 bytes) cannot hold the 300 x 300 cells it "
            "declares\n"
            "korvane-render: http://example.invalid/b.tif: Korvane reads local files only; this "
            "names a remote or virtual source\n");
  r = RunRender(dir, "", "--band 2 --info " + grid);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "korvane-render: " + grid + ": no band 2; the raster has 1 band\n");
  r = RunRender(dir, "", "--csv - " + grid);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "4,,6.5\n1,2,3\n");
  const std::string tiny = dir.Write("tiny.tif", "II*\0");
  r = RunRender(dir, "", "--info " + tiny);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find(tiny, r.err.find(tiny) + 1), std::string::npos) << r.err;

  // A file GDAL cannot read: its reason, exit 1, no output left.
  const std::string text = dir.Write("notes.txt", "no raster here\n");
  r = RunRender(dir, "", "-o " + dir.File("x.png") + " " + text);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("korvane-render: " + text + ": ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("not recognized"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.png")));
}

TEST(GdalReader, AnEightBitGeoTiffDrawsThePictureOfTheSameRasterAsBmp) {
  const TempDir dir;
  auto levels = [](int c, int r) { return (c * 37 + r * 11 + (c * r) % 7) % 256; };
  // The same picture written by GDAL as BMP and as GeoTIFF without georeferencing and north-up;
  // south-up, the rows stored the other way round.
  const Fixture bmp{"pic.bmp", "BMP", {}, 45, 31, GDT_Byte, levels};
  const Fixture plain{"pic.tif", "GTiff", {}, 45, 31, GDT_Byte, levels};
  Fixture north = plain;
  north.name = "north.tif";
  north.geo = -1;
  Fixture south = plain;
  south.name = "south.tif";
  south.geo = +1;
  south.value = [levels](int c, int r) { return levels(c, 30 - r); };
  const std::string reference = dir.File("bmp.png");
  ToolRun r = RunRender(dir, "", "--gradient --hidden-lines -o " + reference + " " +
                                     Write(dir, bmp));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const Fixture* f : {&plain, static_cast<const Fixture*>(&north),
                           static_cast<const Fixture*>(&south)}) {
    const std::string png = dir.File(std::string(f->name) + ".png");
    r = RunRender(dir, "", "--gradient --hidden-lines -o " + png + " " + Write(dir, *f));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(korvane::test::ReadAll(png), korvane::test::ReadAll(reference)) << f->name;
  }
}

}  // namespace

// Sources a downloaded file may name, each read by korvane-render: exit 1 within 10 s, one line
// on stderr naming the file (no library's own lines), no connection to the loopback listener, no
// code run from the file.
TEST(GdalReader, HostileSourcesEndWithOneReasonAndNoConnection) {
  const TempDir dir;
  const Listener listener;
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port());
  auto vrt = [&](const std::string& name, const std::string& source) {
    return dir.Write(name, "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\">\n"
                           " <VRTRasterBand dataType=\"Float32\" band=\"1\">\n"
                           "  <SimpleSource>\n"
                           "   <SourceFilename relativeToVRT=\"0\">" +
                               source +
                               "</SourceFilename>\n"
                               "   <SourceBand>1</SourceBand>\n"
                               "  </SimpleSource>\n"
                               " </VRTRasterBand>\n"
                               "</VRTDataset>\n");
  };
  auto rawVrt = [&](const std::string& name, const std::string& source) {
    return dir.Write(name, "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\">\n"
                           " <VRTRasterBand dataType=\"Byte\" band=\"1\" "
                           "subClass=\"VRTRawRasterBand\">\n"
                           "  <SourceFilename relativeToVRT=\"0\">" +
                               source +
                               "</SourceFilename>\n"
                               " </VRTRasterBand>\n"
                               "</VRTDataset>\n");
  };
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string marker = dir.File("python-ran");
  vrt("loop_b.vrt", dir.File("loop_a.vrt"));
  const std::string names[] = {
      vrt("dap.vrt", "NETCDF:&quot;" + url + "/a.nc&quot;:z"),
      dir.Write("service.wms", "<GDAL_WMS><Service name=\"WMS\"><ServerUrl>" + url +
                                   "/wms</ServerUrl><Layers>a</Layers></Service>"
                                   "<DataWindow><UpperLeftX>0</UpperLeftX><UpperLeftY>1"
                                   "</UpperLeftY><LowerRightX>1</LowerRightX><LowerRightY>0"
                                   "</LowerRightY><SizeX>4</SizeX><SizeY>4</SizeY></DataWindow>"
                                   "</GDAL_WMS>\n"),
      "/vsicurl/" + url + "/a.tif",
      "/vsis3/bucket/a.tif",
      vrt("vsicurl.vrt", "/vsicurl/" + url + "/a.tif"),
      vrt("http.vrt", url + "/a.tif"),
      vrt("zip.vrt", "/vsizip//vsicurl/" + url + "/a.zip/a.tif"),
      vrt("wms.vrt", "WMS:" + url + "/wms?SERVICE=WMS&amp;LAYERS=a"),
      vrt("pg.vrt", "PG:host=127.0.0.1 port=" + std::to_string(listener.port()) +
                        " dbname=a table=b"),
      rawVrt("fifo.vrt", fifo),
      vrt("fifo_source.vrt", fifo),
      vrt("netcdf_fifo.vrt", "NETCDF:&quot;" + fifo + "&quot;:z"),
      rawVrt("device.vrt", "/dev/zero"),
      vrt("self.vrt", dir.File("self.vrt")),
      vrt("loop_a.vrt", dir.File("loop_b.vrt")),
      dir.Write("python.vrt",
                "<VRTDataset rasterXSize=\"2\" rasterYSize=\"2\">\n"
                " <VRTRasterBand dataType=\"Float32\" band=\"1\" "
                "subClass=\"VRTDerivedRasterBand\">\n"
                "  <PixelFunctionType>f</PixelFunctionType>\n"
                "  <PixelFunctionLanguage>Python</PixelFunctionLanguage>\n"
                "  <PixelFunctionCode><![CDATA[\n"
                "def f(in_ar, out_ar, *args, **kwargs):\n"
                "    open('" + marker + "', 'w').write('ran')\n"
                "    out_ar[:] = 1\n"
                "]]></PixelFunctionCode>\n"
                " </VRTRasterBand>\n"
                "</VRTDataset>\n"),
  };
  for (const std::string& name : names) {
    const ToolRun run = RunRender(dir, "timeout 10", "--info '" + name + "'");
    EXPECT_EQ(run.status, 1) << name << ": " << run.err;
    EXPECT_EQ(run.err.rfind("korvane-render: " + name + ": ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << name << ": " << run.err;
    EXPECT_FALSE(listener.ConnectionArrived()) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// The kernel's filter itself: a probe preloaded into korvane-render tries to connect to a loopback
// listener whenever the file being read is opened, and is refused, for each kind of file. The
// same probe in a program without the filter connects.
TEST(NetworkFilter, AConnectionTriedFromInsideKorvaneRenderIsRefused) {
  StartGdalAsTheReaderDoes();
  const TempDir dir;
  const std::string files[] = {
      dir.Write("tiny.ms2", "1\n0.0,0.0\n3,2\n3,1.0\n3,2.0\n"),
      Write(dir, {"gray.bmp", "BMP", {}, 5, 4, GDT_Byte, Wavy}),
      Write(dir, {"hills.tif", "GTiff", {}, 6, 5, GDT_Int16, Wavy, false, 0, -1}),
  };
  // A sanitized korvane-render accepts a library preloaded ahead of its runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asanOptions =
      std::string("ASAN_OPTIONS=verify_asan_link_order=0") + (asan ? std::string(":") + asan : "");
  auto probe = [&](const std::string& file, int port, const std::string& log) {
    return std::pair(asanOptions + " LD_PRELOAD=" KORVANE_CONNECT_PROBE " PROBE_MATCH=" + file +
                         " PROBE_PORT=" + std::to_string(port) + " PROBE_LOG=" + log,
                     log);
  };
  {
    const Listener open;
    const auto [env, log] = probe(files[0], open.port(), dir.File("cat.log"));
    ASSERT_EQ(std::system((env + " cat " + files[0] + " >/dev/null").c_str()), 0);
    EXPECT_EQ(korvane::test::ReadAll(log), "connected\n");
    EXPECT_TRUE(open.ConnectionArrived());
  }
  const Listener listener;
  for (const std::string& file : files) {
    const auto [env, log] = probe(file, listener.port(), file + ".log");
    const ToolRun run = RunRender(dir, env, "--info " + file);
    EXPECT_EQ(run.status, 0) << file << ": " << run.err;
    const std::string tries = korvane::test::ReadAll(log);
    EXPECT_FALSE(tries.empty()) << file;
    std::size_t refused = 0;
    for (std::size_t at = 0; at < tries.size(); at = tries.find('\n', at) + 1) {
      refused += tries.compare(at, 13, "socket EACCES") == 0 ||
                 tries.compare(at, 12, "socket EPERM") == 0;
    }
    EXPECT_EQ(refused, static_cast<std::size_t>(std::count(tries.begin(), tries.end(), '\n')))
        << file << ": " << tries;
    EXPECT_FALSE(listener.ConnectionArrived()) << file;
  }
}

// GDAL is loaded with the raster module on the first raster, never for --version, --help or MS2
// and BMP files; a program without its module says the build reads no rasters.
TEST(RasterModule, LoadedOnlyWhenARasterIsRead) {
  StartGdalAsTheReaderDoes();
  const TempDir dir;
  const std::string ms2 = dir.Write("tiny.ms2", "1\n0.0,0.0\n3,2\n3,1.0\n3,2.0\n");
  const std::string bmp = Write(dir, {"gray.bmp", "BMP", {}, 5, 4, GDT_Byte, Wavy});
  const std::string tif = Write(dir, {"hills.tif", "GTiff", {}, 6, 5, GDT_Int16, Wavy});
  auto loads = [](const std::string& err, const char* library) {
    return err.find(library) != std::string::npos;
  };
  for (const std::string& args :
       std::vector<std::string>{"--version", "--help", "--info " + ms2, "--info " + bmp}) {
    const ToolRun run = RunRender(dir, "LD_DEBUG=files", args);
    EXPECT_EQ(run.status, 0) << args;
    EXPECT_FALSE(loads(run.err, "libgdal")) << args;
    EXPECT_FALSE(loads(run.err, "libkorvane_gdal")) << args;
  }
  const ToolRun raster = RunRender(dir, "LD_DEBUG=files", "--info " + tif);
  EXPECT_EQ(raster.status, 0);
  EXPECT_TRUE(loads(raster.err, "libkorvane_gdal"));
  EXPECT_TRUE(loads(raster.err, "libgdal"));

  std::filesystem::create_directory(dir.File("bin"));
  const std::string alone = dir.File("bin/korvane-render");
  std::filesystem::copy_file(KORVANE_RENDER_BIN, alone);
  const std::string err = dir.File("alone.err");
  const int raw = std::system((alone + " --info " + tif + " 2>" + err + " >/dev/null").c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
  EXPECT_NE(korvane::test::ReadAll(err).find("(built without GDAL)"), std::string::npos)
      << korvane::test::ReadAll(err);
}

// The first raster read of a process starts GDAL (tens of milliseconds) on a helper of the pool
// given while its thread pumps, so that a window stays live; a pump that answers no then ends
// the read as superseded once the start is over. Each case runs in a process of its own, where
// nothing has started GDAL yet: the program itself, asked for the case below.
TEST(RasterModule, DISABLED_FirstReadInAProcess) {
  const char* const raster = std::getenv("KORVANE_TEST_RASTER");
  if (raster == nullptr) GTEST_SKIP() << "run by TheFirstReadPumpsWhileGdalStartsOnAHelper";
  ASSERT_FALSE(korvane::data::GdalStarted());
  const std::string tif = raster;
  const bool stop = std::getenv("KORVANE_TEST_STOP") != nullptr;
  struct StartWatch : ReadHost {
    bool answer = true;
    int pumpsBeforeStart = 0;
    bool Pump() override {
      if (!korvane::data::GdalStarted()) ++pumpsBeforeStart;
      return answer;
    }
  } host;
  host.answer = !stop;
  korvane::platform::WorkPool pool(1);
  HeightGrid grid;
  ReadOutcome outcome = ReadGdalFile(tif, grid, host, 1, &pool);
  EXPECT_GE(host.pumpsBeforeStart, 1);
  EXPECT_TRUE(korvane::data::GdalStarted());
  if (stop) {
    EXPECT_EQ(outcome.status, ReadStatus::kSuperseded);
    EXPECT_EQ(grid.nx(), 0);
    host.answer = true;
    outcome = ReadGdalFile(tif, grid, host, 1, &pool);
  }
  ASSERT_TRUE(outcome.ok()) << outcome.detail;
  EXPECT_EQ(grid.nx(), 6);
  EXPECT_EQ(grid.ny(), 5);
}

TEST(RasterModule, TheFirstReadPumpsWhileGdalStartsOnAHelper) {
  StartGdalAsTheReaderDoes();
  const TempDir dir;
  const std::string tif = Write(dir, {"hills.tif", "GTiff", {}, 6, 5, GDT_Int16, Wavy});
  for (const char* stop : {"", "KORVANE_TEST_STOP=1 "}) {
    const std::string out = dir.File("child.out");
    // Not one shard of the run this test is in.
    const std::string command = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " +
                                std::string(stop) + "KORVANE_TEST_RASTER='" + tif + "' /proc/" +
                                std::to_string(::getpid()) +
                                "/exe --gtest_also_run_disabled_tests "
                                "--gtest_filter=RasterModule.DISABLED_FirstReadInAProcess >'" +
                                out + "' 2>&1";
    const int raw = std::system(command.c_str());
    const std::string said = korvane::test::ReadAll(out);
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << stop << said;
    EXPECT_NE(said.find("[  PASSED  ] 1 test"), std::string::npos) << stop << said;
  }
}
