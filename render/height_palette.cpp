#include "render/height_palette.h"

#include <cmath>

namespace korvane::render {

namespace {

constexpr int kBaseGreen = 16;  // the shade of the least height

// Green intensity for the whole part v of a shade value: (v + 16) modulo 256. v is a
// whole-numbered double of any size; fmod of a whole number by 256 is exact, so this is the low
// eight bits of the whole part whatever its magnitude.
int WrappedGreen(double v) {
  int r = static_cast<int>(std::fmod(v, 256.0));  // -255 .. 255
  return ((r + kBaseGreen) % 256 + 256) % 256;
}

platform::Colour Shade(int green) {
  return static_cast<platform::Colour>(green) << 8;
}

}  // namespace

void HeightPalette::Build(const data::HeightGrid& grid) {
  Build(grid.minHeight(), grid.maxHeight());
}

void HeightPalette::Build(float least, float greatest) {
  const double lo = least;
  const double hi = greatest;
  // A range of zero spreads nothing: every entry gets the shade of the least height.
  if (hi == lo) {
    entries.fill(Shade(kBaseGreen));
    return;
  }
  const double f = 239.0 / (hi - lo);
  for (int k = 0; k < 256; ++k) {
    const double v = std::trunc((static_cast<double>(k) - lo) * f);
    entries[static_cast<std::size_t>(k)] = Shade(std::isfinite(v) ? WrappedGreen(v) : kBaseGreen);
  }
}

}  // namespace korvane::render
