// Any bytes as a raster file (a GeoTIFF, an ESRI ASCII grid, a VRT or whatever else the allowed
// drivers take them for), read by the raster reader through its module as a user's file is read:
// the bytes are a file in memory (memfd) named through /proc/self/fd, since the reader refuses
// GDAL's own memory files by name. The read must end, and its grid must agree with its outcome:
// the size read at every k-th cell, every cell that is a number within the range.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "data/gdal_reader.h"
#include "data/read_by_kind.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// The cells of an axis of n read at every k-th: one for each whole k x k square, at least one.
std::int64_t Reduced(std::int64_t n, std::int64_t k) {
  return k == 1 ? n : std::max<std::int64_t>(1, n / k);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A raster that claims more cells is read at every k-th cell: the decimated read is fuzzed
  // without a grid of the full limit's size.
  setenv("KORVANE_MAX_CELLS", std::to_string(korvane::fuzz::kMaxClaimedCells).c_str(), 1);
  // The module, loaded now so that its coverage counts from the first input.
  if (korvane::data::GdalRasterFormats().empty()) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  const int fd = memfd_create("raster", MFD_CLOEXEC);
  if (fd < 0) __builtin_trap();
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) __builtin_trap();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  data::ReadHost host;
  data::HeightGrid grid;
  data::FileReader reader;
  const data::ReadOutcome outcome = reader.Read(data::FileKind::kRaster, path, grid, host);
  close(fd);
  if (outcome.ok()) {
    const std::int64_t k = outcome.step;
    if (k < 1 || grid.nx() != Reduced(outcome.declaredNx, k) ||
        grid.ny() != Reduced(outcome.declaredNy, k))
      __builtin_trap();
    if (std::int64_t{grid.nx()} * grid.ny() > fuzz::kMaxClaimedCells) __builtin_trap();
    if (grid.minHeight() > grid.maxHeight()) __builtin_trap();
    for (int x = 0; x < grid.nx(); ++x)
      for (int y = 0; y < grid.ny(); ++y) {
        const float h = grid.GetCell(x, y);
        if (!std::isnan(h) && (h < grid.minHeight() || h > grid.maxHeight())) __builtin_trap();
      }
  } else if (grid.hasStorage() && grid.nx() > 0) {
    __builtin_trap();  // a refused raster leaves no grid of its own behind (the grid was empty)
  }
  return 0;
}
