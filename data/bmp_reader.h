// The BMP reader with its outcome: what BmpHeightReader::Read does, plus why a file was not read,
// for callers that report it (korvane-render). The dialog's reader stays silent.
#pragma once

#include <cstddef>
#include <string>

#include "data/height_grid.h"
#include "platform/window.h"

namespace korvane::data {

struct BmpReadResult {
  // True when the grid was released and refilled from the file (an image too large for the grid
  // leaves it empty, and still counts as read). False when the grid and the size boxes were left
  // exactly as they were.
  bool read = false;
  // Why the file was not read, in a few English words ("no BM signature", "JPEG compression inside
  // a BMP is not read"); empty when it was read.
  std::string reason;
};

// Rows are taken from the file about this many bytes at a time (at least one row) and then written
// column by column, so that the grid's columns are filled in order rather than one cell per column
// per row.
inline constexpr std::size_t kBmpBlockBytes = std::size_t{1} << 20;

// Reads a BMP file into the grid as BmpHeightReader::Read does, and says whether it did. Tests
// pass a small blockBytes to reach the block boundaries with small images.
BmpReadResult ReadBmpFile(platform::Window& dialog, HeightGrid& grid, const std::string& fileName,
                          std::size_t blockBytes = kBmpBlockBytes);

}  // namespace korvane::data
