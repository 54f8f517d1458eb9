#include <gtest/gtest.h>

#include "data/gdal_reader.h"
#include "data/readers.h"

namespace korvane::data {
namespace {

TEST(KindOfName, LastThreeBytesUpperCased) {
  // Every other name that is not empty is a raster's, where the build reads rasters.
  const FileKind other = GdalBuilt() ? FileKind::kRaster : FileKind::kNone;
  const struct {
    const char* name;
    FileKind kind;
  } cases[] = {
      {"ms2", FileKind::kMs2},
      {"MS2", FileKind::kMs2},
      {"Ms2", FileKind::kMs2},
      {"mapms2", FileKind::kMs2},
      {"/data/Data05.ms2", FileKind::kMs2},
      {"picturebmp", FileKind::kBmp},
      {"a.BmP", FileKind::kBmp},
      {"notes.txt", other},
      {"map.bm", other},
      {"map.ms2 ", other},
      {"map.bmp\n", other},
      {"", FileKind::kNone},
      {"m", other},
      {"s2", other},
      {"ms", other},
      {"ms3", other},
      {"\xef\xbd\x8d\xef\xbd\x93\xef\xbc\x92", other},  // full-width "ms2"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KindOfName(c.name), c.kind) << '"' << c.name << '"';
  }
}

}  // namespace
}  // namespace korvane::data
