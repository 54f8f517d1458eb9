/*
 * Draws a height legend over the right edge of a picture: a colour bar with the greatest height at
 * the top, and labels beside it. The label values are chosen first, then measured in the font
 * fontconfig finds, since the widest text decides where the panel begins; only then are panel,
 * bar, ticks and text painted. The drawing works on packed RGB bytes, and the PixelImage form
 * copies its rectangle out to such bytes and back. Without a usable font the bar is still painted,
 * but the call returns false.
 */
#include "render/legend.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace korvane::render {

namespace {

// The step between labels: 1, 2 or 5 times a power of ten, about a quarter of the range.
double RoundStep(double range) {
  // A range of 100 gives rough 25 and power 10; 1 * 10 falls short of 18.75 but 2 * 10 reaches it,
  // so the step is 20. The factor 0.75 lets a round step slightly below the quarter win over the
  // next larger one.
  const double rough = range / 4.0;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= rough * 0.75) return m * power;
  }
  return 10.0 * power;
}

// A height with at most `decimals` decimals, trailing zeros dropped, never "-0".
std::string Format(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  std::string s = text;
  // Zeros are stripped only behind a decimal point, so "100" printed with no decimals keeps its
  // own.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A small negative such as -0.001 at two decimals prints "-0.00", which the stripping has turned
  // into "-0".
  if (s == "-0") s = "0";
  return s;
}

struct FreeType {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~FreeType() {
    // The face goes before its library: FT_Done_FreeType also frees the faces the library still
    // owns, so the other order would release the face twice.
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

struct Picture {
  std::vector<std::uint8_t>& rgb;
  int width, height;
  void Blend(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, int alpha) {
    // Clipping here lets glyphs hang over the picture's edge without a check in the callers.
    if (x < 0 || y < 0 || x >= width || y >= height || alpha <= 0) return;
    std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    const std::uint8_t c[3] = {r, g, b};
    // Adding 127 rounds the division to nearest. Alpha 255 stores c exactly, which Fill relies on
    // for solid areas.
    for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>((c[i] * alpha + p[i] * (255 - alpha) + 127) / 255);
  }
  void Fill(int x0, int y0, int x1, int y1, platform::Colour c) {
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, width); ++x)
        Blend(x, y, c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF, 255);
  }
};

// The width in pixels of a text set in face, and its glyphs drawn at (x, baseline) when draw.
int SetText(FT_Face face, const std::string& text, Picture* picture, int x, int baseline) {
  int pen = x;
  for (unsigned char ch : text) {
    // A character that fails to load is skipped without moving the pen, in measuring and drawing
    // alike, so both passes agree on the width.
    if (FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    if (picture != nullptr) {
      for (unsigned row = 0; row < g->bitmap.rows; ++row) {
        for (unsigned col = 0; col < g->bitmap.width; ++col) {
          const int alpha = g->bitmap.buffer[row * static_cast<unsigned>(g->bitmap.pitch) + col];
          picture->Blend(pen + g->bitmap_left + static_cast<int>(col),
                         baseline - g->bitmap_top + static_cast<int>(row), 255, 255, 255, alpha);
        }
      }
    }
    // FreeType gives the advance in 64ths of a pixel; the shift leaves whole pixels.
    pen += static_cast<int>(g->advance.x >> 6);
  }
  return pen - x;
}

}  // namespace

std::vector<LegendLabel> LegendLabels(double low, double high, const std::string& unit) {
  const std::string suffix = unit.empty() ? "" : " " + unit;
  std::vector<LegendLabel> labels;
  // Written as a negation so that a NaN bound also lands here, along with an empty or infinite
  // range; RoundStep needs a positive finite one.
  if (!(high > low) || !std::isfinite(high - low)) {
    labels.push_back({low, Format(low, 2) + suffix});
    return labels;
  }
  const double step = RoundStep(high - low);
  // A step of 0.5 has a logarithm of about -0.3, floored to -1, hence one decimal; a step of 20
  // would give -1 and is clamped to 0.
  const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step))), 0, 6);
  labels.push_back({low, Format(low, std::max(decimals, 2)) + suffix});
  // Round values at least a third of a step away from either end.
  for (double v = std::ceil(low / step) * step; v < high; v += step) {
    // From 3 to 103 the step is 20: 20, 40, 60 and 80 stay, while 100 is dropped, being only 3
    // below the end label where 6.67 is needed.
    if (v - low < step / 3 || high - v < step / 3) continue;
    labels.push_back({v, Format(v, decimals) + suffix});
  }
  labels.push_back({high, Format(high, std::max(decimals, 2)) + suffix});
  return labels;
}

std::string LegendFontFile() {
  static std::once_flag once;
  static std::string file;
  // The search runs once per process, and a failed one is remembered too: the empty string is then
  // returned on each later call.
  std::call_once(once, [] {
    // A configuration of our own, destroyed once the file is known: nothing of fontconfig's
    // stays behind.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    if (pattern != nullptr) {
      // Both substitutions must come before FcFontMatch, which expects a completed pattern. The
      // match is the nearest installed font, not necessarily the one named.
      FcConfigSubstitute(config, pattern, FcMatchPattern);
      FcDefaultSubstitute(pattern);
      FcResult result = FcResultNoMatch;
      FcPattern* match = FcFontMatch(config, pattern, &result);
      FcChar8* path = nullptr;
      // The path belongs to match, so it is copied into file before the pattern is destroyed.
      if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
        file = reinterpret_cast<const char*>(path);
      if (match != nullptr) FcPatternDestroy(match);
      FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
  });
  return file;
}

bool DrawLegend(std::vector<std::uint8_t>& rgb, int width, int height, const LegendScale& scale,
                std::string* error) {
  // Nothing to draw on or with counts as success: the picture stays untouched and error is not
  // set.
  if (width <= 0 || height <= 0 || scale.map == nullptr ||
      rgb.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
    return true;
  Picture picture{rgb, width, height};
  // Everything in proportion to the height: at 442 pixels, 14-pixel text.
  const double unit = std::max(1.0, height / 442.0);
  const int textSize = static_cast<int>(std::lround(14 * unit));
  const int margin = static_cast<int>(std::lround(8 * unit));
  const int barWidth = static_cast<int>(std::lround(16 * unit));
  const int gap = static_cast<int>(std::lround(6 * unit));

  const std::vector<LegendLabel> labels = LegendLabels(scale.low, scale.high, scale.unit);
  FreeType ft;
  bool fontOk = false;
  const std::string font = LegendFontFile();
  if (font.empty()) {
    if (error != nullptr) *error = "no font found through fontconfig";
  } else if (FT_Init_FreeType(&ft.library) != 0 ||
             FT_New_Face(ft.library, font.c_str(), 0, &ft.face) != 0 ||
             FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(textSize)) != 0) {
    if (error != nullptr) *error = "the font " + font + " could not be loaded";
  } else {
    fontOk = true;
  }
  int textWidth = 0;
  if (fontOk) {
    for (const LegendLabel& l : labels)
      textWidth = std::max(textWidth, SetText(ft.face, l.text, nullptr, 0, 0));
  }

  // The panel: the bar, then the labels, at the right edge, from top to bottom with margins.
  const int panelRight = width;
  // In a picture narrower than the panel, the panel starts at column 0 and whatever runs past the
  // right edge is clipped.
  const int panelLeft = std::max(0, panelRight - (margin + barWidth + gap + textWidth + margin));
  const int barLeft = panelLeft + margin;
  // Half a text height is kept free above and below the bar, so that the end labels, centred on
  // its first and last rows, stay inside the picture.
  const int barTop = margin + textSize / 2;
  const int barBottom = height - margin - textSize / 2;  // one past the last row
  // At least two rows are needed, as both the colours and the label positions are spread over rows
  // - 1.
  if (barBottom - barTop < 2) return fontOk;
  picture.Fill(panelLeft, 0, panelRight, height, platform::kBlack);
  const int rows = barBottom - barTop;
  for (int row = 0; row < rows; ++row) {
    // At height 442 the bar has 412 rows, 15 to 426: row 0 gets exactly high and row 411 gets low.
    const double v = scale.high - (scale.high - scale.low) * row / (rows - 1);
    picture.Fill(barLeft, barTop + row, barLeft + barWidth, barTop + row + 1, scale.map->At(v));
  }
  if (!fontOk) return false;
  const int ascent = static_cast<int>(std::lround(textSize * 0.36));  // half a digit's height
  for (const LegendLabel& l : labels) {
    // The inverse of the bar's mapping, so each tick meets the row coloured for its value. A flat
    // scale puts its one label at the bottom.
    const double f = scale.high > scale.low ? (scale.high - l.value) / (scale.high - scale.low) : 1;
    const int y = barTop + static_cast<int>(std::lround(f * (rows - 1)));
    picture.Fill(barLeft + barWidth, y, barLeft + barWidth + gap / 2, y + std::max(1, textSize / 12),
                 0xFFFFFF);
    // The baseline lies ascent pixels below the tick (5 for 14-pixel text), which centres the
    // digits on it.
    SetText(ft.face, l.text, &picture, barLeft + barWidth + gap, y + ascent);
  }
  return true;
}

bool DrawLegend(platform::PixelImage& image, int left, int top, int width, int height,
                const LegendScale& scale, std::string* error) {
  // The rectangle is cut to the image first, so one starting beyond the right or bottom edge ends
  // up with no size and is left alone. The legend's proportions follow the cut height.
  width = std::min(width, image.width - left);
  height = std::min(height, image.height - top);
  if (left < 0 || top < 0 || width <= 0 || height <= 0) return true;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  auto word = [&](int x, int y) -> std::uint32_t& {
    return image.pixels[static_cast<std::size_t>(top + y) * image.width + left + x];
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const platform::Colour c = platform::ColourFromPixel(word(x, y));
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = c & 0xFF;
      p[1] = c >> 8 & 0xFF;
      p[2] = c >> 16 & 0xFF;
    }
  }
  const bool ok = DrawLegend(rgb, width, height, scale, error);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      const platform::Colour c = p[0] | p[1] << 8 | static_cast<platform::Colour>(p[2]) << 16;
      // Only pixels whose colour changed are written, so the others keep their stored word exactly
      // as it was.
      if (c != platform::ColourFromPixel(word(x, y))) word(x, y) = platform::PixelFromColour(c);
    }
  }
  return ok;
}

}  // namespace korvane::render
