// Icon group 128: a small meshed terrain, a snow-capped hill rising out of a lake, on a dark
// tile. Both sizes are drawn here from the same little height field, in 16 colours.
#include <algorithm>
#include <cmath>

#include "res/resources.h"

namespace korvane::res {

namespace {

enum Ink : std::uint8_t {
  kClear = 0,
  kInkBlack,
  kTile,
  kTileEdge,
  kDeepWater,
  kWater,
  kShallow,
  kDarkGreen,
  kGreen,
  kLightGreen,
  kMeadow,
  kRock,
  kLightRock,
  kGrey,
  kSnow,
  kShadow,
};

// Height of the motif at (u, v) in 0..1: two hills, the larger one to the back, and a lake in
// front; about 0.25 is the water line.
double MotifHeight(double u, double v) {
  auto bump = [](double u, double v, double cu, double cv, double r) {
    const double d2 = ((u - cu) * (u - cu) + (v - cv) * (v - cv)) / (r * r);
    return std::exp(-d2);
  };
  return 0.95 * bump(u, v, 0.58, 0.30, 0.30) + 0.55 * bump(u, v, 0.25, 0.62, 0.24) +
         0.10 * (1.0 - v);
}

constexpr double kWaterLine = 0.24;

std::uint8_t InkForHeight(double h) {
  if (h < kWaterLine) return kWater;
  if (h < 0.38) return kMeadow;
  if (h < 0.52) return kLightGreen;
  if (h < 0.66) return kGreen;
  if (h < 0.80) return kDarkGreen;
  if (h < 0.90) return kRock;
  return kSnow;
}

class Picture {
 public:
  explicit Picture(int size) : size_(size), indices_(static_cast<std::size_t>(size * size)) {}

  void Set(int x, int y, std::uint8_t ink) {
    if (x >= 0 && y >= 0 && x < size_ && y < size_) indices_[Index(x, y)] = ink;
  }
  std::uint8_t Get(int x, int y) const { return indices_[Index(x, y)]; }

  IconImage Take() { return IconImage{size_, std::move(indices_)}; }

 private:
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y * size_ + x); }
  int size_;
  std::vector<std::uint8_t> indices_;
};

IconImage DrawIcon(int size) {
  Picture picture(size);
  const int last = size - 1;
  const int corner = size >= 32 ? size / 8 : 2;  // 4 at 32

  // The tile: rounded corners, a lighter edge.
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int dx = std::max({corner - x, x - (last - corner), 0});
      const int dy = std::max({corner - y, y - (last - corner), 0});
      const int d2 = dx * dx + dy * dy;
      if (d2 > corner * corner) continue;
      const bool edge =
          x == 0 || y == 0 || x == last || y == last || d2 > (corner - 1) * (corner - 1);
      picture.Set(x, y, edge ? kTileEdge : kTile);
    }
  }

  // The terrain: a fine grid of samples seen from the front corner, drawn from far to near as
  // columns standing on the water line, so nearer ground covers what lies behind it. Every few
  // samples a grid line in a darker ink gives the mesh.
  const int n = size * 2;  // samples along each side
  const int every = 8;
  const double margin = size >= 32 ? 2.5 : 1.5;
  const double stepX = (size - 2 * margin) / (2.0 * (n - 1));
  const double stepY = stepX * 0.55;
  const double lift = size * 0.55;
  const double baseY = size * 0.42;
  const double half = (size - 1) / 2.0;
  for (int sum = 0; sum <= 2 * (n - 1); ++sum) {
    for (int i = 0; i < n; ++i) {
      const int j = sum - i;
      if (j < 0 || j >= n) continue;
      const double u = static_cast<double>(i) / (n - 1);
      const double v = static_cast<double>(j) / (n - 1);
      const double h = MotifHeight(u, 1.0 - v);
      const bool water = h < kWaterLine;
      const double shown = water ? kWaterLine : h;
      const int px = static_cast<int>(std::lround(half + (i - j) * stepX));
      const double ground = baseY + (i + j) * stepY;
      const int top = static_cast<int>(std::lround(ground - (shown - kWaterLine) * lift));
      const int foot = static_cast<int>(std::lround(ground));
      const bool line = i % every == 0 || j % every == 0 || i == n - 1 || j == n - 1;
      std::uint8_t ink = InkForHeight(h);
      if (line) ink = water ? kDeepWater : (h > 0.8 ? kLightRock : kShadow);
      picture.Set(px, top, ink);
      const std::uint8_t side = water ? kDeepWater : (h > 0.8 ? kRock : kDarkGreen);
      for (int y = top + 1; y <= foot; ++y) picture.Set(px, y, side);
    }
  }
  return picture.Take();
}

}  // namespace

const std::vector<std::uint32_t>& IconPalette() {
  static const std::vector<std::uint32_t> palette = {
      0x00000000u,  // clear
      0xFF000000u,  // black
      0xFF142238u,  // tile
      0xFF3A5A86u,  // tile edge
      0xFF0A2E80u,  // deep water
      0xFF2A6FD8u,  // water
      0xFF7FB8F0u,  // shallow water
      0xFF1B6A24u,  // dark green
      0xFF2E9E38u,  // green
      0xFF62C84Au,  // light green
      0xFFB6E06Au,  // meadow
      0xFF8A6A48u,  // rock
      0xFFC4A682u,  // light rock
      0xFF808080u,  // grey
      0xFFFFFFFFu,  // snow
      0xFF0C3A12u,  // shadow
  };
  return palette;
}

IconImage IconOfSize(int size) {
  return DrawIcon(size);
}

const IconImage& Icon32() {
  static const IconImage icon = DrawIcon(32);
  return icon;
}

const IconImage& Icon16() {
  static const IconImage icon = DrawIcon(16);
  return icon;
}

}  // namespace korvane::res
