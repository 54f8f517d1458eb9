// A legend for a coloured picture: a vertical bar of the colour map from the greatest height (top)
// to the least (bottom) at the right of the picture, with labels set in a real font (FreeType,
// the font found by fontconfig).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "render/color_map.h"

namespace korvane::render {

struct LegendScale {
  const ResolvedColorMap* map = nullptr;  // the colours of the bar
  double low = 0.0;                       // the height at the bar's foot
  double high = 0.0;                      // at its head
  std::string unit;                       // after each label where not empty ("m", "ft")
};

// The labels of a scale from low to high: both ends and the round values between them that keep
// clear of the ends (a step of 1, 2 or 5 times a power of ten, about four steps), each with the
// unit, from the least up.
struct LegendLabel {
  double value;
  std::string text;
};
std::vector<LegendLabel> LegendLabels(double low, double high, const std::string& unit);

// The font the labels are set in: the file fontconfig gives for DejaVu Sans (or whatever sans
// serif it has); empty when there is none.
std::string LegendFontFile();

// Draws the legend into an RGB picture (3 bytes a pixel, red first, rows from the top) of any
// size: a panel in the right part, sized in proportion to the picture's height. False, with the
// reason, when no font could be had (the bar is drawn all the same).
bool DrawLegend(std::vector<std::uint8_t>& rgb, int width, int height, const LegendScale& scale,
                std::string* error = nullptr);
// The same into the rectangle of a window's image whose top-left pixel is (left, top) (the
// viewport), clipped to the image.
bool DrawLegend(platform::PixelImage& image, int left, int top, int width, int height,
                const LegendScale& scale, std::string* error = nullptr);

}  // namespace korvane::render
