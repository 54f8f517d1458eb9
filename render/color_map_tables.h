// The published tables behind the presets that are lists of 256 colours.
#pragma once

namespace korvane::render::detail {

extern const double kViridis[256][3];
extern const double kMagma[256][3];
extern const double kCividis[256][3];

}  // namespace korvane::render::detail
