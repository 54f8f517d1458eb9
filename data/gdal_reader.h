// Rasters read through GDAL: GeoTIFF, SRTM tiles, ESRI ASCII grids, 16-bit PNG and PGM height
// maps and the other raster forms GDAL reads.
//
// Heights: band 1 with its scale and offset applied; where bands 1 to 3 are red, green and blue,
// the rounded luma 0.299 R + 0.587 G + 0.114 B; for a palette band, the gray level of an all-gray
// table, else the index (as the BMP reader does).
// Orientation: grid line 0 is the southern row of a georeferenced raster (north-up or south-up),
// the bottom row of the picture for a raster without georeferencing.
// No data: a cell equal to band 1's no-data value, or NaN when the band has one, is NaN in the
// grid, and the grid says that NaN means no data (HeightGrid::SetNoDataIsNaN).
// Over the limit: a raster over HeightGrid::MaxCells() or the memory available is read at every
// k-th cell (the smallest whole k that fits, the same k across and down); ReadOutcome::step is k.
// An overview is used only where it was made by nearest resampling (its RESAMPLING metadata),
// so that every height read is one the file holds; else every k-th cell of the full raster is
// read (ReadOutcome::fromOverview tells which). Text and raw forms (ASCII grids, XYZ, raw
// binary) that are smaller than a byte a cell are refused before anything is allocated.
// Drivers: only those that read local elevation files are registered (--formats lists them).
// Local regular files only: a name beginning with /vsi or naming a remote source is refused;
// every file GDAL opens on the way (sidecars, a VRT's sources) must be a regular file, checked
// before it is opened, so that no FIFO or device can hang a read; the network file systems are
// shut off, and GDAL runs no code a file names.
// GDAL lives in a module, libkorvane_gdal.so beside the program (or one folder up), loaded on the
// first call here; without it every raster gives the "built without GDAL" reason.
#pragma once

#include <string>

#include "data/height_grid.h"
#include "data/read_outcome.h"
#include "platform/work_pool.h"

namespace korvane::data {

// True when this build reads rasters through GDAL (KORVANE_GDAL); false for a build that reads
// MS2 and BMP files only. Loads nothing.
bool GdalBuilt();

// Reads band `band` of the raster file at path: a local file's name, or a local subdataset's
// (NETCDF:"file":var, HDF5:"file"://path, GPKG:file:table). The cells go into a grid of their
// own, pumping between blocks; only once all are read does the host hear SizeKnown and the grid
// take them. On any failure (a block that cannot be read: kReadError where reading the file
// failed) the grid is left as it was, and detail holds GDAL's reason, naming the file no more.
// GDAL prints nothing of its own.
//
// The first read in a process loads the module and starts GDAL, which takes tens of
// milliseconds: given a pool with a free helper, that is done there while this thread pumps
// (a pump that answers no ends the read as kSuperseded once the start is over).
ReadOutcome ReadGdalFile(const std::string& path, HeightGrid& grid, ReadHost& host, int band = 1,
                         platform::WorkPool* pool = nullptr);

// Whether this process has loaded the module (or found it missing) and started GDAL.
bool GdalStarted();

// The raster formats this build reads, one a line: short name, two spaces, long name. Empty
// where the module is missing.
std::string GdalRasterFormats();

}  // namespace korvane::data
