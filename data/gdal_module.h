// What the raster module (libkorvane_gdal.so, the only code that includes GDAL) gives the data
// layer, which loads it on the first raster read (data/gdal_reader.cpp).
#pragma once

#include <string>

#include "data/height_grid.h"
#include "data/read_outcome.h"

namespace korvane::data {

struct GdalModule {
  // Changes whenever this table changes: a module of another build is not used.
  static constexpr int kVersion = 3;
  int version = kVersion;
  // ReadGdalFile's work: band is the band read (from 1).
  ReadOutcome (*read)(const std::string& path, int band, HeightGrid& grid,
                      ReadHost& host) = nullptr;
  std::string (*formats)() = nullptr;
  // GDAL's own start (its drivers registered, each behind its guard), which read and formats
  // otherwise do on their first call; any thread may call it, any number of times.
  void (*start)() = nullptr;
};

}  // namespace korvane::data

// The module's one entry point.
extern "C" const korvane::data::GdalModule* KorvaneGdalModule();
inline constexpr const char kGdalModuleEntry[] = "KorvaneGdalModule";
inline constexpr const char kGdalModuleFile[] = "libkorvane_gdal.so";
