// The projection of a run of cells on SIMD lanes, compiled once for each instruction set by
// Highway's foreach_target (this file includes itself), and one cell at a time.
#include "render/cell_lanes.h"

#include <cpuid.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <type_traits>
#include <vector>

#include "render/pixel_sinks.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/cell_lanes.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace korvane::render::detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A vector of heights from cells of type T (float, or bytes that mean their own value).
template <class D, typename T>
HWY_INLINE hn::Vec<D> LoadHeights(D d, const T* from) {
  if constexpr (std::is_same_v<T, float>) {
    return hn::PromoteTo(d, hn::LoadU(hn::Rebind<float, D>(), from));
  } else {
    const hn::Rebind<std::int32_t, D> di;
    return hn::PromoteTo(d, hn::PromoteTo(di, hn::LoadU(hn::Rebind<std::uint8_t, D>(), from)));
  }
}

// Lane for lane the operations of ColumnProjection and ProjectOneByOne below, in their order:
// the constants of a column made once, then the cells of a vector at a time. Cells of type T
// (float, or bytes that mean their own value); bytes make some steps needless: a byte is a
// finite height of 0 .. 255, which is its own shade, and its height term is finite for every
// byte where it is for 0 and 255.
template <class D, typename T>
struct ColumnLanes {
  using Cell = T;
  static constexpr bool kBytes = std::is_same_v<T, std::uint8_t>;
  using DI = hn::Rebind<std::int32_t, D>;
  using VI = hn::Vec<DI>;
  // One vector of projected cells, as ProjectedCells holds them.
  struct Cells {
    VI px, py, pf, shade, flags;
  };

  ColumnLanes(const ColumnProjection::Terms& t, float waterLevel)
      : zoom(hn::Set(d, t.zoom)),
        sinA(hn::Set(d, t.sinA)),
        cosA(hn::Set(d, t.cosA)),
        cosE(hn::Set(d, t.cosE)),
        divisor(hn::Set(d, t.d)),
        minHeight(hn::Set(d, t.minHeight)),
        xCos(hn::Set(d, t.xCos)),
        xSin(hn::Set(d, t.xSin)),
        footTerm(hn::Set(d, t.footTerm)),
        water(hn::Set(d, static_cast<double>(waterLevel))),
        minX(hn::Set(d, t.bounds.minOffsetX)),
        maxX(hn::Set(d, t.bounds.maxOffsetX)),
        limit(hn::Set(d, kOffsetLimit)),
        originX(hn::Set(di, t.bounds.originX)),
        originY(hn::Set(d, static_cast<double>(t.bounds.originY))),
        // PixelY clamped to -1 .. footMaxRow + 1 is originY minus a truncation clamped to these
        // bounds.
        truncLow(hn::Set(d, static_cast<double>(t.bounds.originY - (t.bounds.footMaxRow + 1)))),
        truncHigh(hn::Set(d, static_cast<double>(t.bounds.originY + 1))),
        footBottom(hn::Set(d, static_cast<double>(t.bounds.footMaxRow))),
        halfY(t.halfY),
        leftColumn(t.bounds.left),
        rightColumn(t.bounds.right),
        flat(t.d == 0.0),
        termsFinite(kBytes && !flat && t.byteTermsFinite) {}

  // Y(y) of cells y .. y + Lanes - 1: whole numbers far below 2^53, so adding the lane's index
  // is exact.
  HWY_INLINE hn::Vec<D> YOf(std::int64_t y) const {
    return hn::Add(hn::Set(d, static_cast<double>(y - halfY)), hn::Iota(d, 0.0));
  }

  // depth * cos e, and the height term, as ColumnProjection forms them.
  HWY_INLINE hn::Vec<D> DepthCosE(hn::Vec<D> Y) const {
    return hn::Mul(hn::Add(hn::Mul(Y, cosA), xSin), cosE);
  }
  HWY_INLINE hn::Vec<D> HeightTerm(hn::Vec<D> h) const {
    if (termsFinite) return hn::Div(hn::Sub(h, minHeight), divisor);
    if (flat) return hn::Zero(d);
    const auto q = hn::Div(hn::Sub(h, minHeight), divisor);
    return hn::IfThenElseZero(hn::IsFinite(q), q);
  }
  // The dot's column put into the viewport's: as px for a dot inside it, and a column beside
  // the dot's nearest for one outside.
  HWY_INLINE VI ColumnWithin(hn::Vec<D> Y) const {
    const auto vx = hn::Mul(zoom, hn::Sub(xCos, hn::Mul(Y, sinA)));
    const auto column = hn::Add(originX, hn::DemoteTo(di, hn::Min(hn::Max(vx, minX), maxX)));
    return hn::Min(hn::Max(column, hn::Set(di, leftColumn)), hn::Set(di, rightColumn));
  }
  // The foot row, as Project forms it.
  HWY_INLINE hn::Vec<D> FootRow(hn::Vec<D> depthCosE) const {
    auto foot = hn::Sub(originY, hn::Trunc(hn::Mul(zoom, hn::Add(depthCosE, footTerm))));
    foot = hn::IfThenElse(hn::Ge(foot, hn::Zero(d)), foot, hn::Zero(d));
    return hn::Min(foot, footBottom);
  }

  // The cells with heights h and Y(y) Y.
  HWY_INLINE Cells Project(hn::Vec<D> h, hn::Vec<D> Y) const {
    const auto zero = hn::Zero(d);
    const auto vx = hn::Mul(zoom, hn::Sub(xCos, hn::Mul(Y, sinA)));
    const auto inX = hn::And(hn::Gt(vx, minX), hn::Lt(vx, maxX));
    const auto depthCosE = DepthCosE(Y);
    const auto vy = hn::Mul(zoom, hn::Add(depthCosE, HeightTerm(h)));
    const auto row = hn::Lt(hn::Abs(vy), limit);
    const auto reach = kBytes ? inX : hn::And(hn::IsFinite(h), inX);
    const auto terrain = hn::Not(hn::Lt(h, water));
    const auto flags =
        hn::Add(hn::Add(hn::IfThenElseZero(reach, hn::Set(d, 1.0)),
                        hn::IfThenElseZero(row, hn::Set(d, 2.0))),
                hn::IfThenElseZero(terrain, hn::Set(d, 4.0)));

    const auto ty = hn::Min(hn::Max(hn::Trunc(hn::IfThenElseZero(row, vy)), truncLow), truncHigh);
    const auto foot = FootRow(depthCosE);  // a row that is no number: 0
    VI shade;
    if constexpr (kBytes) {
      shade = hn::DemoteTo(di, h);
    } else {
      shade = hn::DemoteTo(
          di, hn::IfThenElseZero(hn::IsFinite(h), hn::Min(hn::Max(h, zero), hn::Set(d, 255.0))));
    }
    return {hn::Add(originX, hn::DemoteTo(di, hn::IfThenElseZero(inX, vx))),
            hn::DemoteTo(di, hn::Sub(originY, ty)), hn::DemoteTo(di, foot), shade,
            hn::DemoteTo(di, flags)};
  }

  static HWY_INLINE void Store(const Cells& c, ProjectedCells& out, std::int64_t i) {
    const DI di;
    hn::StoreU(c.px, di, out.px + i);
    hn::StoreU(c.py, di, out.py + i);
    hn::StoreU(c.pf, di, out.pf + i);
    hn::StoreU(c.shade, di, out.shade + i);
    hn::StoreU(c.flags, di, out.flags + i);
  }

  D d;
  DI di;
  hn::Vec<D> zoom, sinA, cosA, cosE, divisor, minHeight, xCos, xSin, footTerm, water, minX, maxX,
      limit;
  VI originX;
  hn::Vec<D> originY, truncLow, truncHigh, footBottom;
  std::int64_t halfY;
  std::int32_t leftColumn;
  std::int32_t rightColumn;
  bool flat;         // HeightTerm is 0 for every cell
  bool termsFinite;  // bytes whose height terms are all finite
};

// The heights of cells from .. from + Lanes - 1 of a run of n, without reading past its end.
template <class D, typename T>
HWY_INLINE hn::Vec<D> HeightsAt(D d, const T* cells, std::int64_t from, std::int64_t n) {
  const auto N = static_cast<std::int64_t>(hn::Lanes(d));
  if (n - from >= N) return LoadHeights(d, cells + from);
  HWY_ALIGN T tail[16] = {};
  std::copy_n(cells + from, std::clamp<std::int64_t>(n - from, 0, N), tail);
  return LoadHeights(d, tail);
}

template <typename T>
void ProjectLanesOf(const ColumnProjection::Terms& t, const T* cells, std::int64_t y0,
                    std::int64_t n, float waterLevel, ProjectedCells& out) {
  const hn::ScalableTag<double> d;
  const auto N = static_cast<std::int64_t>(hn::Lanes(d));
  static_assert(kRunCells % 16 == 0);  // a whole number of vectors of up to 16 lanes
  const ColumnLanes<decltype(d), T> lanes(t, waterLevel);
  for (std::int64_t i = 0; i < n; i += N)
    lanes.Store(lanes.Project(HeightsAt(d, cells, i, n), lanes.YOf(y0 + i)), out, i);
}

// The screening of ProjectSpansLanesOf below, for the cells ScreenTakes takes (a positive zoom
// and divisor, and bytes that each mean their own height with finite height terms, or floats):
// bit j set for the group of cells from + 4j .. from + 4j + 3 whose every cell lies within its
// span for certain, four groups on the lanes at once. Within a column each step of the projection is
// monotonic in y and in the height, so a group's dots lie between the dots of its ends at its
// greatest and least finite heights (where their height terms are finite), in the viewport
// columns between those of its ends (at most two, for zoom * |sin a| below a third), and its
// feet between its ends' feet; a cell without a finite height sets nothing. Each cell's rows
// lie between its dot row (put into the viewport's rows) and its foot row: within the span
// from row `first` to row `last` where both of those are. A byte's dot lies no lower than its
// foot, since the foot stands at height 0, so for bytes the dot row's least and the foot row's
// greatest bound are enough. The dot row is originY - T(v), with T(v) the truncation of the
// vertical offset v: T(v) <= K exactly when v < K + 1 (K >= 0) or v <= K (K < 0), and T(v) >= J
// exactly when v >= J (J >= 1) or v > J - 1 (J <= 0).
template <class Lanes>
HWY_INLINE std::uint64_t GroupsWithinSpans(const Lanes& lanes,
                                           const typename Lanes::Cell* cells, std::int64_t y0,
                                           std::int64_t from, std::int64_t to, std::int64_t n,
                                           const std::uint32_t* spans) {
#if HWY_TARGET == HWY_SCALAR
  (void)lanes, (void)cells, (void)y0, (void)from, (void)to, (void)n, (void)spans;
  return 0;  // not called: a vector holds one cell
#else
  const hn::ScalableTag<double> d;
  const typename Lanes::DI di;
  const hn::RebindToUnsigned<decltype(di)> du;
  const auto zero = hn::Zero(d);
  const auto one = hn::Set(d, 1.0);
  const auto low16 = hn::Set(di, 0xFFFF);
  const auto apart = hn::Mul(hn::Iota(d, 0.0), hn::Set(d, 4.0));  // the groups' first cells
  const auto three = hn::Set(d, 3.0);
  std::uint64_t within = 0;  // bit j: group j, cells from + 4j .. from + 4j + 3
  for (std::int64_t i = from; i < to; i += 16) {
    // The greatest and least finite heights of each group, from the cells up to the run's end.
    hn::Vec<decltype(d)> greatest, least;
    if constexpr (Lanes::kBytes) {
      const hn::Repartition<std::uint8_t, decltype(du)> d8;  // four bytes a lane of du
      HWY_ALIGN std::uint8_t tail[16] = {};  // zeros past the end: no byte is less
      const std::uint8_t* bytes = cells + i;
      if (n - i < 16) {
        std::copy_n(cells + i, n - i, tail);
        bytes = tail;
      }
      const auto b = hn::LoadU(d8, bytes);
      auto m = hn::Max(b, hn::BitCast(d8, hn::ShiftRight<8>(hn::BitCast(du, b))));
      m = hn::Max(m, hn::BitCast(d8, hn::ShiftRight<16>(hn::BitCast(du, m))));
      greatest = hn::PromoteTo(
          d, hn::BitCast(di, hn::And(hn::BitCast(du, m), hn::Set(du, 0xFF))));
      least = greatest;  // not needed for bytes
    } else {
      const hn::Rebind<float, decltype(d)> df;  // a group a vector
      HWY_ALIGN float tail[16];
      const float* heights = cells + i;
      if (n - i < 16) {
        std::fill_n(tail, 16, std::numeric_limits<float>::quiet_NaN());  // no height
        std::copy_n(cells + i, n - i, tail);
        heights = tail;
      }
      HWY_ALIGN double high[4];
      HWY_ALIGN double low[4];
      for (int g = 0; g < 4; ++g) {
        const auto h = hn::LoadU(df, heights + 4 * g);
        const auto finite = hn::IsFinite(h);
        high[g] = hn::GetLane(hn::MaxOfLanes(df, hn::IfThenElse(finite, h, hn::Set(df, -HUGE_VALF))));
        low[g] = hn::GetLane(hn::MinOfLanes(df, hn::IfThenElse(finite, h, hn::Set(df, HUGE_VALF))));
      }
      greatest = hn::Load(d, high);
      least = hn::Load(d, low);
    }
    const auto Ya = hn::Add(hn::Set(d, static_cast<double>(y0 + i - lanes.halfY)), apart);
    const auto Yb = hn::Add(Ya, three);
    const auto depthA = lanes.DepthCosE(Ya);
    const auto depthB = lanes.DepthCosE(Yb);
    const auto spanA = hn::BitCast(di, hn::GatherIndex(du, spans, lanes.ColumnWithin(Ya)));
    const auto spanB = hn::BitCast(di, hn::GatherIndex(du, spans, lanes.ColumnWithin(Yb)));
    const auto firstRow =
        hn::PromoteTo(d, hn::Max(hn::And(spanA, low16), hn::And(spanB, low16)));
    const auto lastRow = hn::PromoteTo(
        d, hn::Min(hn::BitCast(di, hn::ShiftRight<16>(hn::BitCast(du, spanA))),
                   hn::BitCast(di, hn::ShiftRight<16>(hn::BitCast(du, spanB)))));
    const auto footA = lanes.FootRow(depthA);
    const auto footB = lanes.FootRow(depthB);
    // The highest dot: no dot row above first.
    const auto highTerm = hn::Div(hn::Sub(greatest, lanes.minHeight), lanes.divisor);
    const auto top = hn::Max(hn::Mul(lanes.zoom, hn::Add(depthA, highTerm)),
                             hn::Mul(lanes.zoom, hn::Add(depthB, highTerm)));
    const auto K = hn::Sub(lanes.originY, firstRow);
    const auto nonNegative = hn::Ge(K, zero);
    const auto belowFirst = hn::Or(hn::Eq(firstRow, zero),
                                   hn::Or(hn::And(nonNegative, hn::Lt(top, hn::Add(K, one))),
                                          hn::AndNot(nonNegative, hn::Le(top, K))));
    auto inside = hn::And(hn::And(hn::Le(firstRow, lanes.footBottom),
                                  hn::Le(hn::Max(footA, footB), lastRow)),
                          hn::And(belowFirst, hn::IsFinite(highTerm)));
    if constexpr (!Lanes::kBytes) {
      // The lowest dot: no dot row below last; no foot above first.
      const auto lowTerm = hn::Div(hn::Sub(least, lanes.minHeight), lanes.divisor);
      const auto bottom = hn::Min(hn::Mul(lanes.zoom, hn::Add(depthA, lowTerm)),
                                  hn::Mul(lanes.zoom, hn::Add(depthB, lowTerm)));
      const auto J = hn::Sub(lanes.originY, lastRow);
      const auto positive = hn::Ge(J, one);
      const auto aboveLast =
          hn::Or(hn::Ge(lastRow, lanes.footBottom),
                 hn::Or(hn::And(positive, hn::Ge(bottom, J)),
                        hn::AndNot(positive, hn::Gt(bottom, hn::Sub(J, one)))));
      inside = hn::And(inside, hn::And(hn::And(aboveLast, hn::IsFinite(lowTerm)),
                                       hn::Ge(hn::Min(footA, footB), firstRow)));
    }
    std::uint8_t bits[8] = {};
    hn::StoreMaskBits(d, inside, bits);
    within |= static_cast<std::uint64_t>(bits[0] & 0xF) << ((i - from) / 4);
  }
  return within;
#endif
}

// Cells from .. to - 1 of a run of n (from a multiple of kMayCells, to - from at most kMayCells)
// projected as ProjectLanesOf projects them, in the terrain pass with hidden lines, and the
// cells among them that may write: those whose rows (CellRows) do not lie within the written
// span of their viewport column (spans: FirstWriteSink::spans()). With `screen`, the groups of
// four that GroupsWithinSpans finds within their spans are neither projected nor stored.
template <typename T>
std::uint64_t ProjectSpansLanesOf(const ColumnProjection::Terms& t, const T* cells,
                                  std::int64_t y0, std::int64_t from, std::int64_t to,
                                  std::int64_t n, float waterLevel, const std::uint32_t* spans,
                                  bool screen, std::uint64_t known, bool seaDots,
                                  ProjectedCells& out) {
  const hn::ScalableTag<double> d;
  using Lanes = ColumnLanes<decltype(d), T>;
  const typename Lanes::DI di;
  const hn::RebindToUnsigned<decltype(di)> du;
  const auto N = static_cast<std::int64_t>(hn::Lanes(d));
  const Lanes lanes(t, waterLevel);
  const auto seenBits = hn::Set(di, kCellReach | kCellRow);
  const auto groundBit = hn::Set(di, kCellTerrain);
  const auto zero = hn::Zero(di);
  const auto one = hn::Set(di, 1);
  const auto bottom = hn::Set(di, t.bounds.footMaxRow);
  const auto low16 = hn::Set(di, 0xFFFF);
  const auto leftColumn = hn::Set(di, t.bounds.left);  // read by a cell that sets nothing
  // With the water's dots, every cell's dot counts as ground's does.
  const auto allGround = hn::FirstN(di, seaDots ? static_cast<std::size_t>(N) : 0);
  // The vectors left to project, a bit each (at most 64 of them: N >= 1, to - from <= 64),
  // taken by their bits, so that which are left costs no branch of its own.
  const std::int64_t vectors = (to - from + N - 1) / N;
  std::uint64_t left = vectors >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << vectors) - 1;
  if (known != 0 && N == 4) {
    // A vector is left out when all its four cells are known to lie within: bit 4v of `all4`
    // for vector v, gathered into bit v.
    std::uint64_t all4 = known & known >> 1 & known >> 2 & known >> 3 & 0x1111111111111111u;
    all4 = (all4 | all4 >> 3) & 0x0303030303030303u;
    all4 = (all4 | all4 >> 6) & 0x000F000F000F000Fu;
    all4 = (all4 | all4 >> 12) & 0x000000FF000000FFu;
    all4 = (all4 | all4 >> 24) & 0xFFFFu;
    left &= ~all4;
  } else if (known != 0) {
    // A vector is left out when all its cells are known to lie within.
    const std::uint64_t all = N >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << N) - 1;
    for (std::int64_t v = 0; v < vectors; ++v) {
      const std::int64_t cellsIn = std::min(N, to - from - v * N);
      const std::uint64_t want = cellsIn >= N ? all : (std::uint64_t{1} << cellsIn) - 1;
      if ((known >> (v * N) & want) == want) left &= ~(std::uint64_t{1} << v);
    }
  }
  // Groups of four cells screened, one group a vector.
  if (screen && N == 4 && 3.0 * std::fabs(t.zoom * t.sinA) < 0.99)
    left &= ~GroupsWithinSpans(lanes, cells, y0, from, to, n, spans);
  std::uint64_t may = 0;
  for (; left != 0; left &= left - 1) {
    const std::int64_t i = from + N * std::countr_zero(left);
    const auto Y = lanes.YOf(y0 + i);
    const typename Lanes::Cells c = lanes.Project(HeightsAt(d, cells, i, n), Y);
    Lanes::Store(c, out, i);
    // CellRows with hidden lines, as MayWriteLanes forms them.
    const auto seen = hn::Eq(hn::And(c.flags, seenBits), seenBits);
    const auto ground = hn::Or(hn::Eq(hn::And(c.flags, groundBit), groundBit), allGround);
    const auto py = hn::Min(hn::Max(c.py, zero), bottom);
    const auto segment = hn::Not(hn::And(ground, hn::Lt(py, bottom)));
    const auto lo =
        hn::Add(hn::Min(c.pf, py), hn::IfThenElseZero(hn::And(segment, hn::Gt(c.pf, py)), one));
    const auto hi =
        hn::Sub(hn::Max(c.pf, py), hn::IfThenElseZero(hn::And(segment, hn::Lt(c.pf, py)), one));
    const auto sets = hn::AndNot(hn::And(segment, hn::Eq(c.pf, py)), seen);
    // A cell that sets nothing reads the span of the bounds' first column, harmlessly; its
    // answer is no.
    const auto span =
        hn::BitCast(di, hn::GatherIndex(du, spans, hn::IfThenElse(sets, c.px, leftColumn)));
    const auto first = hn::And(span, low16);
    const auto last = hn::BitCast(di, hn::ShiftRight<16>(hn::BitCast(du, span)));
    const auto inside = hn::Not(hn::Or(hn::Lt(lo, first), hn::Gt(hi, last)));
    std::uint8_t bits[8] = {};
    hn::StoreMaskBits(di, hn::AndNot(inside, sets), bits);
    const std::uint64_t vector = N < 8 ? bits[0] & ((1u << N) - 1) : bits[0];
    may |= vector << (i - from);
  }
  const std::uint64_t kept = to - from >= 64 ? ~std::uint64_t{0}
                                             : (std::uint64_t{1} << (to - from)) - 1;
  return may & kept;
}

void ProjectLanes(const ColumnProjection::Terms& t, const float* cells, std::int64_t y0,
                  std::int64_t n, float waterLevel, ProjectedCells& out) {
  ProjectLanesOf(t, cells, y0, n, waterLevel, out);
}
void ProjectByteLanes(const ColumnProjection::Terms& t, const std::uint8_t* cells,
                      std::int64_t y0, std::int64_t n, float waterLevel, ProjectedCells& out) {
  ProjectLanesOf(t, cells, y0, n, waterLevel, out);
}
std::uint64_t ProjectSpansLanes(const ColumnProjection::Terms& t, const float* cells,
                                std::int64_t y0, std::int64_t from, std::int64_t to,
                                std::int64_t n, float waterLevel, const std::uint32_t* spans,
                                bool screen, std::uint64_t known, bool seaDots,
                                ProjectedCells& out) {
  return ProjectSpansLanesOf(t, cells, y0, from, to, n, waterLevel, spans, screen, known, seaDots,
                             out);
}
std::uint64_t ProjectByteSpansLanes(const ColumnProjection::Terms& t, const std::uint8_t* cells,
                                    std::int64_t y0, std::int64_t from, std::int64_t to,
                                    std::int64_t n, float waterLevel, const std::uint32_t* spans,
                                    bool screen, std::uint64_t known, bool seaDots,
                                    ProjectedCells& out) {
  return ProjectSpansLanesOf(t, cells, y0, from, to, n, waterLevel, spans, screen, known, seaDots,
                             out);
}

// Bit k - from set for each of cells from .. to - 1 (to - from at most 64, cells up to n) whose
// byte is below waterLevel: below ceil(waterLevel), on lanes of bytes.
std::uint64_t SeaBits(const std::uint8_t* cells, std::int64_t from, std::int64_t to,
                      std::int64_t n, float waterLevel) {
  const std::int64_t count = to - from;
  const std::uint64_t all = count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  if (!(waterLevel > 0.0f)) return 0;  // no byte is below
  if (waterLevel > 255.0f) return all;
  const auto below = static_cast<int>(std::ceil(waterLevel)) - 1;  // bytes up to it
  std::uint64_t sea = 0;
#if HWY_TARGET == HWY_SCALAR
  for (std::int64_t i = from; i < to; ++i)
    if (cells[i] <= below) sea |= std::uint64_t{1} << (i - from);
  (void)n;
#else
  const hn::ScalableTag<std::uint8_t> d8;
  const auto N8 = static_cast<std::int64_t>(hn::Lanes(d8));
  const auto most = hn::Set(d8, static_cast<std::uint8_t>(below));
  for (std::int64_t i = from; i < to; i += N8) {
    HWY_ALIGN std::uint8_t tail[64] = {};
    const std::uint8_t* bytes = cells + i;
    if (n - i < N8) {
      std::copy_n(cells + i, n - i, tail);
      bytes = tail;
    }
    const auto b = hn::LoadU(d8, bytes);
    std::uint8_t bits[8] = {};
    hn::StoreMaskBits(d8, hn::Eq(hn::Min(b, most), b), bits);
    std::uint64_t lanes = 0;
    std::memcpy(&lanes, bits, static_cast<std::size_t>((N8 + 7) / 8));
    sea |= (i - from) < 64 ? lanes << (i - from) : 0;
  }
#endif
  return sea & all;
}

// ScreenBySpans: the cells of a run (bytes, or floats), each tested on float lanes against the
// span of its viewport column, bit k of within[c] set where cell 64 c + k sets no pixel outside
// it for certain. The bounds hold the error of that arithmetic, so that no cell is taken whose
// exact projection could write; a cell near a bound is left to the projection.
//
// Where a cell's rows lie: its dot row is originY - T(vy), vy = zoom * (depth * cos e +
// (h - minHeight) / d), put into 0 .. footMaxRow; its foot row originY - T(vf), vf the same
// without the height's term, put there too. In the terrain pass it sets nothing outside a span
// from row F to row L when
// - both rows lie within the span: a row is no less than F where F is 0 or T(v) <= K =
//   originY - F, which holds where v < K + 1 (K >= 0) or v <= K (K < 0), and no more than L
//   where L is the last row or T(v) >= J = originY - L, which holds where v >= J; for bytes the
//   dot lies no lower than the foot (GroupsWithinSpans), so that its row's least and the foot
//   row's greatest bound are enough;
// - or both rows are footMaxRow (T(v) <= originY - footMaxRow): a segment that ends where it
//   starts, since a dot on that row is not drawn;
// - or it is water with T(vf) = T(vy): its segment, too, ends where it starts.
// In the water pass a cell sets nothing where it lies above the water, or where its dot row
// lies within the span or outside the viewport's rows. A cell without a finite height sets
// nothing in either.
//
// vy = a + b Y + c h and vf = a + b Y as real numbers; `slack` bounds how far the double
// arithmetic of the projection and the float arithmetic here may each be from them (for
// floats a share of it, 2^-19 |c h|, comes from each cell's own height, since a grid's cells
// may lie outside its range). The cells of a chunk lie in the viewport's columns (the draw
// takes only the rows VisibleRows finds): those of its two ends and between, at most a vector
// of them, whose bounds make a table; a cell's entry is T(vx) + originX - c0, from the low
// bits of that whole number plus 2^23 as a float, and a cell whose offset vx lies within
// offsetSlack of a whole number, where the entry could be its neighbour's, is not taken.
template <typename T, bool kEarlier>
void ScreenSpansLanesOf(const ColumnProjection::Terms& t, const T* cells, std::int64_t y0,
                        std::int64_t n, float waterLevel, const std::uint32_t* spans,
                        const std::uint32_t* earlier, bool waterPass,
                        const std::uint32_t* seaSpans, SpanScreen& out) {
#if HWY_TARGET == HWY_SCALAR
  (void)t, (void)cells, (void)y0, (void)n, (void)waterLevel, (void)spans, (void)earlier,
      (void)waterPass, (void)seaSpans, (void)out;
#else
  constexpr bool kBytes = std::is_same_v<T, std::uint8_t>;
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const hn::RebindToUnsigned<decltype(df)> du;
  const hn::Rebind<std::uint8_t, decltype(di)> d8;
  const auto Nf = static_cast<std::int64_t>(hn::Lanes(df));
  const ViewBounds& b = t.bounds;
  if (!(t.zoom > 0 && t.d > 0)) return;
  // The affine forms, and how far from them each arithmetic may be: a few roundings of the
  // largest term each, taken generously.
  const double slopeY = t.zoom * t.cosA * t.cosE;
  const double base = t.zoom * (t.xSin * t.cosE - t.minHeight / t.d);
  const double perHeight = t.zoom / t.d;
  const double yMost =
      static_cast<double>(std::max(std::abs(y0 - t.halfY), std::abs(y0 + n - t.halfY)));
  const double slack =
      0x1p-19 * (std::fabs(t.zoom * t.xSin * t.cosE) + std::fabs(t.zoom * t.minHeight / t.d) +
                 std::fabs(slopeY) * yMost + (kBytes ? std::fabs(perHeight) * 255.0 : 0.0)) +
      1e-9;
  const double offsetSlack =
      0x1p-19 * (std::fabs(t.zoom * t.xCos) + std::fabs(t.zoom * t.sinA) * yMost) + 1e-9;
  if (!(yMost < 0x1p23) || !(slack < 0.25) || !(offsetSlack < 0.25)) return;
  // Every coefficient well inside a float's range (a double beyond it has no float), so that a
  // lane is no number only where its height is none.
  for (const double k : {slopeY, base, perHeight, t.zoom * t.xCos, t.zoom * t.sinA})
    if (!(std::fabs(k) < 0x1p100)) return;
  // A float's own share: 2^-19 |perHeight h|.
  const auto heightSlack = hn::Set(df, static_cast<float>(0x1p-19 * std::fabs(perHeight)));
  const auto aV = hn::Set(df, static_cast<float>(base));
  const auto bV = hn::Set(df, static_cast<float>(slopeY));
  const auto cV = hn::Set(df, static_cast<float>(perHeight));
  const auto xz = hn::Set(df, static_cast<float>(t.zoom * t.xCos));
  const auto sz = hn::Set(df, static_cast<float>(t.zoom * t.sinA));
  const auto slackV = hn::Set(df, static_cast<float>(slack));
  const auto offsetSlackV = hn::Set(df, static_cast<float>(offsetSlack));
  const auto iota = hn::Iota(df, 0.0f);
  const auto waterV = hn::Set(df, waterLevel);
  const auto belowV =
      hn::Set(df, static_cast<float>(static_cast<double>(b.originY - b.footMaxRow) - slack));
  // A dot above the viewport (row -1) where T(vy) >= originY + 1.
  const auto aboveV = hn::Set(df, static_cast<float>(b.originY + 1.0 + slack));
  const auto allLanes = hn::FirstN(df, static_cast<std::size_t>(Nf));
  // The terrain pass that keeps the water's dots: a cell below the water whose segment ends
  // where it starts is within only where its dot is within the span of the water's dots too.
  const bool seaDots = !waterPass && seaSpans != nullptr;
  const auto originY = hn::Set(di, b.originY);
  const auto footMaxRow = hn::Set(di, b.footMaxRow);
  const auto minusOne = hn::Set(di, -1);
  const auto inf = hn::Inf(df);
  const auto entryBits = hn::Set(di, static_cast<std::int32_t>(Nf - 1));
  // What a chunk's cells are tested with, formed one chunk ahead of the chunk being screened,
  // so that the loads and conversions it waits on overlap that chunk's cells.
  struct Chunk {
    bool taken = false;  // its ends in the viewport's columns, at most a vector of columns
    hn::Vec<decltype(df)> dotOf, footOf, toIndex;
    hn::Vec<decltype(df)> earlierDotOf, earlierFootOf;  // the same for the earlier spans
    hn::Vec<decltype(df)> seaDotOf, seaFootOf;  // the same for the water's dots' spans
    std::uint64_t seaCells = 0;
  };
  // The bounds of spans of columns c0 .. c0 + Nf - 1 (of `columns`, a vector at most) as a
  // table: a row within where v < dot and v >= foot; a column without a span none.
  auto boundsOf = [&](const std::uint32_t* of, int c0, int columns, hn::Vec<decltype(df)>& dot,
                      hn::Vec<decltype(df)>& foot) {
    // Straight from the sink's where they all lie in the viewport; entries past `columns` are
    // never taken.
    HWY_ALIGN std::uint32_t spanOf[16];
    const std::uint32_t* spanAt = of + c0;
    if (c0 + Nf > b.right + 1) {
      std::fill_n(spanOf, 16, FirstWriteSink::kNoSpan);
      std::copy_n(of + c0, columns, spanOf);
      spanAt = spanOf;
    }
    const auto span = hn::LoadU(du, spanAt);
    const auto first = hn::BitCast(di, hn::And(span, hn::Set(du, 0xFFFF)));
    const auto last = hn::BitCast(di, hn::ShiftRight<16>(span));
    const auto K = hn::Sub(originY, first);
    const auto none = hn::RebindMask(df, hn::Or(hn::Gt(first, footMaxRow), hn::Lt(last, first)));
    dot = hn::Sub(
        hn::ConvertTo(df, hn::IfThenElse(hn::Gt(K, minusOne), hn::Sub(K, minusOne), K)), slackV);
    dot = hn::IfThenElse(hn::RebindMask(df, hn::Eq(first, hn::Zero(di))), inf, dot);
    dot = hn::IfThenElse(none, hn::Neg(inf), dot);
    foot = hn::Add(hn::ConvertTo(df, hn::Sub(originY, last)), slackV);
    foot = hn::IfThenElse(hn::RebindMask(df, hn::Not(hn::Lt(last, footMaxRow))), hn::Neg(inf),
                          foot);
    foot = hn::IfThenElse(none, inf, foot);
  };
  auto prepare = [&](std::int64_t from) {
    Chunk k;
    const std::int64_t to = std::min(n, from + kMayCells);
    // The columns of the chunk's cells: those of its two ends and between.
    const double xa = t.zoom * (t.xCos - static_cast<double>(y0 + from - t.halfY) * t.sinA);
    const double xb = t.zoom * (t.xCos - static_cast<double>(y0 + to - 1 - t.halfY) * t.sinA);
    if (!b.InViewX(xa) || !b.InViewX(xb)) return k;
    const int c0 = std::min(b.PixelX(xa), b.PixelX(xb));
    const int columns = std::max(b.PixelX(xa), b.PixelX(xb)) - c0 + 1;
    if (columns > Nf) return k;
    k.taken = true;
    boundsOf(spans, c0, columns, k.dotOf, k.footOf);
    if constexpr (kEarlier) boundsOf(earlier, c0, columns, k.earlierDotOf, k.earlierFootOf);
    if (seaDots) boundsOf(seaSpans, c0, columns, k.seaDotOf, k.seaFootOf);
    // A cell's table entry: T(vx) + originX - c0, taken from the low bits of that whole
    // number plus 2^23 as a float; where vx lies within offsetSlack of a whole number, the
    // entry may be the neighbour's, and the cell is not taken.
    k.toIndex = hn::Set(df, static_cast<float>(b.originX - c0) + 0x1p23f);
    // The water pass's bytes: the cells below the water, a bit each; a vector without any is
    // within.
    k.seaCells = ~std::uint64_t{0};
    if constexpr (kBytes) {
      if (waterPass) k.seaCells = SeaBits(cells, from, to, n, waterLevel);
    }
    return k;
  };
  Chunk next = prepare(0);
  for (std::int64_t from = 0, c = 0; from < n; from += kMayCells, ++c) {
    const std::int64_t to = std::min(n, from + kMayCells);
    const Chunk chunk = next;
    if (to < n) next = prepare(to);
    if (!chunk.taken) continue;
    const auto dotOf = chunk.dotOf;
    const auto footOf = chunk.footOf;
    const auto earlierDotOf = chunk.earlierDotOf;
    const auto earlierFootOf = chunk.earlierFootOf;
    const auto toIndex = chunk.toIndex;
    const auto seaDotOf = chunk.seaDotOf;
    const auto seaFootOf = chunk.seaFootOf;
    const std::uint64_t seaCells = chunk.seaCells;
    // The cells of the chunk a vector at a time, the pass chosen outside the loop.
    auto screen = [&](auto water, auto withSea) {
      constexpr bool kWater = decltype(water)::value;
      constexpr bool kSea = decltype(withSea)::value;
      std::uint64_t within = 0;
      auto Y = hn::Add(hn::Set(df, static_cast<float>(y0 + from - t.halfY)), iota);
      const auto stepY = hn::Set(df, static_cast<float>(Nf));
      const std::uint64_t vectorBits = (std::uint64_t{1} << Nf) - 1;
      for (std::int64_t g = from; g < to; g += Nf, Y = hn::Add(Y, stepY)) {
        if (kWater && (seaCells >> (g - from) & vectorBits) == 0) {
          within |= vectorBits << (g - from);
          continue;
        }
        HWY_ALIGN T tail[16];
        const T* at = cells + g;
        if (n - g < Nf) {  // no height past the run's end
          std::fill_n(tail, 16, kBytes ? T{0} : std::numeric_limits<T>::quiet_NaN());
          std::copy_n(cells + g, n - g, tail);
          at = tail;
        }
        hn::Vec<decltype(df)> h;
        if constexpr (kBytes) {
          h = hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(d8, at)));
        } else {
          h = hn::LoadU(df, at);
        }
        const auto sea = hn::Lt(h, waterV);
        const auto vx = hn::Sub(xz, hn::Mul(sz, Y));
        const auto clear = hn::Gt(hn::Abs(hn::Sub(vx, hn::Round(vx))), offsetSlackV);
        const auto entry = hn::IndicesFromVec(
            df, hn::And(hn::BitCast(di, hn::Add(hn::Trunc(vx), toIndex)), entryBits));
        // within(dot, foot) for the bounds of the span and of the earlier span.
        auto eitherSpan = [&](auto within) {
          const auto now =
              within(hn::TableLookupLanes(dotOf, entry), hn::TableLookupLanes(footOf, entry));
          if constexpr (kEarlier) {
            return hn::Or(now, within(hn::TableLookupLanes(earlierDotOf, entry),
                                      hn::TableLookupLanes(earlierFootOf, entry)));
          } else {
            return now;
          }
        };
        const auto vf = hn::Add(aV, hn::Mul(bV, Y));
        const auto vy = hn::Add(vf, hn::Mul(cV, h));
        // The terrain pass: within the span, rows below the viewport, or an empty segment of
        // water (that keeps the water's dots: whose dot lies within the span of those, between
        // the dots' offsets low and high). The water pass: no water, its dot within the span, or
        // outside the rows.
        auto seaDotWithin = [&](hn::Vec<decltype(df)> low, hn::Vec<decltype(df)> high) {
          if constexpr (kSea) {
            return hn::And(clear, hn::And(hn::Lt(high, hn::TableLookupLanes(seaDotOf, entry)),
                                          hn::Ge(low, hn::TableLookupLanes(seaFootOf, entry))));
          } else {
            (void)low, (void)high;
            return allLanes;
          }
        };
        hn::Mask<decltype(df)> inside;
        if constexpr (kBytes) {
          if constexpr (kWater) {
            inside = hn::Or(hn::Or(hn::AndNot(sea, allLanes),
                                   hn::And(clear, eitherSpan([&](auto dot, auto foot) {
                                             return hn::And(hn::Lt(vy, dot), hn::Ge(vy, foot));
                                           }))),
                            hn::Or(hn::Lt(vy, belowV), hn::Ge(vy, aboveV)));
          } else {
            inside = hn::Or(hn::And(clear, eitherSpan([&](auto dot, auto foot) {
                                       return hn::And(hn::Lt(vy, dot), hn::Ge(vf, foot));
                                     })),
                            hn::Lt(vy, belowV));
            // Water whose segment is empty: only for the vectors that hold any water.
            if (!hn::AllFalse(df, sea))
              inside = hn::Or(inside, hn::And(hn::And(sea, seaDotWithin(vy, vy)),
                                              hn::Eq(hn::Trunc(hn::Sub(vf, slackV)),
                                                     hn::Trunc(hn::Add(vy, slackV)))));
          }
        } else {
          // The dot's offset at most `own` from vy; no height, no pixel.
          const auto own = hn::Mul(heightSlack, hn::Abs(h));
          const auto vyHigh = hn::Add(vy, own);
          const auto vyLow = hn::Sub(vy, own);
          const auto none = hn::Not(hn::IsFinite(h));
          if constexpr (kWater) {
            inside = hn::Or(
                hn::Or(hn::Or(none, hn::AndNot(sea, allLanes)),
                       hn::And(clear, eitherSpan([&](auto dot, auto foot) {
                                 return hn::And(hn::Lt(vyHigh, dot), hn::Ge(vyLow, foot));
                               }))),
                hn::Or(hn::Lt(vyHigh, belowV), hn::Ge(vyLow, aboveV)));
          } else {
            const auto rowsIn = eitherSpan([&](auto dot, auto foot) {
              return hn::And(hn::And(hn::Lt(vyHigh, dot), hn::Ge(vyLow, foot)),
                             hn::And(hn::Lt(vf, dot), hn::Ge(vf, foot)));
            });
            const auto bothBelow = hn::And(hn::Lt(vyHigh, belowV), hn::Lt(vf, belowV));
            const auto emptySegment =
                hn::And(hn::And(sea, seaDotWithin(vyLow, vyHigh)),
                        hn::Eq(hn::Trunc(hn::Sub(hn::Min(vf, vyLow), slackV)),
                               hn::Trunc(hn::Add(hn::Max(vf, vyHigh), slackV))));
            inside = hn::Or(hn::Or(none, hn::And(clear, rowsIn)),
                            hn::Or(bothBelow, emptySegment));
          }
        }
        std::uint8_t bits[8] = {};
        hn::StoreMaskBits(df, inside, bits);
        std::uint64_t lanesIn = 0;
        std::memcpy(&lanesIn, bits, static_cast<std::size_t>((Nf + 7) / 8));
        within |= lanesIn << (g - from);
      }
      return within;
    };
    const std::uint64_t within = waterPass ? screen(std::true_type{}, std::false_type{})
                                 : seaDots ? screen(std::false_type{}, std::true_type{})
                                           : screen(std::false_type{}, std::false_type{});
    const std::int64_t count = to - from;
    out.within[c] = count >= 64 ? within : within & ((std::uint64_t{1} << count) - 1);
    out.screened |= 1u << c;
  }
#endif
}

// The screen with the earlier spans, where given, or without them.
template <typename T>
void ScreenWithSpans(const ColumnProjection::Terms& t, const T* cells, std::int64_t y0,
                     std::int64_t n, float waterLevel, const std::uint32_t* spans,
                     const std::uint32_t* earlier, bool waterPass, const std::uint32_t* seaSpans,
                     SpanScreen& out) {
  if (earlier != nullptr) {
    ScreenSpansLanesOf<T, true>(t, cells, y0, n, waterLevel, spans, earlier, waterPass, seaSpans,
                                out);
  } else {
    ScreenSpansLanesOf<T, false>(t, cells, y0, n, waterLevel, spans, earlier, waterPass,
                                 seaSpans, out);
  }
}

void ScreenByteSpansLanes(const ColumnProjection::Terms& t, const std::uint8_t* cells,
                          std::int64_t y0, std::int64_t n, float waterLevel,
                          const std::uint32_t* spans, const std::uint32_t* earlier,
                          bool waterPass, const std::uint32_t* seaSpans, SpanScreen& out) {
  ScreenWithSpans(t, cells, y0, n, waterLevel, spans, earlier, waterPass, seaSpans, out);
}
void ScreenSpansLanes(const ColumnProjection::Terms& t, const float* cells, std::int64_t y0,
                      std::int64_t n, float waterLevel, const std::uint32_t* spans,
                      const std::uint32_t* earlier, bool waterPass,
                      const std::uint32_t* seaSpans, SpanScreen& out) {
  ScreenWithSpans(t, cells, y0, n, waterLevel, spans, earlier, waterPass, seaSpans, out);
}

const char* LanesTarget() {
  return hwy::TargetName(HWY_TARGET);
}

// The cells ScreenSpansLanesOf takes on a vector of floats.
std::int64_t FloatLanes() {
  return static_cast<std::int64_t>(hn::Lanes(hn::ScalableTag<float>()));
}

// CellMayWrite for cells from .. to - 1, on lanes: CellRows as a lane each, and the word of
// written bits of each gathered as a 64-bit lane.
std::uint64_t MayWriteLanes(const ProjectedCells& p, std::int64_t from, std::int64_t to, bool hide,
                            bool water, const std::uint64_t* bits, std::int32_t words,
                            std::int32_t footMaxRow, std::int32_t firstColumn) {
  std::uint64_t may = 0;
  const hn::ScalableTag<std::uint64_t> du;
  const hn::RebindToSigned<decltype(du)> d;
  const hn::Rebind<std::int32_t, decltype(d)> di;
  const auto N = static_cast<std::int64_t>(hn::Lanes(d));
  const auto seenBits = hn::Set(di, kCellReach | kCellRow);
  const auto groundBit = hn::Set(di, kCellTerrain);
  const auto zero = hn::Zero(di);
  const auto one = hn::Set(di, 1);
  const auto bottom = hn::Set(di, footMaxRow);
  const auto perColumn = hn::Set(di, words);
  const auto firstWord = hn::Set(di, firstColumn * words);  // read by a cell that sets nothing
  const auto low6 = hn::Set(di, 63);
  const auto ones = hn::Set(du, ~std::uint64_t{0});
  const auto k63 = hn::Set(du, 63);
  std::int64_t i = from;
  for (; i + N <= to; i += N) {
    const auto flags = hn::LoadU(di, p.flags + i);
    const auto seen = hn::Eq(hn::And(flags, seenBits), seenBits);
    // A cell of the kind whose dot this pass draws.
    const auto ground = hn::Eq(hn::And(flags, groundBit), water ? hn::Zero(di) : groundBit);
    const auto rawPy = hn::LoadU(di, p.py + i);
    const auto py = hn::Min(hn::Max(rawPy, zero), bottom);
    const auto pf = hn::LoadU(di, p.pf + i);
    auto lo = py;
    auto hi = py;
    auto sets = hn::And(seen, hn::And(ground, hn::AndNot(hn::Lt(rawPy, zero), hn::Lt(rawPy, bottom))));
    if (hide) {
      // Water, and ground whose dot lies below the viewport: the segment alone, its end row
      // left out.
      const auto segment = hn::Not(hn::And(ground, hn::Lt(py, bottom)));
      lo = hn::Add(hn::Min(pf, py), hn::IfThenElseZero(hn::And(segment, hn::Gt(pf, py)), one));
      hi = hn::Sub(hn::Max(pf, py), hn::IfThenElseZero(hn::And(segment, hn::Lt(pf, py)), one));
      sets = hn::AndNot(hn::And(segment, hn::Eq(pf, py)), seen);
    }
    const auto k = hn::ShiftRight<6>(lo);
    // A cell that sets nothing reads the first word of the first column, harmlessly; its answer
    // is no.
    const auto index =
        hn::IfThenElse(sets, hn::Add(hn::Mul(hn::LoadU(di, p.px + i), perColumn), k), firstWord);
    const auto word = hn::GatherIndex(du, bits, hn::PromoteTo(d, index));
    const auto loBit = hn::BitCast(du, hn::PromoteTo(d, hn::And(lo, low6)));
    const auto hiBit = hn::BitCast(du, hn::PromoteTo(d, hn::And(hi, low6)));
    const auto mask = hn::And(ones >> hn::Sub(k63, hiBit), ones << loBit);
    const auto unwritten = hn::BitCast(d, hn::VecFromMask(du, hn::Ne(hn::And(word, mask), mask)));
    const auto twoWords = hn::PromoteTo(d, hn::VecFromMask(di, hn::Ne(k, hn::ShiftRight<6>(hi))));
    const auto setting = hn::PromoteTo(d, hn::VecFromMask(di, sets));
    std::uint8_t lanes[8] = {};
    hn::StoreMaskBits(d, hn::MaskFromVec(hn::And(setting, hn::Or(twoWords, unwritten))), lanes);
    const std::uint64_t vector = N < 8 ? lanes[0] & ((1u << N) - 1) : lanes[0];
    may |= vector << (i - from);
  }
  for (; i < to; ++i) {
    if (CellMayWrite(p, i, hide, water, bits, words, footMaxRow))
      may |= std::uint64_t{1} << (i - from);
  }
  return may;
}

// The least and greatest finite heights of n cells, on lanes; false when none is finite.
bool SpanLanes(const float* cells, std::int64_t n, float& least, float& greatest) {
  const hn::ScalableTag<float> df;
  const auto N = static_cast<std::int64_t>(hn::Lanes(df));
  const auto high = hn::Set(df, HUGE_VALF);
  const auto low = hn::Set(df, -HUGE_VALF);
  auto lo = high;
  auto hi = low;
  std::int64_t i = 0;
  for (; i + N <= n; i += N) {
    const auto h = hn::LoadU(df, cells + i);
    const auto finite = hn::IsFinite(h);
    lo = hn::Min(lo, hn::IfThenElse(finite, h, high));
    hi = hn::Max(hi, hn::IfThenElse(finite, h, low));
  }
  float l = hn::GetLane(hn::MinOfLanes(df, lo));
  float g = hn::GetLane(hn::MaxOfLanes(df, hi));
  for (; i < n; ++i) {
    const float h = cells[i];
    if (!std::isfinite(h)) continue;
    l = std::min(l, h);
    g = std::max(g, h);
  }
  least = l;
  greatest = g;
  return l <= g;
}

// The least and greatest of n bytes (n > 0), on lanes of bytes (of 32 bits where a vector
// holds one lane).
void ByteSpanLanes(const std::uint8_t* cells, std::int64_t n, float& least, float& greatest) {
#if HWY_TARGET == HWY_SCALAR
  std::int32_t l = 255;
  std::int32_t g = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    l = std::min<std::int32_t>(l, cells[i]);
    g = std::max<std::int32_t>(g, cells[i]);
  }
#else
  const hn::ScalableTag<std::uint8_t> d8;
  const auto N = static_cast<std::int64_t>(hn::Lanes(d8));
  auto lo = hn::Set(d8, 255);
  auto hi = hn::Zero(d8);
  std::int64_t i = 0;
  for (; i + N <= n; i += N) {
    const auto h = hn::LoadU(d8, cells + i);
    lo = hn::Min(lo, h);
    hi = hn::Max(hi, h);
  }
  // Folded into lanes of 32 bits, four bytes a lane, then across the lanes.
  const hn::Repartition<std::uint16_t, decltype(d8)> d16;
  const hn::Repartition<std::int32_t, decltype(d8)> d32;
  const auto byte = hn::Set(d16, 0xFF);
  const auto half = hn::Set(d32, 0xFFFF);
  const auto lo16 = hn::BitCast(d32, hn::Min(hn::And(hn::BitCast(d16, lo), byte),
                                             hn::ShiftRight<8>(hn::BitCast(d16, lo))));
  const auto hi16 = hn::BitCast(d32, hn::Max(hn::And(hn::BitCast(d16, hi), byte),
                                             hn::ShiftRight<8>(hn::BitCast(d16, hi))));
  std::int32_t l =
      hn::GetLane(hn::MinOfLanes(d32, hn::Min(hn::And(lo16, half), hn::ShiftRight<16>(lo16))));
  std::int32_t g =
      hn::GetLane(hn::MaxOfLanes(d32, hn::Max(hn::And(hi16, half), hn::ShiftRight<16>(hi16))));
  for (; i < n; ++i) {
    l = std::min<std::int32_t>(l, cells[i]);
    g = std::max<std::int32_t>(g, cells[i]);
  }
#endif
  least = static_cast<float>(l);
  greatest = static_cast<float>(g);
}

}  // namespace HWY_NAMESPACE
}  // namespace korvane::render::detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvane::render::detail {

namespace {

// One cell at a time, with ColumnProjection's own steps: what the lanes must equal.
void ProjectOneByOne(const ColumnProjection& column, const float* cells, std::int64_t y0,
                     std::int64_t n, float w, ProjectedCells& out) {
  for (std::int64_t i = 0; i < n; ++i) ProjectCell(column, cells[i], y0 + i, w, out, i);
}

}  // namespace

namespace {

// Our own dispatch over the instruction sets foreach_target compiled, with nothing from
// libhwy.so: its start-up code runs instructions valgrind cannot run. A target is taken only on
// a CPU with every feature its code is compiled for (HWY_TARGET_STR_* in
// hwy/ops/set_macros-inl.h); the CPU's support of AVX state is checked by libgcc's
// __builtin_cpu_supports.
#define KORVANE_HANDLED_TARGETS \
  (HWY_AVX3 | HWY_AVX2 | HWY_SSE4 | HWY_SSSE3 | HWY_EMU128 | HWY_SCALAR)
static_assert((HWY_TARGETS & ~KORVANE_HANDLED_TARGETS) == 0,
              "an instruction set compiled that the table below does not know");

using ProjectFn = void (*)(const ColumnProjection::Terms&, const float*, std::int64_t,
                           std::int64_t, float, ProjectedCells&);

using ProjectBytesFn = void (*)(const ColumnProjection::Terms&, const std::uint8_t*, std::int64_t,
                                std::int64_t, float, ProjectedCells&);
using SpanFn = bool (*)(const float*, std::int64_t, float&, float&);
using ByteSpanFn = void (*)(const std::uint8_t*, std::int64_t, float&, float&);
using MayWriteFn = std::uint64_t (*)(const ProjectedCells&, std::int64_t, std::int64_t, bool,
                                     bool, const std::uint64_t*, std::int32_t, std::int32_t,
                                     std::int32_t);
template <typename T>
using ProjectSpansFn = std::uint64_t (*)(const ColumnProjection::Terms&, const T*, std::int64_t,
                                         std::int64_t, std::int64_t, std::int64_t, float,
                                         const std::uint32_t*, bool, std::uint64_t, bool,
                                         ProjectedCells&);
template <typename T>
using ScreenFn = void (*)(const ColumnProjection::Terms&, const T*, std::int64_t, std::int64_t,
                          float, const std::uint32_t*, const std::uint32_t*, bool,
                          const std::uint32_t*, SpanScreen&);

struct LaneTarget {
  std::int64_t target;      // HWY_AVX2, ...
  ProjectFn project;        // that target's ProjectLanes
  ProjectBytesFn projectBytes;  // its ProjectByteLanes
  SpanFn span;              // that target's SpanLanes
  ByteSpanFn byteSpan;      // its ByteSpanLanes
  MayWriteFn mayWrite;      // that target's MayWriteLanes
  ProjectSpansFn<float> projectSpans;             // its ProjectSpansLanes
  ProjectSpansFn<std::uint8_t> projectByteSpans;  // its ProjectByteSpansLanes
  ScreenFn<std::uint8_t> screenByteSpans;         // its ScreenByteSpansLanes
  ScreenFn<float> screenSpans;                    // its ScreenSpansLanes
  std::int64_t (*floatLanes)();  // its FloatLanes
  const char* (*name)();    // that target's LanesTarget: what really runs
  bool (*runs)();           // whether this CPU has what its code uses
};

// F16C from CPUID itself: clang 14's __builtin_cpu_supports does not know it. Its VEX code needs
// the AVX state, which the "avx" test covers.
[[maybe_unused]] bool HasF16C() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
}
[[maybe_unused]] bool RunsSSSE3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2") && __builtin_cpu_supports("ssse3");
}
[[maybe_unused]] bool RunsSSE4() {
  return RunsSSSE3() && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
         __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
}
[[maybe_unused]] bool RunsAVX2() {
  return RunsSSE4() && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("fma") && HasF16C();
}
[[maybe_unused]] bool RunsAVX3() {
  return RunsAVX2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}
// The portable code, and whatever the whole program is compiled for, runs anywhere it runs.
[[maybe_unused]] constexpr bool Always() { return true; }
template <std::int64_t kTarget, bool (*kRuns)()>
bool RunsUnlessStatic() {
  return kTarget == HWY_STATIC_TARGET || kRuns();
}

// Best first; the last is the static target, which every CPU running this program has.
constexpr LaneTarget kLaneTargets[] = {
#if HWY_TARGETS & HWY_AVX3
    {HWY_AVX3, &N_AVX3::ProjectLanes, &N_AVX3::ProjectByteLanes, &N_AVX3::SpanLanes, &N_AVX3::ByteSpanLanes, &N_AVX3::MayWriteLanes,
     &N_AVX3::ProjectSpansLanes, &N_AVX3::ProjectByteSpansLanes,
     &N_AVX3::ScreenByteSpansLanes, &N_AVX3::ScreenSpansLanes,
     &N_AVX3::FloatLanes, &N_AVX3::LanesTarget, &RunsUnlessStatic<HWY_AVX3, RunsAVX3>},
#endif
#if HWY_TARGETS & HWY_AVX2
    {HWY_AVX2, &N_AVX2::ProjectLanes, &N_AVX2::ProjectByteLanes, &N_AVX2::SpanLanes, &N_AVX2::ByteSpanLanes, &N_AVX2::MayWriteLanes,
     &N_AVX2::ProjectSpansLanes, &N_AVX2::ProjectByteSpansLanes,
     &N_AVX2::ScreenByteSpansLanes, &N_AVX2::ScreenSpansLanes,
     &N_AVX2::FloatLanes, &N_AVX2::LanesTarget, &RunsUnlessStatic<HWY_AVX2, RunsAVX2>},
#endif
#if HWY_TARGETS & HWY_SSE4
    {HWY_SSE4, &N_SSE4::ProjectLanes, &N_SSE4::ProjectByteLanes, &N_SSE4::SpanLanes, &N_SSE4::ByteSpanLanes, &N_SSE4::MayWriteLanes,
     &N_SSE4::ProjectSpansLanes, &N_SSE4::ProjectByteSpansLanes,
     &N_SSE4::ScreenByteSpansLanes, &N_SSE4::ScreenSpansLanes,
     &N_SSE4::FloatLanes, &N_SSE4::LanesTarget, &RunsUnlessStatic<HWY_SSE4, RunsSSE4>},
#endif
#if HWY_TARGETS & HWY_SSSE3
    {HWY_SSSE3, &N_SSSE3::ProjectLanes, &N_SSSE3::ProjectByteLanes, &N_SSSE3::SpanLanes, &N_SSSE3::ByteSpanLanes, &N_SSSE3::MayWriteLanes,
     &N_SSSE3::ProjectSpansLanes, &N_SSSE3::ProjectByteSpansLanes,
     &N_SSSE3::ScreenByteSpansLanes, &N_SSSE3::ScreenSpansLanes,
     &N_SSSE3::FloatLanes, &N_SSSE3::LanesTarget, &RunsUnlessStatic<HWY_SSSE3, RunsSSSE3>},
#endif
#if HWY_TARGETS & HWY_EMU128
    {HWY_EMU128, &N_EMU128::ProjectLanes, &N_EMU128::ProjectByteLanes, &N_EMU128::SpanLanes, &N_EMU128::ByteSpanLanes, &N_EMU128::MayWriteLanes,
     &N_EMU128::ProjectSpansLanes, &N_EMU128::ProjectByteSpansLanes,
     &N_EMU128::ScreenByteSpansLanes, &N_EMU128::ScreenSpansLanes,
     &N_EMU128::FloatLanes, &N_EMU128::LanesTarget, &Always},
#endif
#if HWY_TARGETS & HWY_SCALAR
    {HWY_SCALAR, &N_SCALAR::ProjectLanes, &N_SCALAR::ProjectByteLanes, &N_SCALAR::SpanLanes, &N_SCALAR::ByteSpanLanes, &N_SCALAR::MayWriteLanes,
     &N_SCALAR::ProjectSpansLanes, &N_SCALAR::ProjectByteSpansLanes,
     &N_SCALAR::ScreenByteSpansLanes, &N_SCALAR::ScreenSpansLanes,
     &N_SCALAR::FloatLanes, &N_SCALAR::LanesTarget, &Always},
#endif
};
static_assert(kLaneTargets[std::size(kLaneTargets) - 1].target == HWY_STATIC_TARGET);

const LaneTarget* BestLaneTarget() {
  for (const LaneTarget& t : kLaneTargets) {
    if (t.runs()) return &t;
  }
  return &kLaneTargets[std::size(kLaneTargets) - 1];
}

// Chosen at the first use; a test may force another.
std::atomic<const LaneTarget*> g_laneTarget{nullptr};

const LaneTarget& CurrentLaneTarget() {
  const LaneTarget* t = g_laneTarget.load(std::memory_order_acquire);
  if (t == nullptr) {  // several threads may choose at once: all choose the same
    t = BestLaneTarget();
    g_laneTarget.store(t, std::memory_order_release);
  }
  return *t;
}

// Bytes that each mean their own value as a height: no cell stands for no data.
bool OwnBytes(data::CellPointer cells) {
  return cells.type() == data::SampleType::kUint8 && cells.noDataCell() == data::kNoNoDataCell;
}

}  // namespace

void ProjectCells(const ColumnProjection& column, const float* cells, std::int64_t y0,
                  std::int64_t n, float waterLevel, bool lanes, ProjectedCells& out) {
  if (lanes) {
    CurrentLaneTarget().project(column.terms(), cells, y0, n, waterLevel, out);
  } else {
    ProjectOneByOne(column, cells, y0, n, waterLevel, out);
  }
}

void ProjectCells(const ColumnProjection& column, data::CellPointer cells, std::int64_t y0,
                  std::int64_t n, float waterLevel, bool lanes, ProjectedCells& out) {
  if (cells.type() == data::SampleType::kFloat32) {
    ProjectCells(column, cells.As<float>(), y0, n, waterLevel, lanes, out);
    return;
  }
  if (lanes && OwnBytes(cells)) {
    CurrentLaneTarget().projectBytes(column.terms(), cells.As<std::uint8_t>(), y0, n, waterLevel,
                                     out);
    return;
  }
  HWY_ALIGN float heights[kRunCells];
  cells.ToFloats(static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, kRunCells)), heights);
  ProjectCells(column, heights, y0, n, waterLevel, lanes, out);
}

bool FiniteSpan(const float* cells, std::int64_t n, float& least, float& greatest) {
  return CurrentLaneTarget().span(cells, n, least, greatest);
}

bool FiniteSpan(data::CellPointer cells, std::int64_t n, float& least, float& greatest) {
  if (cells.type() == data::SampleType::kFloat32) return FiniteSpan(cells.As<float>(), n, least, greatest);
  if (OwnBytes(cells)) {
    if (n <= 0) return false;
    CurrentLaneTarget().byteSpan(cells.As<std::uint8_t>(), n, least, greatest);
    return true;
  }
  HWY_ALIGN float heights[kRunCells];
  const std::int64_t m = std::clamp<std::int64_t>(n, 0, kRunCells);
  cells.ToFloats(static_cast<std::size_t>(m), heights);
  return FiniteSpan(heights, m, least, greatest);
}

bool SpansTakeCells(data::CellPointer cells) {
  return cells.type() == data::SampleType::kFloat32 || OwnBytes(cells);
}

bool ScreenTakes(const ColumnProjection& column, data::CellPointer cells) {
  const ColumnProjection::Terms t = column.terms();
  if (!(t.zoom > 0 && t.d > 0 && std::isfinite(t.zoom) && std::isfinite(t.minHeight)))
    return false;
  if (cells.type() == data::SampleType::kFloat32) return true;
  return OwnBytes(cells) && t.byteTermsFinite;
}

std::uint64_t ProjectMayWriteBySpans(const ColumnProjection& column, data::CellPointer cells,
                                     std::int64_t y0, std::int64_t from, std::int64_t to,
                                     std::int64_t n, float waterLevel, const std::uint32_t* spans,
                                     bool screen, std::uint64_t known, bool seaDots,
                                     ProjectedCells& out) {
  const LaneTarget& lanes = CurrentLaneTarget();
  if (cells.type() == data::SampleType::kFloat32)
    return lanes.projectSpans(column.terms(), cells.As<float>(), y0, from, to, n, waterLevel,
                              spans, screen, known, seaDots, out);
  return lanes.projectByteSpans(column.terms(), cells.As<std::uint8_t>(), y0, from, to, n,
                                waterLevel, spans, screen, known, seaDots, out);
}

bool ScreenBySpansTakes(const ColumnProjection& column) {
  const ColumnProjection::Terms t = column.terms();
  const std::int64_t lanes = CurrentLaneTarget().floatLanes();
  return lanes > 1 && std::fabs(t.zoom * t.sinA) * static_cast<double>(kMayCells - 1) <
                          static_cast<double>(lanes - 1);
}

void ScreenBySpans(const ColumnProjection& column, data::CellPointer cells, std::int64_t y0,
                   std::int64_t n, float waterLevel, const std::uint32_t* spans,
                   const std::uint32_t* earlier, bool waterPass, const std::uint32_t* seaSpans,
                   SpanScreen& out) {
  out = SpanScreen{};
  if (!(n > 0 && n <= kRunCells)) return;
  if (cells.type() == data::SampleType::kFloat32) {
    CurrentLaneTarget().screenSpans(column.terms(), cells.As<float>(), y0, n, waterLevel, spans,
                                    earlier, waterPass, seaSpans, out);
  } else if (OwnBytes(cells)) {
    CurrentLaneTarget().screenByteSpans(column.terms(), cells.As<std::uint8_t>(), y0, n,
                                        waterLevel, spans, earlier, waterPass, seaSpans, out);
  }
}

std::uint64_t CellsMayWrite(const ProjectedCells& cells, std::int64_t from, std::int64_t to,
                            bool hide, bool water, const std::uint64_t* bits, std::int32_t words,
                            std::int32_t footMaxRow, std::int32_t firstColumn) {
  return CurrentLaneTarget().mayWrite(cells, from, to, hide && !water, water, bits, words,
                                      footMaxRow, firstColumn);
}

const char* CellLanesTarget() {
  return CurrentLaneTarget().name();
}

std::vector<const char*> CellLanesTargets() {
  std::vector<const char*> names;
  for (const LaneTarget& t : kLaneTargets) {
    if (t.runs()) names.push_back(hwy::TargetName(t.target));
  }
  return names;
}

bool ForceCellLanesTarget(const char* name) {
  if (name == nullptr) {
    g_laneTarget.store(BestLaneTarget(), std::memory_order_release);
    return true;
  }
  for (const LaneTarget& t : kLaneTargets) {
    if (t.runs() && std::strcmp(hwy::TargetName(t.target), name) == 0) {
      g_laneTarget.store(&t, std::memory_order_release);
      return true;
    }
  }
  return false;
}

}  // namespace korvane::render::detail

// Highway's headers call this on a failed HWY_ASSERT (and HWY_DASSERT in sanitized builds); it
// lives in libhwy.so, which the program does not link.
namespace hwy {
void Abort(const char* file, int line, const char* format, ...) {
  std::fprintf(stderr, "Abort at %s:%d: ", file, line);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::abort();
}
}  // namespace hwy
#endif  // HWY_ONCE
