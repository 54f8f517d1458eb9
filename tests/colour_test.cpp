// Colour maps and hillshading held to gdaldem: rasters written here with GDAL, coloured and
// shaded by `gdaldem color-relief` and `gdaldem hillshade -compute_edges`, and compared cell for
// cell with what the draw would give each cell.
#include <gdal.h>
#include <gdal_frmts.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "data/gdal_reader.h"
#include "data/height_grid.h"
#include "render/color_map.h"
#include "render/height_palette.h"
#include "render/hillshade.h"
#include "test_files.h"

namespace {

using korvane::data::HeightGrid;
using korvane::render::ColorMap;
using korvane::render::ResolvedColorMap;
using korvane::test::TempDir;

// Bare host for ReadGdalFile: it ignores the announced size and answers true to each Pump call, so
// a read in these tests is driven by the file alone.
struct NoHost : korvane::data::ReadHost {
  void SizeKnown(std::int64_t, std::int64_t) override {}
  bool Pump() override { return true; }
};

// Recipe for one fixture file. The value function has no default, so it must be set before
// WriteRaster, which calls it once for each cell; a raster with hasNoData false ignores noData.
struct Raster {
  int width = 40, height = 30;
  GDALDataType type = GDT_Float32;
  std::function<double(int, int)> value;  // column, row from the top
  bool hasNoData = false;
  double noData = 0.0;
  // GDAL's geotransform: left edge, cell width, row shear, top edge, column shear, cell height. A
  // negative last term means rows run south. With the defaults, 40 columns of 30 reach from 500000
  // to 501200, and 30 rows run from 5000000 down to 4999100.
  double gt[6] = {500000, 30, 0, 5000000, 0, -30};
  int epsg = 32632;
};

// Builds the raster in memory, gives it its georeference, then copies it to a GeoTIFF and returns
// the path. Writing the same name again replaces the earlier file, so a grid must be read before
// its name is reused.
std::string WriteRaster(const TempDir& dir, const std::string& name, const Raster& r) {
  EXPECT_FALSE(korvane::data::GdalRasterFormats().empty());  // GDAL set up as the reader has it
  // The reader leaves out the in-memory driver; the fixtures are made through it, in this process
  // only (a test run on its own has not registered it elsewhere).
  if (GDALGetDriverByName("MEM") == nullptr) GDALRegister_MEM();
  GDALDatasetH src = GDALCreate(GDALGetDriverByName("MEM"), "", r.width, r.height, 1, r.type,
                                nullptr);
  GDALRasterBandH band = GDALGetRasterBand(src, 1);
  std::vector<double> row(static_cast<std::size_t>(r.width));
  for (int y = 0; y < r.height; ++y) {
    for (int x = 0; x < r.width; ++x) row[static_cast<std::size_t>(x)] = r.value(x, y);
    // The row is handed over as doubles and GDAL converts it to the band's type, so one value
    // function serves byte, 16-bit and float rasters.
    EXPECT_EQ(GDALRasterIO(band, GF_Write, 0, y, r.width, 1, row.data(), r.width, 1, GDT_Float64,
                           0, 0),
              CE_None);
  }
  if (r.hasNoData) GDALSetRasterNoDataValue(band, r.noData);
  // The C call takes a non-const pointer but only reads the six numbers, so casting away const
  // changes nothing in the recipe.
  GDALSetGeoTransform(src, const_cast<double*>(r.gt));
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, r.epsg);
  // EPSG:4326 puts latitude first by its own definition, while the geotransform gives longitude
  // first. Setting the traditional order makes the two agree for the geographic fixture.
  OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
  GDALSetSpatialRef(src, srs);
  OSRDestroySpatialReference(srs);
  const std::string file = dir.File(name);
  // The copy must be closed at once: the GeoTIFF driver finishes the file on close, and both
  // gdaldem and the reader open it by path right after this function returns.
  GDALClose(GDALCreateCopy(GDALGetDriverByName("GTiff"), file.c_str(), src, FALSE, nullptr,
                           nullptr, nullptr));
  GDALClose(src);
  return file;
}

bool HaveGdaldem() {
  return std::system("command -v gdaldem >/dev/null 2>&1") == 0;
}

// Bands 1 to n of a file, rows from the top.
std::vector<std::vector<std::uint8_t>> Bands(const std::string& file, int n) {
  // A file that cannot be opened gives an empty list, so callers assert the number of bands before
  // they index into it.
  std::vector<std::vector<std::uint8_t>> bands;
  GDALDatasetH ds = GDALOpen(file.c_str(), GA_ReadOnly);
  EXPECT_NE(ds, nullptr) << file;
  if (ds == nullptr) return bands;
  const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
  for (int b = 1; b <= n; ++b) {
    // Each band is stored row after row, so column x of row r is at r * w + x.
    std::vector<std::uint8_t> values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(ds, b), GF_Read, 0, 0, w, h, values.data(), w, h,
                           GDT_Byte, 0, 0),
              CE_None);
    bands.push_back(std::move(values));
  }
  GDALClose(ds);
  return bands;
}

// A failed read is recorded as a test failure but does not stop the caller, which still gets the
// grid as the reader left it.
HeightGrid Read(const std::string& file) {
  HeightGrid grid;
  NoHost host;
  EXPECT_EQ(korvane::data::ReadGdalFile(file, grid, host).status, korvane::data::ReadStatus::kRead);
  return grid;
}

// Heights with slopes every way, fractions, and (where the raster has one) holes of no data.
Raster Terrain(GDALDataType type, bool holes) {
  Raster r;
  r.type = type;
  r.hasNoData = holes;
  r.noData = -9999;
  // The lambda captures its two settings by value because it outlives this call inside the
  // returned Raster.
  r.value = [holes, type](int x, int y) {
    // Holes fall along a slanted pattern, for example at column 2, row 3, where 14 + 9 = 23. The
    // extra one at column 0, row 5 puts a hole on the left edge, away from the corner that the
    // pattern already hits at 0, 0.
    if (holes && ((x * 7 + y * 3) % 23 == 0 || (x == 0 && y == 5))) return -9999.0;
    const double h = 400 * std::sin(x / 6.0) * std::cos(y / 4.0) + 3.7 * x - 2.1 * y + 150;
    // Float heights gain 0 to 1 in quarters, so neighbours differ by fractions: column 1, row 0
    // gives 13 % 5 = 3 and adds 0.75. Other types are rounded here, so the conversion on writing
    // has no fraction left to deal with.
    return type == GDT_Float32 ? h + 0.25 * ((x * 13 + y * 7) % 5) : std::round(h);
  };
  return r;
}

TEST(ColourMap, EqualsGdaldemColorReliefForEachCell) {
  if (!HaveGdaldem()) GTEST_SKIP() << "gdaldem is not installed (Debian's gdal-bin has it)";
  const TempDir dir;
  Raster nanHoles = Terrain(GDT_Float32, true);
  nanHoles.noData = std::numeric_limits<double>::quiet_NaN();
  // Wraps the ordinary terrain and turns its hole marker into NaN. The exact comparison works
  // because holes return the literal -9999, which the height formula cannot reach.
  nanHoles.value = [holes = Terrain(GDT_Float32, true).value](int x, int y) {
    const double h = holes(x, y);
    return h == -9999 ? std::numeric_limits<double>::quiet_NaN() : h;
  };
  // Only the type and the no-data flag of the terrain are kept. The new values run from 0 to 199
  // and 0 is no data, so holes come where the sum is a multiple of 200, as at column 37, row 5:
  // 185 + 15 = 200.
  Raster bytes = Terrain(GDT_Byte, true);
  bytes.noData = 0;
  bytes.value = [](int x, int y) { return static_cast<double>((x * 5 + y * 3) % 200); };
  const std::string rasters[] = {
      WriteRaster(dir, "float.tif", Terrain(GDT_Float32, true)),
      WriteRaster(dir, "floatnan.tif", nanHoles),
      WriteRaster(dir, "byte.tif", bytes),
      WriteRaster(dir, "int16.tif", Terrain(GDT_Int16, false)),
      WriteRaster(dir, "int16nv.tif", Terrain(GDT_Int16, true)),
  };
  struct Case {
    const char* what;
    const char* text;
  };
  // Every map is tried on every raster, since percentages depend on the raster's range and nv on
  // its no-data value. In the last map, -9998 sits one above the fixtures' -9999, so the nv entry
  // has to be kept apart from a close neighbour.
  const Case cases[] = {
      {"percentages, names and opacity", "0% blue\n50% 0 255 0 200\n100% white\n"},
      {"nv, unsorted, out of range, every separator",
       "# heights\nnv 0 0 0 0\n500,255,0,0\n-100\t0\t0\t255\n200:0:255:0\n  1000 yellow\n"
       "-50000 10 20 30\n"},
      {"equal values side by side", "0 black\n100 red\n100 green\n300 white\n300 blue\n"},
      {"entries between heights only", "110.5 255 0 0\n120.25 0 0 255\n"},
      {"every colour name, any case, with a percentage at each end",
       "0% AQUA\n10% Grey\n20% gray\n30% orange\n40% Brown\n50% purple\n60% violet\n"
       "70% indigo\n80% magenta\n90% cyan\n100% red\n"},
      {"nv beside a value", "nv white\n-9998 red\n0 green\n"},
  };
  for (const std::string& raster : rasters) {
    const HeightGrid grid = Read(raster);
    for (const Case& c : cases) {
      SCOPED_TRACE(raster + ": " + c.what);
      const std::string colours = dir.Write("colours.txt", c.text);
      const std::string out = dir.File("relief.tif");
      ASSERT_EQ(std::system(("gdaldem color-relief -q " + raster + " " + colours + " " + out +
                             " 2>/dev/null")
                                .c_str()),
                0);
      // Without an alpha option gdaldem writes red, green and blue only, so the opacity column in
      // a map must be accepted but is not compared.
      const auto bands = Bands(out, 3);
      ASSERT_EQ(bands.size(), 3u);
      std::string error;
      const auto map = ColorMap::Load(colours, error);
      ASSERT_TRUE(map) << error;
      // The map as parsed is independent of any raster; the grid's range and no-data value are
      // supplied here to turn percentages and nv into heights.
      const ResolvedColorMap resolved(*map, grid.minHeight(), grid.maxHeight(),
                                      grid.georeference().noDataValue);
      int compared = 0;
      for (int x = 0; x < grid.nx(); ++x) {
        for (int y = 0; y < grid.ny(); ++y) {
          const float h = grid.GetCell(x, y);
          if (std::isnan(h)) continue;  // not drawn, whatever the map
          // Grid rows count from the south and file rows from the north. With 30 rows of 40 cells,
          // grid cell 0, 0 is in file row 29, at index 1160.
          const std::size_t i = static_cast<std::size_t>(grid.ny() - 1 - y) *
                                    static_cast<std::size_t>(grid.nx()) +
                                static_cast<std::size_t>(x);
          // A Colour keeps red in the lowest byte, so red 255, green 128, blue 0 becomes 0x0080FF.
          const korvane::platform::Colour want = bands[0][i] | bands[1][i] << 8 |
                                                 static_cast<unsigned>(bands[2][i]) << 16;
          ASSERT_EQ(resolved.At(h), want) << "cell " << x << "," << y << " height " << h;
          ++compared;
        }
      }
      // Guards against passing on an almost empty comparison: of the 1200 cells, more than 1000
      // must hold a height and be checked.
      EXPECT_GT(compared, 1000);
    }
  }
}

TEST(ColourMap, FilesThatCannotBeReadNameTheFileAndTheLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"0 red\n10 reddish\n", "map.txt:2: unknown colour name reddish"},
      {"# c\n\n0 red\n120% blue\n", "map.txt:4: a percentage from 0% to 100% was expected"},
      {"zero 1 2 3\n", "map.txt:1: a height, P% or nv was expected, not zero"},
      {"0 1 2 300\n", "map.txt:1: red, green and blue must be whole numbers from 0 to 255"},
      {"0 1 2\n", "map.txt:1: unknown colour name 1"},
      {"100\n", "map.txt:1: expected `value R G B [A]`"},
      {"0 red 255 7\n", "map.txt:1: red, green and blue must be whole numbers"},
      {"0 1 2 3 4 5\n", "map.txt:1: expected `value R G B [A]`"},
      {"# only a comment\n", "map.txt: no colour in the file"},
      {"# COLOR_MODEL = RGB\n0 0 0 0 1 1 1 1\n", "map.txt:1: GMT palettes are not read"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ColorMap::Parse(c.text, "map.txt", error)) << c.text;
    // Finding the text at position 0 makes this a prefix check, so a message may go on after the
    // part listed here.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  std::string error;
  EXPECT_FALSE(ColorMap::Load("/nonexistent/map.txt", error));
  EXPECT_EQ(error, "/nonexistent/map.txt: No such file or directory");
}

// Weighted brightness from 0 to 255, with red taken from the low byte. The weights add up to 1,
// and the stored bytes are used as they are, which is enough for comparing two colours.
double Lightness(korvane::platform::Colour c) {
  return 0.2126 * (c & 0xFF) + 0.7152 * (c >> 8 & 0xFF) + 0.0722 * (c >> 16 & 0xFF);
}

TEST(ColourMap, PresetsSpanTheRangeAndGreensIsThePalette) {
  for (const std::string& name : ColorMap::PresetNames()) {
    const auto map = ColorMap::Preset(name);
    ASSERT_TRUE(map) << name;
    const ResolvedColorMap resolved(*map, -20.0, 300.0, std::nullopt);
    EXPECT_NE(resolved.At(-20.0), resolved.At(300.0)) << name;
    EXPECT_EQ(resolved.At(-1000.0), resolved.At(-20.0)) << name;  // the end colours beyond
    EXPECT_EQ(resolved.At(5000.0), resolved.At(300.0)) << name;
  }
  EXPECT_FALSE(ColorMap::Preset("jet"));
  const ResolvedColorMap viridis(*ColorMap::Preset("viridis"), 0.0, 1000.0, std::nullopt);
  // The published colour is written red first and a Colour has red lowest, so the bytes 44 01 54
  // appear here in reverse.
  EXPECT_EQ(viridis.At(0.0), 0x540144u);     // #440154, the published first entry
  EXPECT_EQ(viridis.At(1000.0), 0x25E7FDu);  // #fde725, the last
  // Brightness must rise strictly over each of the 100 steps, the last being from 990 to 1000; two
  // equal neighbours would fail.
  for (double h = 0; h < 1000.0; h += 10.0)
    EXPECT_LT(Lightness(viridis.At(h)), Lightness(viridis.At(h + 10.0))) << h;

  korvane::render::HeightPalette palette;
  palette.Build(-20.0f, 300.0f);
  const ResolvedColorMap greens(*ColorMap::Preset("greens"), -20.0, 300.0, std::nullopt);
  for (float h = -30.0f; h < 300.0f; h += 0.5f) {
    // The palette is indexed by the height itself, cut to a whole number and held within 0 to 255,
    // not by the position in the range: -30 gives entry 0, 12.5 gives 12 and 299.5 gives 255. The
    // preset has to reproduce those steps.
    const int k = static_cast<int>(std::clamp(h, 0.0f, 255.0f));
    EXPECT_EQ(greens.At(h), palette.entries[static_cast<std::size_t>(k)]) << h;
  }
}

TEST(Hillshade, EqualsGdaldemHillshadeWithEdges) {
  if (!HaveGdaldem()) GTEST_SKIP() << "gdaldem is not installed (Debian's gdal-bin has it)";
  const TempDir dir;
  struct Case {
    const char* what;
    Raster raster;
    const char* scale;
  };
  // Cells here are measured in degrees and heights in metres. gdaldem is told the ratio with -s
  // 111120, while Hillshade gets only the grid and the light, so it has to work out the ground
  // distance from the grid's georeference.
  Raster geographic = Terrain(GDT_Int16, true);
  const double step = 1.0 / 1200.0;
  const double geo[6] = {6.0, step, 0, 46.0, 0, -step};
  std::copy(std::begin(geo), std::end(geo), geographic.gt);
  geographic.epsg = 4326;
  Raster oblong = Terrain(GDT_Float32, false);
  // Cells 30 wide and 20 high show up any mix-up of the two spacings, which square cells would
  // hide.
  oblong.gt[5] = -20;
  Raster southUp = Terrain(GDT_Float32, true);
  // A positive row step makes the first file row the southernmost one.
  southUp.gt[5] = 30;
  const Case cases[] = {
      {"projected, float, holes", Terrain(GDT_Float32, true), ""},
      {"projected, 16-bit", Terrain(GDT_Int16, false), ""},
      {"geographic, 16-bit, holes", geographic, " -s 111120"},
      {"cells 30 by 20", oblong, ""},
      {"south row first", southUp, ""},
  };
  const korvane::render::Light lights[] = {{315, 45}, {270, 30}};
  for (const Case& c : cases) {
    const std::string raster = WriteRaster(dir, "dem.tif", c.raster);
    const HeightGrid grid = Read(raster);
    const bool northFirst = c.raster.gt[5] < 0;
    for (const auto& light : lights) {
      SCOPED_TRACE(std::string(c.what) + ", light " + std::to_string(light.azimuth));
      const std::string out = dir.File("shade.tif");
      ASSERT_EQ(std::system(("gdaldem hillshade -q -compute_edges -az " +
                             std::to_string(light.azimuth) + " -alt " +
                             std::to_string(light.altitude) + c.scale + " " + raster + " " + out)
                                .c_str()),
                0);
      const auto bands = Bands(out, 1);
      ASSERT_EQ(bands.size(), 1u);
      // One shade for each cell, stored column after column from the south: cell x, y is at x * ny
      // + y, unlike the row order of the file's band.
      const std::vector<std::uint8_t> shades = korvane::render::Hillshade(grid, light);
      int differ = 0;
      for (int x = 0; x < grid.nx(); ++x) {
        for (int y = 0; y < grid.ny(); ++y) {
          // The grid has south at y = 0 whichever way the file runs, so the row is flipped only
          // for a file that starts in the north. No cell is skipped, so holes must match gdaldem's
          // output too.
          const int row = northFirst ? grid.ny() - 1 - y : y;
          const std::uint8_t want =
              bands[0][static_cast<std::size_t>(row) * static_cast<std::size_t>(grid.nx()) +
                       static_cast<std::size_t>(x)];
          const std::uint8_t got =
              shades[static_cast<std::size_t>(x) * static_cast<std::size_t>(grid.ny()) +
                     static_cast<std::size_t>(y)];
          if (got != want) {
            ++differ;
            ADD_FAILURE() << "cell " << x << "," << y << ": " << int(got) << " against " << int(want);
            // Stops the whole test at the eleventh difference, so that one wrong formula does not
            // report every cell.
            if (differ > 10) return;
          }
        }
      }
    }
  }
}

}  // namespace

// ---- The draw ----------------------------------------------------------------------------------

#include "render/cell_colours.h"
#include "render/draw_mesh.h"

namespace {

using korvane::platform::Colour;
using korvane::render::CellColours;
using korvane::render::TerrainColouring;

// Fixed answers for DrawMesh. The tests change water between draws, while hidden lines stay off.
struct FixedHost : korvane::render::DrawHost {
  bool water = false;
  bool gradient = false;
  bool Gradient() override { return gradient; }
  bool Water() override { return water; }
  bool HiddenLines() override { return false; }
  void PassStarts(const std::string&) override {}
  void Pump() override {}
};

// The picture of a draw in map view (straight down, north up, one pixel a cell).
std::vector<std::uint32_t> MapView(korvane::render::Scene& scene, FixedHost& host, bool lanes) {
  korvane::platform::PixelImage image;
  image.Resize(630, 442);
  // The canvas draws through a pointer to the image, so the image is declared first and outlives
  // it.
  korvane::platform::Canvas canvas(&image);
  korvane::render::DrawThreading threading;
  threading.lanes = lanes;
  korvane::render::DrawMesh(canvas, korvane::render::Viewport{630, 442}, host, scene.grid, scene,
                            0.0, 0.0, threading);
  // A member of a local is not moved on return by itself; the explicit move avoids copying the 630
  // x 442 pixels.
  return std::move(image.pixels);
}

TEST(TerrainColours, EachDotIsItsCellsMapColourTimesItsShadeAndWaterStaysBlue) {
  korvane::render::Scene scene;
  const int nx = 60, ny = 40;
  scene.grid.Allocate(nx, ny);
  for (int x = 0; x < nx; ++x)
    for (int y = 0; y < ny; ++y)
      scene.grid.SetCell(x, y, static_cast<float>(30 * std::sin(x / 5.0) + 2 * y + 0.3 * x));
  scene.grid.SetCell(7, 9, std::numeric_limits<float>::quiet_NaN());
  // The range must be updated after the last SetCell and before the palette and the colour map are
  // made, since both depend on the least and greatest height.
  scene.grid.UpdateRange();
  scene.palette.Build(scene.grid);

  FixedHost host;
  // Drawn before any colours are attached to the scene. It serves twice as the reference: for the
  // NaN cell and for the fallback at the end.
  const auto plain = MapView(scene, host, true);
  TerrainColouring colouring;
  colouring.map = ColorMap::Preset("viridis");
  colouring.hillshade = true;
  colouring.light = {270, 30};
  scene.colours = CellColours::Prepare(scene.grid, colouring);
  const ResolvedColorMap map(*colouring.map, scene.grid.minHeight(), scene.grid.maxHeight(),
                             std::nullopt);
  const std::vector<std::uint8_t> shades = korvane::render::Hillshade(scene.grid, colouring.light);

  for (const bool water : {false, true}) {
    host.water = water;
    const auto picture = MapView(scene, host, true);
    EXPECT_EQ(picture, MapView(scene, host, false)) << "lanes and one cell at a time";
    korvane::platform::PixelImage image;
    image.width = 630;
    image.pixels = picture;
    for (int x = 0; x < nx; ++x) {
      for (int y = 0; y < ny; ++y) {
        // Cell 30, 20 lands on pixel 315, 221. Picture rows count downwards, so y is subtracted:
        // cell 0, 0 is at 285, 241.
        const int px = 315 + (x - nx / 2);  // the middle of the 630 x 442 viewport
        const int py = 221 - (y - ny / 2);
        const std::uint32_t got = picture[static_cast<std::size_t>(py) * 630 + px];
        const float h = scene.grid.GetCell(x, y);
        Colour want = korvane::render::Shaded(map.At(h), shades[x * ny + y]);
        // Water replaces both map colour and shade for heights less than 2 above the minimum; a
        // cell exactly 2 above keeps its own colour. The comparison is false for NaN.
        if (water && h < scene.grid.minHeight() + 2.0f) want = korvane::platform::kBlue;
        if (std::isnan(h)) {
          EXPECT_EQ(got, plain[static_cast<std::size_t>(py) * 630 + px]) << "never drawn";
          continue;
        }
        ASSERT_EQ(got, korvane::platform::PixelFromColour(want)) << x << "," << y;
      }
    }
  }

  // Colours prepared for another grid are not used: the picture is today's.
  korvane::data::HeightGrid other;
  // Same size as the scene's grid on purpose: matching dimensions must not be enough for the
  // prepared colours to be accepted.
  other.Allocate(nx, ny);
  scene.colours = CellColours::Prepare(other, colouring);
  host.water = false;
  EXPECT_EQ(MapView(scene, host, true), plain);
  // A colouring with neither map nor hillshade prepares nothing and gives a null pointer.
  EXPECT_EQ(CellColours::Prepare(scene.grid, TerrainColouring{}), nullptr);
}

}  // namespace

// ---- The legend --------------------------------------------------------------------------------

#include "render/legend.h"

namespace {

// The bar's column: the one in the right half whose pixels from the top hold the map's colour of
// the greatest height and, lower down, of the least.
TEST(Legend, TheBarShowsTheMapFromTheGreatestHeightDownAndTheLabelsReadBack) {
  const ResolvedColorMap map(*ColorMap::Preset("viridis"), 120.0, 980.0, std::nullopt);
  // The scale holds a pointer to the map, so the map has to stay alive as long as the scale is
  // used.
  const korvane::render::LegendScale scale{&map, 120.0, 980.0, "m"};
  const auto labels = korvane::render::LegendLabels(120.0, 980.0, "m");
  // Labels run upwards and include both exact ends. Between them come round heights, the first
  // above 120 being 200. With an empty unit the text is the number alone, with no space after it.
  ASSERT_GE(labels.size(), 4u);
  EXPECT_EQ(labels.front().text, "120 m");
  EXPECT_EQ(labels.back().text, "980 m");
  EXPECT_EQ(labels[1].text, "200 m");
  EXPECT_EQ(korvane::render::LegendLabels(0.25, 0.75, "").back().text, "0.75");

  for (const auto& size : {std::pair{630, 442}, std::pair{3840, 2160}}) {
    const int w = size.first, h = size.second;  // plain names: clang 14 captures no binding
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    // Three bytes a pixel, all zero at first, so black can stand below for a pixel the legend left
    // alone.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3, 0);
    std::string error;
    ASSERT_TRUE(korvane::render::DrawLegend(rgb, w, h, scale, &error)) << error;
    auto pixel = [&](int x, int y) {
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      return static_cast<Colour>(p[0] | p[1] << 8 | p[2] << 16);
    };
    int bar = -1;
    // Takes the first column from the middle rightwards that has the top colour and, more than
    // half the height lower, the bottom colour. At 442 rows the gap must exceed 221, so a short
    // patch of colour does not count.
    for (int x = w / 2; x < w && bar < 0; ++x) {
      int top = -1, bottom = -1;
      for (int y = 0; y < h; ++y) {
        if (top < 0 && pixel(x, y) == map.At(980.0)) top = y;
        if (pixel(x, y) == map.At(120.0)) bottom = y;
      }
      if (top >= 0 && bottom > top + h / 2) bar = x;
    }
    ASSERT_GE(bar, w * 3 / 4) << "no bar at the right";
    // Down the bar, the colours are the map's for falling heights, in their order.
    std::vector<Colour> falling;
    // Samples 0.043 apart, from 980 down to 120, fine enough for the colour of each bar row to be
    // found among them.
    for (int i = 0; i <= 20000; ++i) falling.push_back(map.At(980.0 - 860.0 * i / 20000));
    std::size_t at = 0;
    int steps = 0;
    for (int y = 0; y < h; ++y) {
      const Colour c = pixel(bar, y);
      // Black is not a colour of this map, so such rows lie outside the bar. For the rest, the
      // search position only moves forward: rows may repeat a colour, but one that belongs higher
      // up runs off the end and fails.
      if (c == 0) continue;
      while (at < falling.size() && falling[at] != c) ++at;
      ASSERT_LT(at, falling.size()) << "row " << y << " out of order";
      ++steps;
    }
    EXPECT_GT(steps, h / 2);

    // Into a window's image at the viewport's place: the same pixels there, none elsewhere.
    korvane::platform::PixelImage window;
    // The legend goes in at 10, 20, which leaves a margin on all four sides where a stray pixel
    // would be seen.
    window.Resize(w + 20, h + 30);
    korvane::render::DrawLegend(window, 10, 20, w, h, scale);
    const korvane::platform::PixelImage& image = window;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const std::uint32_t word = image.pixels[static_cast<std::size_t>(y) * image.width + x];
        const bool inside = x >= 10 && x < 10 + w && y >= 20 && y < 20 + h;
        // Outside the viewport each word must still be zero. Inside, a zero word is accepted only
        // where the first drawing is black as well.
        if (!inside || word == 0) {
          ASSERT_TRUE(word == 0 || inside) << x << "," << y;
          if (inside) {
            ASSERT_EQ(pixel(x - 10, y - 20), 0u) << x << "," << y;
          }
          continue;
        }
        // The window holds pixel words rather than Colour values, so a word is converted before it
        // is compared.
        ASSERT_EQ(korvane::platform::ColourFromPixel(word), pixel(x - 10, y - 20)) << x << "," << y;
      }
    }

    // Text a reader can read: tesseract, where it is installed, finds the ends.
    if (std::system("command -v tesseract >/dev/null 2>&1") != 0) continue;
    const TempDir dir;
    // A binary PPM is a short text header followed by raw red, green and blue bytes, the layout
    // rgb already has. The length is passed to append because the data contains zero bytes.
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    ppm.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
    const std::string ppmFile = dir.Write("legend.ppm", ppm);
    // Mode 11 looks for scattered text, which suits separate labels. Tesseract adds .txt to the
    // output name it is given, hence the name read back below.
    ASSERT_EQ(std::system(("tesseract " + ppmFile + " " + dir.File("text") +
                           " --psm 11 >/dev/null 2>&1").c_str()),
              0);
    const std::string text = korvane::test::ReadAll(dir.File("text.txt"));
    EXPECT_NE(text.find("980"), std::string::npos) << text;
    EXPECT_NE(text.find("120"), std::string::npos) << text;
  }
}

}  // namespace
