// Colour maps: a height's colour from a table of values and colours, read and evaluated exactly as
// `gdaldem color-relief` reads and evaluates its colour files (its default, interpolating mode),
// and the presets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas.h"

namespace korvane::render {

// One line of a colour table, before percentages and `nv` are given values.
struct ColorEntry {
  enum class Kind { kValue, kPercent, kNoData };
  Kind kind = Kind::kValue;
  double value = 0.0;  // kValue: the height; kPercent: 0 to 100 of the range
  int r = 0, g = 0, b = 0, a = 255;
};

// A colour table as read, or a preset. Percentages and presets refer to a range of heights given
// when the map is resolved (the grid's least and greatest height with data, or a fixed range).
class ColorMap {
 public:
  // The preset names, in the order --help lists them.
  static const std::vector<std::string>& PresetNames();
  // The preset of that name (exactly as listed), or nothing.
  static std::optional<ColorMap> Preset(std::string_view name);
  // A colour file read with gdaldem's rules. On failure, nothing, and error says why, naming the
  // file (and the line, where one is at fault): "FILE:LINE: reason".
  static std::optional<ColorMap> Load(const std::string& path, std::string& error);
  // The same from the file's text; name is what errors call it.
  static std::optional<ColorMap> Parse(std::string_view text, const std::string& name,
                                       std::string& error);

  const std::vector<ColorEntry>& entries() const { return entries_; }
  // The preset's name, or the file's.
  const std::string& name() const { return name_; }
  // The `greens` preset: the 256 greens of HeightPalette rather than a table.
  bool greens() const { return greens_; }

 private:
  std::vector<ColorEntry> entries_;
  std::string name_;
  bool greens_ = false;
};

// A map made ready for one range of heights: gdaldem's sorted table, every entry with its value.
class ResolvedColorMap {
 public:
  // lo and hi: the heights that 0 % and 100 % stand for. noData: the raster's no-data value, which
  // `nv` entries take (without one they are left out, as gdaldem leaves them out).
  ResolvedColorMap(const ColorMap& map, double lo, double hi, std::optional<double> noData);

  // The colour gdaldem color-relief gives the value v (red, green, blue; 0x00BBGGRR).
  platform::Colour At(double v) const;

  struct Entry {
    double value;
    int r, g, b, a;
  };
  const std::vector<Entry>& table() const { return table_; }

 private:
  std::vector<Entry> table_;
  bool greens_ = false;
  std::vector<platform::Colour> greensPalette_;  // greens: the colour of each whole height 0..255
};

}  // namespace korvane::render
