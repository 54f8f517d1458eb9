// Projection of grid cells onto the viewport.
//
// All arithmetic is in double precision, in a fixed order, so that a cell always lands on the
// same pixel. A screen offset v (zoom times a projected coordinate) becomes a pixel by truncation
// toward zero; the tests below compare v itself, so no value is ever converted that an int
// cannot hold.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "render/draw_mesh.h"

namespace korvane::render {

// What one draw fixes at its start.
struct ViewAngles {
  double cosA = 1.0;
  double sinA = 0.0;
  double cosE = 1.0;
  double d = 1.0;  // height divisor; 0 when all heights are equal
};

// Offsets whose truncation fits a 32-bit integer lie strictly between -2^31 and 2^31 + 1; we
// take |v| < 2^31, and anything else has no pixel.
constexpr double kOffsetLimit = 2147483648.0;

// The bounds of a viewport of W x H pixels, as the projection tests them. The origin is pixel
// (W div 2, H div 2); a dot may land in columns left .. right (0 .. W - 1 unless narrowed by
// Columns) and rows 0 .. bottom, a foot or a hidden-line segment is clamped to rows
// 0 .. footMaxRow.
struct ViewBounds {
  explicit ViewBounds(Viewport v)
      : right(v.width - 1),
        bottom(v.height - 1),
        footMaxRow(v.height),
        originX(v.width / 2),
        originY(v.height / 2),
        minOffsetX(-originX - 1),
        maxOffsetX(right - originX + 1),
        minOffsetY(originY - bottom - 1),
        maxOffsetY(originY + 1) {}

  int left = 0;
  int right;
  int bottom;
  int footMaxRow;
  int originX;
  int originY;
  // The horizontal offset v puts a dot in columns 0 .. right exactly when
  // minOffsetX < v < maxOffsetX (originX + T(v) with T truncation toward zero); the vertical
  // offset v in rows 0 .. bottom exactly when minOffsetY < v < maxOffsetY (originY - T(v)).
  double minOffsetX;
  double maxOffsetX;
  double minOffsetY;
  double maxOffsetY;

  // The same bounds for the dots of columns first .. last alone (left <= first <= last <=
  // right), with the same origin: originX + T(v) >= first exactly when v > k - 1 for
  // k = first - originX <= 0, and when v >= k for k > 0; originX + T(v) <= last exactly when
  // v < k + 1 for k = last - originX >= 0, and when v <= k for k < 0.
  ViewBounds Columns(int first, int last) const {
    ViewBounds b = *this;
    b.left = first;
    b.right = last;
    const double kFirst = first - originX;
    const double kLast = last - originX;
    b.minOffsetX = kFirst <= 0 ? kFirst - 1 : std::nextafter(kFirst, -HUGE_VAL);
    b.maxOffsetX = kLast >= 0 ? kLast + 1 : std::nextafter(kLast, HUGE_VAL);
    return b;
  }

  bool InViewX(double v) const { return v > minOffsetX && v < maxOffsetX; }
  bool InViewY(double v) const { return v > minOffsetY && v < maxOffsetY; }
  // Only for offsets that passed InViewX / InViewY, or |v| < kOffsetLimit.
  int PixelX(double v) const { return originX + static_cast<int>(v); }
  std::int64_t PixelY(double v) const { return originY - static_cast<std::int64_t>(v); }
};

// The projection of the cells of one grid column: everything that is the same for the whole
// column is formed once here.
class ColumnProjection {
 public:
  ColumnProjection(const ViewAngles& view, const ViewBounds& bounds, std::int32_t x,
                   std::int32_t nx, std::int32_t ny, double zoom, float minHeight)
      : view_(view), bounds_(bounds), zoom_(zoom), minHeight_(minHeight), halfY_(ny / 2) {
    const double X = static_cast<double>(std::int64_t{x} - nx / 2);
    xCos_ = X * view.cosA;
    xSin_ = X * view.sinA;
    // The foot of a cell stands at height 0.
    footTerm_ = HeightTerm(0.0);
    byteTermsFinite_ = view.d != 0.0 && std::isfinite((0.0 - minHeight_) / view.d) &&
                       std::isfinite((255.0 - minHeight_) / view.d);
  }

  const ViewBounds& bounds() const { return bounds_; }

  double Y(std::int64_t y) const { return static_cast<double>(y - halfY_); }

  // What is the same for every cell of the column, for the projection on SIMD lanes.
  struct Terms {
    double zoom, sinA, cosA, cosE, d, minHeight, xCos, xSin, footTerm;
    std::int64_t halfY;
    ViewBounds bounds;
    // (h - minHeight) / d is finite for h = 0 and h = 255, so for every byte (d != 0).
    bool byteTermsFinite;
  };
  Terms terms() const {
    return {zoom_, view_.sinA, view_.cosA, view_.cosE, view_.d, minHeight_, xCos_,
            xSin_, footTerm_,  halfY_,     bounds_,    byteTermsFinite_};
  }

  // zoom * sx
  double OffsetX(std::int64_t y) const { return zoom_ * (xCos_ - Y(y) * view_.sinA); }
  // depth * cos e
  double DepthCosE(std::int64_t y) const { return (Y(y) * view_.cosA + xSin_) * view_.cosE; }
  // (h - minHeight) / d, or 0 when that has no finite value (all heights equal, elevation 0,
  // heights that are not finite).
  double HeightTerm(double h) const {
    if (view_.d == 0.0) return 0.0;
    const double t = (h - minHeight_) / view_.d;
    return std::isfinite(t) ? t : 0.0;
  }
  // zoom * sy
  double OffsetY(double depthCosE, double heightTerm) const {
    return zoom_ * (depthCosE + heightTerm);
  }

  // The foot row of a cell, already put into 0 .. footMaxRow.
  int FootRow(double depthCosE) const {
    const double row = bounds_.originY - std::trunc(OffsetY(depthCosE, footTerm_));
    if (!(row >= 0)) return 0;  // also a row that is no number
    if (row > bounds_.footMaxRow) return bounds_.footMaxRow;
    return static_cast<int>(row);
  }

  // Narrows [lo, hi) to the rows whose dot can lie in the viewport's columns. zoom * sx is
  // monotonic in y within a column (each step of its arithmetic is), so those rows are one
  // interval, found with exactly the arithmetic that each cell uses: from where the line of
  // zoom * sx meets each bound, by steps that double away from there and then by bisection.
  void VisibleRows(std::int64_t& lo, std::int64_t& hi) const {
    if (lo >= hi) return;
    if (!std::isfinite(zoom_) || !std::isfinite(xCos_) || !std::isfinite(view_.sinA)) {
      hi = lo;  // every offset is infinite or no number: nothing can be seen
      return;
    }
    // The first y of [a, b) where pred holds (b where none does), pred false and then true
    // along y, searched from guess.
    auto firstTrue = [](std::int64_t a, std::int64_t b, std::int64_t guess, auto pred) {
      if (a >= b) return a;
      const std::int64_t g = std::clamp(guess, a, b - 1);
      std::int64_t below;  // pred false there, or a - 1
      std::int64_t above;  // pred true there, or b
      std::int64_t step = 1;
      if (pred(g)) {
        above = g;
        for (;;) {
          const std::int64_t probe = above - step;
          if (probe < a) {
            below = a - 1;
            break;
          }
          if (!pred(probe)) {
            below = probe;
            break;
          }
          above = probe;
          step *= 2;
        }
      } else {
        below = g;
        for (;;) {
          const std::int64_t probe = below + step;
          if (probe >= b) {
            above = b;
            break;
          }
          if (pred(probe)) {
            above = probe;
            break;
          }
          below = probe;
          step *= 2;
        }
      }
      while (above - below > 1) {
        const std::int64_t mid = below + (above - below) / 2;
        if (pred(mid)) {
          above = mid;
        } else {
          below = mid;
        }
      }
      return above;
    };
    // Where zoom * sx is near v, from its line; any row where the line is flat or that is no
    // number.
    auto near = [&](double v) {
      if (zoom_ == 0.0 || view_.sinA == 0.0) return lo;
      const double y = static_cast<double>(halfY_) + (xCos_ - v / zoom_) / view_.sinA;
      if (!(std::fabs(y) < 0x1p62)) return lo;
      return static_cast<std::int64_t>(y);
    };
    std::int64_t first;
    std::int64_t last;
    if (OffsetX(lo) <= OffsetX(hi - 1)) {
      first = firstTrue(lo, hi, near(bounds_.minOffsetX),
                        [&](std::int64_t y) { return OffsetX(y) > bounds_.minOffsetX; });
      last = firstTrue(first, hi, near(bounds_.maxOffsetX),
                       [&](std::int64_t y) { return !(OffsetX(y) < bounds_.maxOffsetX); });
    } else {
      first = firstTrue(lo, hi, near(bounds_.maxOffsetX),
                        [&](std::int64_t y) { return OffsetX(y) < bounds_.maxOffsetX; });
      last = firstTrue(first, hi, near(bounds_.minOffsetX),
                       [&](std::int64_t y) { return !(OffsetX(y) > bounds_.minOffsetX); });
    }
    lo = first;
    hi = last;
  }

 private:
  ViewAngles view_;
  ViewBounds bounds_;
  double zoom_;
  double minHeight_;
  std::int64_t halfY_;
  double xCos_ = 0.0;
  double xSin_ = 0.0;
  double footTerm_ = 0.0;
  bool byteTermsFinite_ = false;
};

}  // namespace korvane::render
