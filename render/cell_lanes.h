// The projection of a run of cells of one column: every cell's pixel column and row, foot row,
// shade and what it may draw, several cells at a time on SIMD lanes, or one at a time.
//
// Both ways give the same numbers bit for bit: each lane does exactly the double operations of
// ColumnProjection in the same order (IEEE arithmetic rounds a lane as it rounds a scalar), and
// the build forbids contracting a multiply and an add into one FMA (-ffp-contract=off), which
// would round once where the scalar code rounds twice. tests/draw_threads_test.cpp draws with
// both ways on every instruction set this CPU offers and compares the pictures.
//
// The lanes come from Google Highway's headers: one source compiled for each x86-64 instruction
// set from portable code up to AVX2 and AVX-512, and the best one the CPU has picked at run
// time by our own dispatch (not libhwy.so, which is not linked), so one binary runs on any
// x86-64 and uses the widest lanes where they are. Loops written
// for the compiler to vectorise (target_clones) would leave it to the optimiser whether the
// division, the truncations and the clamps go on lanes at all, and would give a test no way to
// run each instruction set's code on one machine; Highway states each lane operation and lets
// a test choose the target.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "data/cell_samples.h"
#include "render/projection.h"

namespace korvane::render::detail {

// The most cells projected at once; the pixel writes follow for the whole run.
constexpr std::int64_t kRunCells = 256;

// What a cell may draw.
enum CellFlags : std::int32_t {
  kCellReach = 1,    // a finite height and a dot column inside the viewport
  kCellRow = 2,      // a pixel row at all (|zoom * sy| < 2^31)
  kCellTerrain = 4,  // not below the water level
};

// The projected cells of a run, index i for cell y0 + i.
struct ProjectedCells {
  alignas(64) std::int32_t px[kRunCells];     // the dot's column (where kCellReach)
  alignas(64) std::int32_t py[kRunCells];     // its row, put into -1 .. footMaxRow + 1
  alignas(64) std::int32_t pf[kRunCells];     // the foot row, put into 0 .. footMaxRow
  alignas(64) std::int32_t shade[kRunCells];  // the height put into 0 .. 255 for the palette
  alignas(64) std::int32_t flags[kRunCells];  // CellFlags
};

// One cell, of height h and row y, into entry i of out, as the projection on lanes puts it; its
// height term `term`, column.HeightTerm(h).
inline void ProjectCell(const ColumnProjection& column, float h, double term, std::int64_t y,
                        float waterLevel, ProjectedCells& out, std::int64_t i) {
  const double vx = column.OffsetX(y);
  const ViewBounds& b = column.bounds();
  const bool inX = b.InViewX(vx);
  const double depthCosE = column.DepthCosE(y);
  const double vy = column.OffsetY(depthCosE, term);
  const bool row = std::fabs(vy) < kOffsetLimit;
  out.flags[i] = (std::isfinite(h) && inX ? kCellReach : 0) | (row ? kCellRow : 0) |
                 (!(h < waterLevel) ? kCellTerrain : 0);
  out.px[i] = b.PixelX(inX ? vx : 0.0);
  out.py[i] = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(b.PixelY(row ? vy : 0.0), -1, b.footMaxRow + 1));
  out.pf[i] = column.FootRow(depthCosE);
  const float shade = std::isfinite(h) ? std::clamp(h, 0.0f, 255.0f) : 0.0f;
  out.shade[i] = static_cast<std::int32_t>(shade);
}
inline void ProjectCell(const ColumnProjection& column, float h, std::int64_t y, float waterLevel,
                        ProjectedCells& out, std::int64_t i) {
  ProjectCell(column, h, column.HeightTerm(h), y, waterLevel, out, i);
}

// Cells y0 .. y0 + n - 1 of a column (cells points at cell y0; n <= kRunCells): on lanes when
// lanes is true, else one at a time. The results are the same.
void ProjectCells(const ColumnProjection& column, const float* cells, std::int64_t y0,
                  std::int64_t n, float waterLevel, bool lanes, ProjectedCells& out);
// The same for cells of any sample type: bytes on lanes as they are, other narrow cells first
// turned into the heights they mean, a run of floats, and projected as above.
void ProjectCells(const ColumnProjection& column, data::CellPointer cells, std::int64_t y0,
                  std::int64_t n, float waterLevel, bool lanes, ProjectedCells& out);

// The least and greatest finite heights of cells 0 .. n - 1, on lanes; false when none is
// finite.
bool FiniteSpan(const float* cells, std::int64_t n, float& least, float& greatest);
// The same for cells of any sample type (n at most kRunCells), bytes without turning them into
// floats.
bool FiniteSpan(data::CellPointer cells, std::int64_t n, float& least, float& greatest);

// The rows lo .. hi of its column that cell i of a projected run may set. In the terrain pass,
// with hidden lines its segment between its foot and its row put into 0 .. footMaxRow, and for
// ground (not water) whose row lies in the viewport (above footMaxRow) that row for its dot;
// without, the row of a dot of ground in the viewport. In the water pass (water, never with
// hide), the row of a dot below the water in the viewport. With seaDots (the terrain pass with
// hidden lines that keeps the water's dots too), a dot below the water counts as ground's does.
// False where it sets nothing.
inline bool CellRows(const ProjectedCells& p, std::int64_t i, bool hide, bool water,
                     std::int32_t footMaxRow, std::int32_t& lo, std::int32_t& hi,
                     bool seaDots = false) {
  constexpr std::int32_t kSeen = kCellReach | kCellRow;
  const std::int32_t flags = p.flags[i];
  if ((flags & kSeen) != kSeen) return false;
  // A cell of the kind whose dot this pass draws.
  const bool ground = seaDots || ((flags & kCellTerrain) != 0) != water;
  if (!hide) {
    lo = hi = p.py[i];
    return ground && p.py[i] >= 0 && p.py[i] < footMaxRow;
  }
  const std::int32_t py = p.py[i] < 0 ? 0 : p.py[i] > footMaxRow ? footMaxRow : p.py[i];
  const std::int32_t pf = p.pf[i];
  lo = pf < py ? pf : py;
  hi = pf < py ? py : pf;
  if (ground && py < footMaxRow) return true;
  if (pf == py) return false;  // a segment that ends where it starts
  if (pf < py) --hi;           // the end row is left out
  if (pf > py) ++lo;
  return true;
}

// Whether cell i may set a pixel that bits (a word of `words` for each viewport column, a bit
// for each row: FirstWriteSink's) do not mark written: CellRows gives rows, and they are not
// all marked, or not in one word.
inline bool CellMayWrite(const ProjectedCells& p, std::int64_t i, bool hide, bool water,
                         const std::uint64_t* bits, std::int32_t words, std::int32_t footMaxRow) {
  std::int32_t lo = 0;
  std::int32_t hi = 0;
  if (!CellRows(p, i, hide, water, footMaxRow, lo, hi)) return false;
  if ((lo >> 6) != (hi >> 6)) return true;
  const std::uint64_t mask =
      (~std::uint64_t{0} >> (63 - (hi & 63))) & (~std::uint64_t{0} << (lo & 63));
  return (bits[static_cast<std::int64_t>(p.px[i]) * words + (lo >> 6)] & mask) != mask;
}

// The cells that may write among a few of a run, so that the cells placed before them are seen:
// CellMayWrite for cells from .. to - 1 (from a multiple of kMayCells, to - from at most
// kMayCells) on lanes, bit i - from for cell i. The words of bits must be fewer than 2^31; a
// cell that sets nothing reads a word of column firstColumn, the first whose dots the cells can
// set.
constexpr std::int64_t kMayCells = 64;
std::uint64_t CellsMayWrite(const ProjectedCells& cells, std::int64_t from, std::int64_t to,
                            bool hide, bool water, const std::uint64_t* bits, std::int32_t words,
                            std::int32_t footMaxRow, std::int32_t firstColumn);

// Cells from .. to - 1 of a run of n cells of a column (cells points at its first, cell y0;
// from a multiple of kMayCells, to - from at most kMayCells), in the terrain pass with hidden
// lines: projected on lanes into out, as ProjectCells projects them, and bit i - from set for
// cell i where it may set a pixel outside the written span of its viewport column (spans, as
// FirstWriteSink::spans() keeps them; a cell that lies within it sets none). Only for the cells
// SpansTakeCells takes: floats, and bytes that each mean their own height.
// With `screen`, for the cells and view ScreenTakes takes (a positive zoom and divisor, and
// floats or bytes that each mean their own height with finite height terms), groups of cells
// that lie within their spans for certain, found from their ends and their greatest and least
// heights, are not projected into out; the bits are the same.
bool SpansTakeCells(data::CellPointer cells);
bool ScreenTakes(const ColumnProjection& column, data::CellPointer cells);
// Cells in `known` (bit i - from for cell i) are taken to lie within their spans: they are
// not projected either, where a whole vector of them is. With seaDots, a cell below the water
// may write where its dot lies outside its span too (CellRows with seaDots).
std::uint64_t ProjectMayWriteBySpans(const ColumnProjection& column, data::CellPointer cells,
                                     std::int64_t y0, std::int64_t from, std::int64_t to,
                                     std::int64_t n, float waterLevel, const std::uint32_t* spans,
                                     bool screen, std::uint64_t known, bool seaDots,
                                     ProjectedCells& out);

// For the cells that ScreenTakes takes (floats, and bytes that each mean their own height), cells
// y0 .. y0 + n - 1 of a column (n at most kRunCells), each tested on its own against the spans as
// they stand: bit k of within[c] set where cell 64 c + k sets no pixel outside the span of its
// viewport column, for certain, and bit c of `screened` set for each chunk of kMayCells cells that
// was tested at all. In the terrain pass with hidden lines (what ProjectMayWriteBySpans would find,
// never more), or in the water pass (waterPass: a cell above the water, or whose dot lies within
// the span or outside the viewport's rows, sets none). Within a span is within either of spans
// and earlier (FirstWriteSink::earlierSpans()) where earlier is given. In the terrain pass that
// keeps the water's dots (seaSpans: FirstWriteSink::seaSpans(), else null), a cell below the
// water whose segment ends where it starts is within only where its dot lies within its
// column's span there too. Spans only grow, so the answers hold however many pixels are written
// after.
struct SpanScreen {
  std::uint64_t within[kRunCells / kMayCells];
  std::uint32_t screened;
};
void ScreenBySpans(const ColumnProjection& column, data::CellPointer cells, std::int64_t y0,
                   std::int64_t n, float waterLevel, const std::uint32_t* spans,
                   const std::uint32_t* earlier, bool waterPass, const std::uint32_t* seaSpans,
                   SpanScreen& out);
// Whether ScreenBySpans can test any cell of the column: false where a chunk's cells reach more
// viewport columns than a vector holds (a zoom too great across the view).
bool ScreenBySpansTakes(const ColumnProjection& column);

// The instruction set the lanes run on now ("AVX2", "AVX3", ...), for benchmarks and tests: the
// name the running code was compiled under.
const char* CellLanesTarget();

// The instruction sets the lanes were compiled for and this CPU runs, best first.
std::vector<const char*> CellLanesTargets();

// For tests: the lanes run on the named one of CellLanesTargets() from now on (false, and no
// change, for any other name), or on the best again for nullptr. Not while a draw runs.
bool ForceCellLanesTarget(const char* name);

}  // namespace korvane::render::detail
