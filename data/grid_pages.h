// What a reader does between allocating a large grid and storing its first cells.
#pragma once

#include <cstddef>
#include <memory>

#include "data/height_grid.h"
#include "data/read_outcome.h"
#include "data/readers.h"

namespace korvane::data {

// Brings the grid's pages in on a helper (options.runParts) while this thread pumps, at least
// every kFillPumpMs, and returns once they are there, or once a pump has said that the read is
// superseded (false then). Until it returns the grid's pagesComing() holds. A grid of fewer than options.pageFillBytes bytes, or one
// without a helper to be had, returns true at once, without a pump: the reader's own writes
// bring its pages in as they come.
//
// shared: a fill of the grid (HeightGrid::NewPageFill) that another helper of the read runs too.
// Where no helper is to be had besides, this thread takes chunks of it as well, between its
// pumps, rather than only waiting.
bool BringInPages(HeightGrid& grid, ReadHost& host, const ReadOptions& options,
                  const std::shared_ptr<PageFill>& shared = nullptr);

// Cells of a large grid gone through between two pumps when its range is worked out (a few
// milliseconds), unless ReadOptions::rangeChunkCells says otherwise.
inline constexpr std::size_t kRangeChunkCells = std::size_t{4} << 20;

// The grid's range, for a grid of options.pageFillBytes or more with a pump after every few
// milliseconds' worth of cells. False when a pump said that the read is superseded (the range
// is then left to the work that superseded it).
bool UpdateRangePumping(HeightGrid& grid, ReadHost& host, const ReadOptions& options);

}  // namespace korvane::data
