// The two file readers. Each fills the grid from a file, writes the grid's size into the
// dialog's size boxes (1028, 1029) and computes the range; neither returns a result.
#pragma once

#include <cstdint>
#include <string>

#include "data/height_grid.h"
#include "platform/window.h"

namespace korvane::data {

// MS2 mesh file (text, run-length coded heights). Reports its failures in warning boxes and
// tries again while the user answers Retry; each attempt refills fileName from box 1000.
// Dispatches the dialog's messages before every 16th grid line. True when the last attempt read
// the whole file, false when it ended with a warning.
struct Ms2Reader {
  static bool Read(platform::Window& dialog, HeightGrid& grid, std::string& fileName);
  // Grids of at least this many cells have their runs scanned ahead on a second thread; smaller
  // ones are scanned on the reading thread, where a thread would cost more than it saves. The
  // values read are the same either way (tests set 0 to reach the second thread with small files).
  static std::int64_t& ScanAheadCells();
};

// A grayscale BMP (indexed, run-length coded or true colour; see bmp_reader.h for the outcome).
// Reports nothing and dispatches nothing.
struct BmpHeightReader {
  static void Read(platform::Window& dialog, HeightGrid& grid, const std::string& fileName);
};

enum class FileKind { kNone, kMs2, kBmp };

// The kind named by the last three bytes of a name, upper-cased: "MS2", else "BMP", else none.
FileKind KindOfName(const std::string& name);

}  // namespace korvane::data
