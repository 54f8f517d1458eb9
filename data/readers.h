// The two file readers. Each fills the grid from a byte source, tells its host the size it read
// and when the caller may run pending work, computes the range, and returns a ReadOutcome. Neither
// opens a file nor knows a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/byte_source.h"
#include "data/height_grid.h"
#include "data/ms2_scanner.h"
#include "data/read_outcome.h"

namespace korvane::data {

// Rows of a BMP are taken about this many bytes at a time (at least one row) and then written
// column by column, so that the grid's columns are filled in order rather than one cell per column
// per row.
inline constexpr std::size_t kBmpBlockBytes = std::size_t{1} << 20;
// MS2 grids of at least this many cells have their runs scanned ahead on a second thread.
inline constexpr std::int64_t kScanAheadCells = std::int64_t{1} << 16;

struct ReadOptions {
  // MS2 grids of at least this many cells have their runs scanned ahead on a second thread;
  // smaller ones are scanned on the reading thread, where a thread would cost more than it saves.
  // The values read are the same either way (tests pass 0 to reach the second thread with small
  // files).
  std::int64_t scanAheadCells = kScanAheadCells;
  // BMP rows gathered before they are written into the grid (tests pass small ones to reach the
  // block boundaries with small images).
  std::size_t bmpBlockBytes = kBmpBlockBytes;
};

// MS2 mesh file (text, run-length coded heights). One Read is one attempt: the grid is released
// once the kind line reads 1 or 2, the sizes go to the host, the cells are stored with a pump
// before every 16th grid line, and a run that cannot be read asks the host whether to try again
// (ReadOutcome::retry). The reader keeps, from one attempt to the next, the height of the last
// run that had one: a count-only run at the start of a retry takes it.
class Ms2Reader {
 public:
  explicit Ms2Reader(ReadOptions options = {}) : options_(options) {}
  ReadOutcome Read(ByteSource& source, HeightGrid& grid, ReadHost& host);

 private:
  ReadOptions options_;
  Ms2Scanner scanner_;
  float lastHeight_ = 0.0f;
};

// A grayscale BMP (indexed, run-length coded or true colour). Never pumps and never asks. A file
// that is not read (no "BM", a form that is not read) leaves the grid and the host untouched.
ReadOutcome ReadBmp(ByteSource& source, HeightGrid& grid, ReadHost& host,
                    std::size_t blockBytes = kBmpBlockBytes);

// kRaster: any other name, read through GDAL (a build without GDAL has no such kind).
enum class FileKind { kNone, kMs2, kBmp, kRaster };

// The kind named by the last three bytes of a name, upper-cased: "MS2", else "BMP", else none.
FileKind KindOfName(const std::string& name);

}  // namespace korvane::data
