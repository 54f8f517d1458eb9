// The projection of a run of cells on SIMD lanes, compiled once for each instruction set by
// Highway's foreach_target (this file includes itself), and one cell at a time.
#include "render/cell_lanes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "render/pixel_sinks.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/cell_lanes.cpp"
#include <hwy/foreach_target.h>  // must come before highway.h
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace korvane::render::detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Lane for lane the operations of ColumnProjection and ProjectOneByOne below, in their order.
void ProjectLanes(const ColumnProjection::Terms& t, const float* cells, std::int64_t y0,
                  std::int64_t n, float waterLevel, ProjectedCells& out) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<float, decltype(d)> df;
  const hn::Rebind<std::int32_t, decltype(d)> di;
  const auto N = static_cast<std::int64_t>(hn::Lanes(d));
  static_assert(kRunCells % 16 == 0);  // a whole number of vectors of up to 16 lanes

  const auto zoom = hn::Set(d, t.zoom);
  const auto sinA = hn::Set(d, t.sinA);
  const auto cosA = hn::Set(d, t.cosA);
  const auto cosE = hn::Set(d, t.cosE);
  const auto divisor = hn::Set(d, t.d);
  const auto minHeight = hn::Set(d, t.minHeight);
  const auto xCos = hn::Set(d, t.xCos);
  const auto xSin = hn::Set(d, t.xSin);
  const auto footTerm = hn::Set(d, t.footTerm);
  const auto water = hn::Set(d, static_cast<double>(waterLevel));
  const auto minX = hn::Set(d, kMinOffsetX);
  const auto maxX = hn::Set(d, kMaxOffsetX);
  const auto limit = hn::Set(d, kOffsetLimit);
  const auto originX = hn::Set(di, kOriginX);
  const auto originY = hn::Set(d, static_cast<double>(kOriginY));
  // PixelY clamped to kViewTop - 1 .. kFootMaxRow + 1 is kOriginY minus a truncation clamped to
  // these bounds.
  const auto truncLow = hn::Set(d, static_cast<double>(kOriginY - (kFootMaxRow + 1)));
  const auto truncHigh = hn::Set(d, static_cast<double>(kOriginY - (kViewTop - 1)));
  const auto footTop = hn::Set(d, static_cast<double>(kViewTop));
  const auto footBottom = hn::Set(d, static_cast<double>(kFootMaxRow));
  const auto zero = hn::Zero(d);
  const auto shadeMax = hn::Set(d, 255.0);
  const auto one = hn::Set(d, 1.0);
  const auto two = hn::Set(d, 2.0);
  const auto four = hn::Set(d, 4.0);
  const auto iota = hn::Iota(d, 0.0);
  const bool flat = t.d == 0.0;  // HeightTerm is 0 for every cell

  HWY_ALIGN float tail[16] = {};
  for (std::int64_t i = 0; i < n; i += N) {
    const float* from = cells + i;
    if (n - i < N) {  // the last cells, without reading past the column
      std::copy(from, cells + n, tail);
      from = tail;
    }
    const auto h = hn::PromoteTo(d, hn::LoadU(df, from));
    // Y(y) = y - halfY: whole numbers far below 2^53, so adding the lane's index is exact.
    const auto Y = hn::Add(hn::Set(d, static_cast<double>(y0 + i - t.halfY)), iota);
    const auto vx = hn::Mul(zoom, hn::Sub(xCos, hn::Mul(Y, sinA)));
    const auto inX = hn::And(hn::Gt(vx, minX), hn::Lt(vx, maxX));
    const auto depthCosE = hn::Mul(hn::Add(hn::Mul(Y, cosA), xSin), cosE);
    auto heightTerm = zero;
    if (!flat) {
      const auto q = hn::Div(hn::Sub(h, minHeight), divisor);
      heightTerm = hn::IfThenElseZero(hn::IsFinite(q), q);
    }
    const auto vy = hn::Mul(zoom, hn::Add(depthCosE, heightTerm));
    const auto row = hn::Lt(hn::Abs(vy), limit);
    const auto finite = hn::IsFinite(h);
    const auto reach = hn::And(finite, inX);
    const auto terrain = hn::Not(hn::Lt(h, water));
    const auto flags =
        hn::Add(hn::Add(hn::IfThenElseZero(reach, one), hn::IfThenElseZero(row, two)),
                hn::IfThenElseZero(terrain, four));

    const auto px = hn::Add(originX, hn::DemoteTo(di, hn::IfThenElseZero(inX, vx)));
    const auto ty = hn::Min(hn::Max(hn::Trunc(hn::IfThenElseZero(row, vy)), truncLow), truncHigh);
    const auto py = hn::DemoteTo(di, hn::Sub(originY, ty));
    auto foot = hn::Sub(originY, hn::Trunc(hn::Mul(zoom, hn::Add(depthCosE, footTerm))));
    foot = hn::IfThenElse(hn::Ge(foot, footTop), foot, footTop);  // also a row that is no number
    foot = hn::Min(foot, footBottom);
    const auto shade = hn::IfThenElseZero(finite, hn::Min(hn::Max(h, zero), shadeMax));

    hn::StoreU(px, di, out.px + i);
    hn::StoreU(py, di, out.py + i);
    hn::StoreU(hn::DemoteTo(di, foot), di, out.pf + i);
    hn::StoreU(hn::DemoteTo(di, shade), di, out.shade + i);
    hn::StoreU(hn::DemoteTo(di, flags), di, out.flags + i);
  }
}

const char* LanesTarget() {
  return hwy::TargetName(HWY_TARGET);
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
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t y = y0 + i;
    const float h = cells[i];
    const double vx = column.OffsetX(y);
    const bool inX = InViewX(vx);
    const double depthCosE = column.DepthCosE(y);
    const double vy = column.OffsetY(depthCosE, column.HeightTerm(h));
    const bool row = std::fabs(vy) < kOffsetLimit;
    out.flags[i] = (std::isfinite(h) && inX ? kCellReach : 0) | (row ? kCellRow : 0) |
                   (!(h < w) ? kCellTerrain : 0);
    out.px[i] = PixelX(inX ? vx : 0.0);
    out.py[i] = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(PixelY(row ? vy : 0.0), kViewTop - 1, kFootMaxRow + 1));
    out.pf[i] = column.FootRow(depthCosE);
    const float shade = std::isfinite(h) ? std::clamp(h, 0.0f, 255.0f) : 0.0f;
    out.shade[i] = static_cast<std::int32_t>(shade);
  }
}

}  // namespace

HWY_EXPORT(ProjectLanes);
HWY_EXPORT(LanesTarget);

void ProjectCells(const ColumnProjection& column, const float* cells, std::int64_t y0,
                  std::int64_t n, float waterLevel, bool lanes, ProjectedCells& out) {
  if (lanes) {
    HWY_DYNAMIC_DISPATCH(ProjectLanes)(column.terms(), cells, y0, n, waterLevel, out);
  } else {
    ProjectOneByOne(column, cells, y0, n, waterLevel, out);
  }
}

const char* CellLanesTarget() {
  return HWY_DYNAMIC_DISPATCH(LanesTarget)();
}

}  // namespace korvane::render::detail
#endif  // HWY_ONCE
