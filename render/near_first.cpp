#include "render/near_first.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <optional>

#include "platform/work_pool.h"
#include "render/mesh_cells.h"

namespace korvane::render::detail {

namespace {

// The cells of the water pass tested for passing over at once, within a run of kRunCells that
// could not be passed over whole: runs of a few pixels on the screen, since most of them hold
// no water or lie where the terrain has written every pixel. Most are passed over on the
// screen's answers alone; of 8, 16, 32 and 64 cells, 16 was measured to cost least (a frame of
// 8000 x 8000 bytes at zoom 0.1). The terrain and the plain dot plot take runs of kRunCells
// alone: few of those are passed over whole, and shorter runs (64, 128) were measured to cost
// more in their tests than they save, as were longer ones (512).
constexpr std::int64_t kNearRunCells = 16;
static_assert(kRunCells / kNearRunCells <= 32);  // the shorter runs of a run, a bit each

// The most cells of kMayCells that the screen left to be projected one at a time rather than
// on lanes (with hidden lines): the lanes take whole vectors, and most of theirs would be cells
// already found within.
constexpr int kAloneCells = 8;

// Below this |zoom sin a| a grid column's cells cross each viewport column in a window of over a
// hundred, and each window starts again below the rows the one before left: there the screen
// tests the earlier spans too (FirstWriteSink::earlierSpans), which elsewhere cost more than
// they save (a frame of 8000 x 8000 bytes at zoom 0.1).
constexpr double kLongWindows = 0.01;

// Pixels of columns c0 .. c1 and rows r0 .. r1.
struct Box {
  int c0, c1, r0, r1;
  bool empty() const { return c0 > c1 || r0 > r1; }
};

// A box holding every pixel that cells y0 .. y1 of column can set when their finite heights lie
// in least .. greatest: their dots, and with feet their hidden-line segments down to their feet;
// none where the projection cannot be bounded so.
//
// Within a column each step of the projection is monotonic: the horizontal offset in y, the
// depth in y, the vertical offset in the depth and the height term, the truncations and clamps
// in their argument. So the cells' pixels lie between those of the run's two ends at the two
// heights, and their feet between the ends' feet.
//
// byteTerms, where given, holds the height term of each byte, and least and greatest are bytes.
std::optional<Box> BoxOf(const ColumnProjection& column, std::int64_t y0, std::int64_t y1,
                         float least, float greatest, bool feet, const double* byteTerms) {
  const ColumnProjection::Terms t = column.terms();
  const ViewBounds& b = column.bounds();
  // The height terms of both heights, as HeightTerm forms them. A least height or divisor that
  // is no finite number (a grid whose first cell has none) leaves no finite term for any
  // height, and HeightTerm gives 0 for all; otherwise, where a term has no finite value,
  // HeightTerm puts 0 in its place, and the term is no longer monotonic in the height.
  double low = 0.0;
  double high = 0.0;
  if (byteTerms != nullptr && t.byteTermsFinite) {
    low = byteTerms[static_cast<int>(least)];
    high = byteTerms[static_cast<int>(greatest)];
  } else if (t.d != 0.0 && std::isfinite(t.minHeight) && !std::isnan(t.d)) {
    low = (static_cast<double>(least) - t.minHeight) / t.d;
    high = (static_cast<double>(greatest) - t.minHeight) / t.d;
    if (!std::isfinite(low) || !std::isfinite(high)) return std::nullopt;
  }
  const double xa = column.OffsetX(y0);
  const double xb = column.OffsetX(y1);
  if (std::isnan(xa) || std::isnan(xb)) return std::nullopt;
  Box box{};
  // A dot's column: originX + T(v) for minOffsetX < v < maxOffsetX.
  box.c0 = std::max(b.left, b.PixelX(std::max(std::min(xa, xb), b.minOffsetX)));
  box.c1 = std::min(b.right, b.PixelX(std::min(std::max(xa, xb), b.maxOffsetX)));

  const double da = column.DepthCosE(y0);
  const double db = column.DepthCosE(y1);
  double vLow = HUGE_VAL;
  double vHigh = -HUGE_VAL;
  for (const double depth : {da, db}) {
    for (const double term : {low, high}) {
      const double v = column.OffsetY(depth, term);
      if (std::isnan(v)) return std::nullopt;
      vLow = std::min(vLow, v);
      vHigh = std::max(vHigh, v);
    }
  }
  // A cell with a row at all has |v| < kOffsetLimit and its row put into -1 .. footMaxRow + 1;
  // a segment's end and a dot are further put into 0 .. footMaxRow.
  auto row = [&](double v) {
    const double inside = std::clamp(v, -kOffsetLimit, kOffsetLimit);
    return static_cast<int>(std::clamp<std::int64_t>(b.PixelY(inside), 0, b.footMaxRow));
  };
  box.r0 = row(vHigh);
  box.r1 = row(vLow);
  // Every row below the viewport: no dot is drawn, and a segment leaves that end row out.
  const bool below = box.r0 == b.footMaxRow;
  if (below) box.r1 = b.footMaxRow - 1;
  if (feet) {
    const int fa = column.FootRow(da);
    const int fb = column.FootRow(db);
    box.r0 = std::min({box.r0, fa, fb});
    if (!below) box.r1 = std::max({box.r1, fa, fb});
  }
  return box;
}

// What one sweep of columns draws with: everything fixed for the whole draw.
struct Sweep {
  const DrawRun& run;
  ViewBounds bounds;  // the run's, or those of the viewport columns one thread draws
  ColumnInputs in;
  std::int32_t x0;    // the first column of the far-to-near order
  std::int32_t step;  // its step
  std::int64_t columns;
  bool yDescends;  // the far-to-near order of y
  bool hide;
  bool filter;  // CellsMayWrite can index the sink's bits
  // The water pass whose dots the terrain pass keeps apart in the sink as it goes (the terrain
  // with hidden lines, its spans taken cell by cell): the water is then put where the terrain
  // has left pixels, and has no pass of its own. Null: none.
  const PassSetup* sea = nullptr;
  // For bytes that are their own heights, the height term of each byte (ColumnProjection's
  // HeightTerm, the same for every column), or null.
  const double* byteTerms = nullptr;
};

// Cells of column k of the far-to-near order (x = x0 + k * step), in the opposite order, into
// sink: the plain dot plot (pass nullptr) or one layered pass; its runs counted into total.
void ColumnNearFirst(const Sweep& s, const PassSetup* pass, std::int64_t k, FirstWriteSink& sink,
                     NearFirstCounts& total) {
  const ColumnInputs& in = s.in;
  const auto x = static_cast<std::int32_t>(s.x0 + k * s.step);
  const ColumnProjection column(s.run.view, s.bounds, x, in.nx, in.ny, in.zoom, in.minHeight);
  std::int64_t lo = 0;
  std::int64_t hi = in.ny;
  column.VisibleRows(lo, hi);
  const data::CellPointer cells =
      in.storage + static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(in.ny);
  const bool water = pass != nullptr && pass->pass == 0;
  const float waterLevel = pass != nullptr ? pass->waterLevel : 0.0f;
  const bool segments = pass != nullptr && pass->pass == 1 && s.hide;
  const bool seaDots = segments && s.sea != nullptr;
  const bool byteTerms = s.byteTerms != nullptr && cells.type() == data::SampleType::kUint8;
  const std::uint32_t* const earlier =
      std::fabs(in.zoom * s.run.view.sinA) < kLongWindows ? sink.earlierSpans() : nullptr;

  // A run none of whose cells can set a pixel not yet written.
  auto passOver = [&](data::CellPointer run, std::int64_t y0, std::int64_t n) {
    float least = 0.0f;
    float greatest = 0.0f;
    if (!FiniteSpan(run, n, least, greatest)) return true;  // no dot, no segment
    if (water) {
      if (!(least < waterLevel)) return true;  // no cell below the water
      greatest = std::min(greatest, waterLevel);
    }
    const std::optional<Box> box = BoxOf(column, y0, y0 + n - 1, least, greatest, segments,
                                         water || !byteTerms ? nullptr : s.byteTerms);
    return box && (box->empty() || sink.Written(box->c0, box->c1, box->r0, box->r1));
  };

  ProjectedCells projected;
  NearFirstCounts counts;
  // The terrain pass with hidden lines: each cell's rows tested against the written span of
  // its viewport column as it is projected.
  const bool bySpans = segments && in.lanes && SpansTakeCells(cells);
  // Cells screened first, one at a time (ScreenBySpans), or in groups where that cannot be
  // done: most of a dense grid's cells lie within their spans for certain, and are then not
  // projected. The water pass's cells too, from the spans the terrain pass has left.
  const bool screenable = in.lanes && SpansTakeCells(cells) && ScreenTakes(column, cells);
  const bool screen = segments && screenable;
  const bool byCell = screenable && ScreenBySpansTakes(column);
  const bool screenCells = segments && byCell;
  const bool screenWater = water && byCell;
  // One run of n cells from y0, passed over or projected and placed. A run among whose cells
  // the screen has found one that may write is projected without trying its box first: in
  // runs of 32, that box was found written in about one such run of eight.
  auto eachShort = [&](std::int64_t y0, std::int64_t n, bool filter, auto&& place,
                       bool screenedFirst) {
    const bool down = !s.yDescends;
    const data::CellPointer run = cells + static_cast<std::ptrdiff_t>(y0);
    if (!screenedFirst && passOver(run, y0, n)) {
      ++counts.passedOver;
      return;
    }
    ++counts.projected;
    counts.cells += n;
    if (bySpans || filter) {
      // A few cells at a time, each few tested after the cells before them are placed: against
      // the written spans as they are projected, or against the bits once the run is projected.
      if (!bySpans) ProjectCells(column, run, y0, n, waterLevel, in.lanes, projected);
      // Cells screened one at a time, the whole run against the spans as they stand.
      SpanScreen screened{};
      if (screenCells)
        ScreenBySpans(column, run, y0, n, waterLevel, sink.spans(), earlier, false,
                      seaDots ? sink.seaSpans() : nullptr, screened);
      const std::int64_t chunks = (n + kMayCells - 1) / kMayCells;
      for (std::int64_t c = 0; c < chunks; ++c) {
        const std::int64_t from = (down ? chunks - 1 - c : c) * kMayCells;
        const std::int64_t to = std::min(n, from + kMayCells);
        const std::int64_t chunk = from / kMayCells;
        const bool cellsDone = (screened.screened >> chunk & 1) != 0;
        const std::uint64_t everyCell =
            to - from >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (to - from)) - 1;
        if (cellsDone && screened.within[chunk] == everyCell) continue;  // none may write
        // Few cells left by the screen: each projected alone as it is reached, not on lanes.
        const std::uint64_t unknown = everyCell & ~screened.within[chunk];
        const bool alone = bySpans && cellsDone && std::popcount(unknown) <= kAloneCells;
        std::uint64_t m =
            alone     ? unknown
            : bySpans ? ProjectMayWriteBySpans(column, run, y0, from, to, n, waterLevel,
                                             sink.spans(), screen && !cellsDone,
                                             screened.within[chunk], seaDots, projected)
                    : CellsMayWrite(projected, from, to, s.hide, water, sink.bits(),
                                    static_cast<std::int32_t>(sink.words()),
                                    s.bounds.footMaxRow, s.bounds.left);
        auto take = [&](std::int64_t i) {
          if (alone) {
            if (byteTerms) {
              const std::uint8_t h = run.As<std::uint8_t>()[i];
              ProjectCell(column, h, s.byteTerms[h], y0 + i, waterLevel, projected, i);
            } else {
              ProjectCell(column, run[i], y0 + i, waterLevel, projected, i);
            }
          }
          std::int32_t lo = 0;
          std::int32_t hi = 0;
          // The spans as the cells before it have left them.
          if (bySpans &&
              !(CellRows(projected, i, true, false, s.bounds.footMaxRow, lo, hi, seaDots) &&
                !sink.InSpan(projected.px[i], lo, hi)))
            return;
          place(projected, i, y0 + i);
        };
        if (down) {
          for (; m != 0;) {
            const int b = 63 - std::countl_zero(m);
            m &= ~(std::uint64_t{1} << b);
            take(from + b);
          }
        } else {
          for (; m != 0; m &= m - 1) take(from + std::countr_zero(m));
        }
      }
      return;
    }
    ProjectCells(column, run, y0, n, waterLevel, in.lanes, projected);
    if (down) {
      for (std::int64_t i = n - 1; i >= 0; --i) place(projected, i, y0 + i);
    } else {
      for (std::int64_t i = 0; i < n; ++i) place(projected, i, y0 + i);
    }
  };
  // The cells in runs of kRunCells against the far-to-near order, each run passed over whole
  // or taken in shorter runs of runCells, each of those passed over or projected and its cells
  // handed to place(cells, i, y) one by one; with `filter` only those that CellsMayWrite finds
  // may set a pixel.
  auto each = [&](std::int64_t runCells, bool filter, auto&& place) {
    const bool down = !s.yDescends;
    for (std::int64_t done = 0; done < hi - lo;) {
      const std::int64_t whole = std::min(kRunCells, hi - lo - done);
      const std::int64_t top = down ? hi - done : lo + done + whole;  // past the run's end
      done += whole;
      if (whole > runCells && passOver(cells + static_cast<std::ptrdiff_t>(top - whole),
                                       top - whole, whole)) {
        ++counts.passedOver;
        continue;
      }
      // The water's cells screened one at a time, the whole run against the spans as they
      // stand: a shorter run all of whose cells are within is passed over.
      SpanScreen screened{};
      if (screenWater && whole > runCells)
        ScreenBySpans(column, cells + static_cast<std::ptrdiff_t>(top - whole), top - whole,
                      whole, waterLevel, sink.spans(), earlier, true, nullptr,
                      screened);
      // The shorter runs in order, those found within passed over: first which they are, a
      // bit each (at most kRunCells / kNearRunCells of them), then the others taken by their
      // bits, so that which are passed over costs no branch of its own.
      const std::int64_t parts = (whole + runCells - 1) / runCells;
      std::uint32_t left = 0;
      std::uint32_t screenedParts = 0;  // those whose cells the screen tested
      for (std::int64_t j = 0; j < parts; ++j) {
        const std::int64_t part = j * runCells;
        const std::int64_t n = std::min(runCells, whole - part);
        const std::int64_t at = down ? whole - part - n : part;  // its first cell in the run
        const std::uint64_t cellBits =
            n >= 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << n) - 1) << (at % kMayCells);
        const bool screenedHere = (screened.screened >> (at / kMayCells) & 1) != 0;
        const bool within = screenedHere && at % kMayCells + n <= kMayCells &&
                            (screened.within[at / kMayCells] & cellBits) == cellBits;
        left |= static_cast<std::uint32_t>(!within) << j;
        screenedParts |= static_cast<std::uint32_t>(screenedHere) << j;
      }
      counts.passedOver += parts - std::popcount(left);
      for (; left != 0; left &= left - 1) {
        const int j = std::countr_zero(left);
        const std::int64_t part = j * runCells;
        const std::int64_t n = std::min(runCells, whole - part);
        const std::int64_t y0 = down ? top - part - n : top - whole + part;
        eachShort(y0, n, filter, place, (screenedParts >> j & 1) != 0);
      }
    }
  };
  if (pass == nullptr) {
    each(kRunCells, false, PlainPlacer(s.run, in, x, sink));
  } else if (water) {
    each(kNearRunCells, s.filter, WaterPlacer(s.run, *pass, sink));
  } else {
    // Most cells of the terrain find every pixel they can set written: the lanes pass them
    // over a run at a time, and the runs are long, since few are passed over whole.
    auto hidden = [h = s.hide] { return h; };
    auto land = TerrainPlacer(s.run, in, x, hidden, sink);
    if (seaDots) {
      // A cell below the water: its segment, and its dot kept apart as the water's.
      each(kRunCells, s.filter, [&](const ProjectedCells& p, std::int64_t i, std::int64_t y) {
        land(p, i, y);
        if (!(p.flags[i] & kCellTerrain) && DotInView(p, i, s.run.bounds))
          sink.SeaDot(p.px[i], p.py[i]);
      });
    } else {
      each(kRunCells, s.filter, land);
    }
  }
  total.projected += counts.projected;
  total.passedOver += counts.passedOver;
  total.cells += counts.cells;
}

// Columns begin .. end - 1 of one pass (or of the plain dot plot), nearest first.
void PassNearFirst(const Sweep& s, const PassSetup* pass, std::int64_t begin, std::int64_t end,
                   FirstWriteSink& sink, NearFirstCounts& counts) {
  for (std::int64_t k = end - 1; k >= begin; --k) ColumnNearFirst(s, pass, k, sink, counts);
}

// The passes in their order (the plain dot plot: nullptr alone), every column of each into sink.
// A draw that may take more than one thread, of a grid not too small for them, shares the
// viewport's columns out: each thread draws every pass into its own band of them, taking only
// the cells whose dots (and so whose segments) lie there, straight into sink. No pixel is
// written by two threads and each pixel sees its writes in the order of one thread, so the
// picture is that of the whole sweep on one thread; no thread reads another's bits or spans.
void PassesNearFirst(const Sweep& s, std::initializer_list<const PassSetup*> passes,
                     FirstWriteSink& sink) {
  const DrawRun& run = s.run;
  platform::WorkPool* const pool = run.threading.pool;
  const int width = s.bounds.right - s.bounds.left + 1;
  const int threads = std::min(run.threads, width);
  const bool split = pool != nullptr && threads > 1 &&
                     std::int64_t{run.grid.nx()} * run.grid.ny() >= run.threading.minCells;
  NearFirstCounts counts[kMaxDrawThreads];
  auto band = [&](const ViewBounds& bounds, NearFirstCounts& count) {
    Sweep own = s;
    own.bounds = bounds;
    for (const PassSetup* pass : passes) PassNearFirst(own, pass, 0, s.columns, sink, count);
    if (s.sea != nullptr) sink.SeaDotsIn(bounds.left, bounds.right, s.sea->colour);
  };
  if (!split) {
    band(s.bounds, counts[0]);
  } else {
    pool->Run(threads, [&](int t, int n) {
      const int first = s.bounds.left + static_cast<int>(std::int64_t{width} * t / n);
      const int last = s.bounds.left + static_cast<int>(std::int64_t{width} * (t + 1) / n) - 1;
      band(n == 1 ? s.bounds : s.bounds.Columns(first, last), counts[t]);
    });
  }
  if (NearFirstCounts* total = run.threading.counts) {
    for (const NearFirstCounts& c : counts) {
      total->projected += c.projected;
      total->passedOver += c.passedOver;
      total->cells += c.cells;
    }
  }
}

std::optional<FirstWriteSink> MakeSink(DrawRun& run, bool seaDots) {
  try {
    return FirstWriteSink(run.canvas, run.viewport, seaDots);
  } catch (const std::exception&) {
    // No room for the water's bits: the water gets a pass of its own; none for the bits at
    // all: the draw goes far to near.
    if (seaDots) return MakeSink(run, false);
    return std::nullopt;
  }
}

}  // namespace

bool NearFirst(const DrawRun& run) {
  const data::HeightGrid& grid = run.grid;
  return run.threading.nearFirst && run.host.AnswersFixed() && run.canvas.trace() == nullptr &&
         grid.hasStorage() && grid.nx() > 0 && grid.ny() > 0 && run.viewport.width > 0 &&
         run.viewport.height > 0;
}

bool DrawPlainNearFirst(DrawRun& run) {
  std::optional<FirstWriteSink> sink = MakeSink(run, false);
  if (!sink) return false;
  const data::HeightGrid& grid = run.grid;
  const Sweep s{run, run.bounds, TakeInputs(run), 0, 1, grid.nx(), false, false, false};
  PassesNearFirst(s, {nullptr}, *sink);
  RenderLoopState& loop = run.scene.loop;
  loop.x = grid.nx();
  loop.y = PlainRowsLeft(grid);
  return true;
}

bool DrawLayeredNearFirst(DrawRun& run, const PassSetup& water, const PassSetup& land) {
  const ColumnInputs in = TakeInputs(run);
  const bool hide = run.host.HiddenLines();
  // The water's dots go with the terrain where its cells are all taken by their spans.
  const bool seaDots = hide && in.lanes && SpansTakeCells(in.storage);
  std::optional<FirstWriteSink> sink = MakeSink(run, seaDots);
  if (!sink) return false;
  RenderLoopState& loop = run.scene.loop;
  const std::int64_t columns = (std::int64_t{loop.xEnd} - loop.x) * loop.xStep;
  const bool filter =
      static_cast<std::int64_t>(run.viewport.width) * static_cast<std::int64_t>(sink->words()) <
      (std::int64_t{1} << 31);
  Sweep s{run, run.bounds, in, loop.x, loop.xStep, columns, loop.yStep < 0, hide, filter};
  double byteTerms[256];
  if (SpansTakeCells(in.storage) && in.storage.type() == data::SampleType::kUint8) {
    const ColumnProjection column(run.view, run.bounds, 0, in.nx, in.ny, in.zoom, in.minHeight);
    for (int b = 0; b < 256; ++b) byteTerms[b] = column.HeightTerm(b);
    s.byteTerms = byteTerms;
  }
  if (sink->KeepsSeaDots()) {
    s.sea = &water;
    PassesNearFirst(s, {&land}, *sink);
  } else {
    PassesNearFirst(s, {&land, &water}, *sink);
  }
  loop.y = LayeredRowsLeft(loop);
  loop.x = loop.xEnd;
  loop.pass = 2;
  return true;
}

}  // namespace korvane::render::detail
