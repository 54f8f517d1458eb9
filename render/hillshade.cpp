#include "render/hillshade.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane::render {

namespace {

// a / sqrt(b) as gdaldem computes it where SSE2 is: the single-precision estimate of 1 / sqrt(b)
// and one Newton-Raphson step in double precision. Its rounding decides many a shade's last bit.
double DivideBySquareRoot(double a, double b) {
#if defined(__SSE2__)
  __m128d regB = _mm_load_sd(&b);
  const __m128d half = _mm_mul_sd(regB, _mm_set1_pd(0.5));
  regB = _mm_cvtss_sd(regB, _mm_rsqrt_ss(_mm_cvtsd_ss(_mm_setzero_ps(), regB)));
  regB = _mm_mul_sd(regB, _mm_sub_sd(_mm_set1_pd(1.5), _mm_mul_sd(half, _mm_mul_sd(regB, regB))));
  double inverse;
  _mm_store_sd(&inverse, regB);
  return a * inverse;
#else
  return a / std::sqrt(b);
#endif
}

// The terms of gdaldem's shading formula for one light and cell size.
struct Terms {
  double invEw = 0, invNs = 0;
  double sinAlt254 = 0, cosAz254 = 0, sinAz254 = 0, squareZ = 0;
  bool sameRes = false;  // square cells: gdaldem's shortened formula
  double squareZInvRes = 0, cosAz254InvRes = 0, sinAz254InvRes = 0;
};

Terms TermsFor(double ew, double ns, double scale, const Light& light) {
  constexpr double kToRadians = std::numbers::pi / 180.0;
  constexpr double z = 1.0;
  Terms t;
  t.invNs = 1.0 / ns;
  t.invEw = 1.0 / ew;
  const double sinAlt = std::sin(light.altitude * kToRadians);
  const double az = light.azimuth * kToRadians;
  const double zScaled = z / (8 * scale);
  const double cosAltZ = std::cos(light.altitude * kToRadians) * zScaled;
  const double cosAzCosAltZ = std::cos(az) * cosAltZ;
  const double sinAzCosAltZ = std::sin(az) * cosAltZ;
  t.squareZ = zScaled * zScaled;
  t.sinAlt254 = 254.0 * sinAlt;
  t.cosAz254 = 254.0 * cosAzCosAltZ;
  t.sinAz254 = 254.0 * sinAzCosAltZ;
  t.sameRes = ew == -ns;
  if (t.sameRes) {
    t.squareZInvRes = t.squareZ * t.invEw * t.invEw;
    t.cosAz254InvRes = t.cosAz254 * -t.invEw;
    t.sinAz254InvRes = t.sinAz254 * t.invEw;
  }
  return t;
}

// The shade of the 3 x 3 window w (0 1 2 / 3 4 5 / 6 7 8, row 0 the raster's upper row), as a
// float from 1 to 255.
float Shade(const Terms& t, const float* w) {
  double x, y;
  double numerator, denominator;
  if (t.sameRes) {
    float accX = w[0] - w[8];
    const float sixMinusTwo = w[6] - w[2];
    float accY = accX;
    const float threeMinusFive = w[3] - w[5];
    const float oneMinusSeven = w[1] - w[7];
    accX += threeMinusFive;
    accY += oneMinusSeven;
    accX += threeMinusFive;
    accY += oneMinusSeven;
    accX += sixMinusTwo;
    accY -= sixMinusTwo;
    x = accX;
    y = accY;
    numerator = t.sinAlt254 + (x * t.sinAz254InvRes + y * t.cosAz254InvRes);
    denominator = 1 + t.squareZInvRes * (x * x + y * y);
  } else {
    x = ((w[0] + w[3] + w[3] + w[6]) - (w[2] + w[5] + w[5] + w[8])) * t.invEw;
    y = ((w[6] + w[7] + w[7] + w[8]) - (w[0] + w[1] + w[1] + w[2])) * t.invNs;
    numerator = t.sinAlt254 - (y * t.cosAz254 - x * t.sinAz254);
    denominator = 1 + t.squareZ * (x * x + y * y);
  }
  const double cang254 = DivideBySquareRoot(numerator, denominator);
  return static_cast<float>(cang254 <= 0.0 ? 1.0 : 1.0 + cang254);
}

// A neighbour beyond the edge: the line through the two nearest cells carried one step further.
float Beyond(float a, float b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return std::numeric_limits<float>::quiet_NaN();
  return 2 * a - b;
}

// The byte of a window: no data (or a height that is no finite number) in the middle gives 0, a
// neighbour without data takes the middle cell's height; the float is rounded to a byte as GDAL writes a float into a byte band.
std::uint8_t ShadeByte(const Terms& t, float* w) {
  if (!std::isfinite(w[4])) return 0;
  for (int k = 0; k < 9; ++k) {
    if (!std::isfinite(w[k])) w[k] = w[4];
  }
  const float f = Shade(t, w) + 0.5f;
  if (!(f > 0.0f)) return 0;  // also a slope too steep to be a number
  return static_cast<std::uint8_t>(std::min(f, 255.0f));
}

}  // namespace

std::vector<std::uint8_t> Hillshade(const data::HeightGrid& grid, const Light& light) {
  const std::int64_t width = grid.nx();
  const std::int64_t height = grid.ny();
  std::vector<std::uint8_t> shades(static_cast<std::size_t>(std::max<std::int64_t>(width, 0)) *
                                   static_cast<std::size_t>(std::max<std::int64_t>(height, 0)));
  if (width < 2 || height < 2 || !grid.hasStorage()) return shades;
  const data::Georeference& g = grid.georeference();
  const Terms t =
      TermsFor(g.cellWidth, g.cellHeight, g.geographic ? kMetresPerDegree : 1.0, light);
  // gdaldem walks the raster's rows from the first stored; grid line 0 is the south row, which
  // is the last stored row of a north-up raster (negative cell height).
  const bool northFirst = g.cellHeight < 0.0;
  auto lineOf = [northFirst, height](std::int64_t row) {
    return northFirst ? height - 1 - row : row;
  };
  const data::CellPointer cells = grid.Column(0);
  auto at = [cells, lineOf, height](std::int64_t row, std::int64_t col) {
    return cells[col * height + lineOf(row)];
  };

  for (std::int64_t c = 0; c < width; ++c) {
    const std::int64_t cmin = c == 0 ? c : c - 1;
    const std::int64_t cmax = c == width - 1 ? c : c + 1;
    for (std::int64_t r = 0; r < height; ++r) {
      std::array<float, 9> w;
      if (r == 0 || r == height - 1) {
        // The first and the last row: the row beyond carried on from the two nearest; left and
        // right of the first and last column repeat the edge cell.
        const std::int64_t near = r == 0 ? 0 : r;
        const std::int64_t next = r == 0 ? 1 : r - 1;
        const std::size_t beyond = r == 0 ? 0 : 6;
        const std::size_t middle = 3;
        const std::size_t inner = r == 0 ? 6 : 0;
        const std::array<std::int64_t, 3> cols = {cmin, c, cmax};
        for (std::size_t k = 0; k < 3; ++k) {
          const float a = at(near, cols[k]);
          const float b = at(next, cols[k]);
          w[beyond + k] = Beyond(a, b);
          w[middle + k] = a;
          w[inner + k] = b;
        }
      } else {
        for (std::size_t k = 0; k < 3; ++k) {
          const std::int64_t row = r - 1 + static_cast<std::int64_t>(k);
          if (c == 0) {
            w[3 * k] = Beyond(at(row, 0), at(row, 1));
            w[3 * k + 1] = at(row, 0);
            w[3 * k + 2] = at(row, 1);
          } else if (c == width - 1) {
            w[3 * k] = at(row, c - 1);
            w[3 * k + 1] = at(row, c);
            w[3 * k + 2] = Beyond(at(row, c), at(row, c - 1));
          } else {
            w[3 * k] = at(row, c - 1);
            w[3 * k + 1] = at(row, c);
            w[3 * k + 2] = at(row, c + 1);
          }
        }
      }
      shades[static_cast<std::size_t>(c * height + lineOf(r))] = ShadeByte(t, w.data());
    }
  }
  return shades;
}

}  // namespace korvane::render
