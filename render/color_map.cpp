/*
 * Reads colour tables from text or builds them from presets, fits them to a range of heights, and
 * gives the colour of a single height. Load hands a file's bytes to Parse, whose entries, like a
 * preset's, may still hold percentages. The ResolvedColorMap constructor turns every entry into a
 * plain value and has Prepare sort and adjust the table. At then bisects that table and blends two
 * neighbours, so it depends on the rising order with NaN in front. The greens preset carries no
 * entries and takes its own branch in both the constructor and At.
 */
#include "render/color_map.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "data/height_grid.h"
#include "render/color_map_tables.h"
#include "render/height_palette.h"

namespace korvane::render {

namespace {

// GRASS's colour names, as gdaldem knows them: each channel a fraction of 255, truncated.
struct NamedColour {
  const char* name;
  float r, g, b;
};
constexpr NamedColour kNamedColours[] = {
    {"white", 1.00f, 1.00f, 1.00f},   {"black", 0.00f, 0.00f, 0.00f},
    {"red", 1.00f, 0.00f, 0.00f},     {"green", 0.00f, 1.00f, 0.00f},
    {"blue", 0.00f, 0.00f, 1.00f},    {"yellow", 1.00f, 1.00f, 0.00f},
    {"magenta", 1.00f, 0.00f, 1.00f}, {"cyan", 0.00f, 1.00f, 1.00f},
    {"aqua", 0.00f, 0.75f, 0.75f},    {"grey", 0.75f, 0.75f, 0.75f},
    {"gray", 0.75f, 0.75f, 0.75f},    {"orange", 1.00f, 0.50f, 0.00f},
    {"brown", 0.75f, 0.50f, 0.25f},   {"purple", 0.50f, 0.00f, 1.00f},
    {"violet", 0.50f, 0.00f, 1.00f},  {"indigo", 0.00f, 0.50f, 1.00f},
};

// Folds only the ASCII letters A to Z, so the result does not depend on the locale.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) ==
                  (y >= 'A' && y <= 'Z' ? y - 'A' + 'a' : y);
         });
}

bool FindNamedColour(std::string_view name, ColorEntry& e) {
  for (const NamedColour& c : kNamedColours) {
    if (SameIgnoringCase(name, c.name)) {
      // The cast drops the fraction: 0.75 gives 191.25 and so 191, and 0.5 gives 127.
      e.r = static_cast<int>(255.0 * c.r);
      e.g = static_cast<int>(255.0 * c.g);
      e.b = static_cast<int>(255.0 * c.b);
      return true;
    }
  }
  return false;
}

// The fields of a line: separated by blanks, tabs, commas or colons, empty fields dropped.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  // strchr also finds the zero that ends its string, so a NUL byte in the line separates fields
  // too.
  while (i < line.size()) {
    while (i < line.size() && std::strchr(" \t,:\r", line[i]) != nullptr) ++i;
    const std::size_t start = i;
    while (i < line.size() && std::strchr(" \t,:\r", line[i]) == nullptr) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// The whole field as a number in the C locale's form.
bool Number(std::string_view field, double& out) {
  // from_chars takes no leading plus sign, so it is removed first. It does read "nan" and "inf",
  // so an entry's value can be NaN, which is why the sorting and At handle it.
  if (!field.empty() && field[0] == '+') field.remove_prefix(1);
  if (field.empty()) return false;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
  // The end must be reached as well, or "12m" would pass as 12. out may already be written when
  // this returns false.
  return ec == std::errc() && end == field.data() + field.size();
}

// A whole number from 0 to 255. "1.5" fails because the integer parse stops at the point, and
// "300" parses but fails the range.
bool Channel(std::string_view field, int& out) {
  if (!field.empty() && field[0] == '+') field.remove_prefix(1);
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
  return !field.empty() && ec == std::errc() && end == field.data() + field.size() && out >= 0 &&
         out <= 255;
}

std::string At(const std::string& name, int line) {
  return name + ":" + std::to_string(line) + ": ";
}

// An entry of a preset: a colour from 0 to 1 per channel at a fraction of the range.
ColorEntry Fraction(double percent, double r, double g, double b) {
  ColorEntry e;
  e.kind = ColorEntry::Kind::kPercent;
  e.value = percent;
  // Rounded to nearest, unlike the named colours: 0.5 gives 127.5 and so 128, where a named
  // colour's 0.5 gives 127.
  e.r = static_cast<int>(std::lround(r * 255.0));
  e.g = static_cast<int>(std::lround(g * 255.0));
  e.b = static_cast<int>(std::lround(b * 255.0));
  return e;
}

std::vector<ColorEntry> FromTable(const double (&table)[256][3]) {
  std::vector<ColorEntry> entries;
  // Spreads the 256 rows evenly with both ends included: row 0 lies at 0 %, row 51 at 20 % and row
  // 255 at 100 %.
  for (int i = 0; i < 256; ++i)
    entries.push_back(Fraction(i * 100.0 / 255.0, table[i][0], table[i][1], table[i][2]));
  return entries;
}

// gdaldem's order: NaN first, then rising values; equal values keep the file's order.
bool Before(const ResolvedColorMap::Entry& a, const ResolvedColorMap::Entry& b) {
  // A bare < would treat NaN as equal to every number, which is not the consistent ordering that
  // stable_sort requires.
  return (std::isnan(a.value) && !std::isnan(b.value)) || a.value < b.value;
}

// The sorted table as gdaldem color-relief prepares it: an entry at the no-data value gets a copy
// of the entry before it at the value less its last place, and the entry after it a copy at the
// value plus its last place (at a no-data value of 0, both at 0 itself); entries of equal value
// are moved apart by a few units of the last place, so that the value itself lies between them.
void Prepare(std::vector<ResolvedColorMap::Entry>& t, std::optional<double> noData) {
  std::stable_sort(t.begin(), t.end(), Before);
  const bool hasNoData = noData.has_value();
  const double nv = hasNoData ? *noData : 0.0;
  std::size_t repeated = 0;
  // The loop stops at the original size, so the copies appended on the way are not visited
  // themselves; they reach their places in the sort at the end.
  const std::size_t initial = t.size();
  for (std::size_t i = 1; i < initial; ++i) {
    // Taken by value, because push_back below may move the table's storage.
    const ResolvedColorMap::Entry previous = t[i - 1];
    const ResolvedColorMap::Entry current = t[i];
    // The copies keep the no-data colour from blending into real heights. With no-data at -9999
    // and the next entry at 0, the copy just above -9999 has the colour of 0, so -5000 gets that
    // colour unmixed.
    if (hasNoData && current.value == nv) {
      const double below = current.value - std::abs(current.value) * DBL_EPSILON;
      if (below > previous.value) {
        ResolvedColorMap::Entry copy = previous;
        copy.value = below;
        t.push_back(copy);
      }
    } else if (hasNoData && previous.value == nv) {
      const double above = previous.value + std::abs(previous.value) * DBL_EPSILON;
      if (above < current.value) {
        ResolvedColorMap::Entry copy = current;
        copy.value = above;
        t.push_back(copy);
      }
    } else if (repeated == 0 && current.value == previous.value) {
      // Zero means that no run is open. The loop starts at 1, so a real index is never mistaken
      // for it.
      repeated = i;  // the second of a run of equal values
    } else if (repeated != 0 && current.value != previous.value) {
      double total = 0.0;
      double left = 0.0;
      // With an entry before the run, the shift depends on where the run lies between its
      // neighbours. A run at the start of the table has no such entry, so left stays 0 and the
      // entries only move up.
      if (repeated >= 2) {
        const ResolvedColorMap::Entry& lower = t[repeated - 2];
        total = current.value - lower.value;
        left = previous.value - lower.value;
      } else {
        total = current.value - previous.value;
      }
      // The run covers indices repeated - 1 to i - 1, as repeated is its second entry.
      const std::size_t count = i - repeated + 1;
      // Moves the entries only if the gap between the neighbours is wider than the spread;
      // otherwise they stay equal.
      if (total > std::abs(previous.value) * static_cast<double>(count) * DBL_EPSILON) {
        // For 0, 10, 10, 20: count is 2, left 10 and total 20, so the multipliers are -0.5 and
        // 0.5, and the two entries move to either side of 10 by 5 * DBL_EPSILON before rounding.
        double multiplier = 0.5 - static_cast<double>(count) * left / total;
        for (std::size_t j = repeated - 1; j < i; ++j) {
          t[j].value += (std::abs(previous.value) * multiplier) * DBL_EPSILON;
          multiplier += 1.0;
        }
      }
      repeated = 0;
    }
  }
  if (initial != t.size()) std::stable_sort(t.begin(), t.end(), Before);
}

// Red takes the lowest byte: 255, 128, 0 packs to 0x000080FF. An entry's opacity is not part of
// the result.
platform::Colour Pack(int r, int g, int b) {
  // gdaldem writes each channel as a byte.
  return static_cast<platform::Colour>(static_cast<std::uint8_t>(r)) |
         static_cast<platform::Colour>(static_cast<std::uint8_t>(g)) << 8 |
         static_cast<platform::Colour>(static_cast<std::uint8_t>(b)) << 16;
}

}  // namespace

const std::vector<std::string>& ColorMap::PresetNames() {
  // Each name here needs its branch in Preset, which compares names exactly, case included.
  static const std::vector<std::string> names = {"terrain", "viridis", "cividis",
                                                 "magma",   "gray",    "greens"};
  return names;
}

std::optional<ColorMap> ColorMap::Preset(std::string_view name) {
  ColorMap map;
  map.name_ = std::string(name);
  if (name == "terrain") {
    // The terrain ramp's six published anchors: deep blue, sea blue, green, pale yellow, brown,
    // white.
    map.entries_ = {Fraction(0, 0.2, 0.2, 0.6),   Fraction(15, 0.0, 0.6, 1.0),
                    Fraction(25, 0.0, 0.8, 0.4),  Fraction(50, 1.0, 1.0, 0.6),
                    Fraction(75, 0.5, 0.36, 0.33), Fraction(100, 1.0, 1.0, 1.0)};
  } else if (name == "viridis") {
    map.entries_ = FromTable(detail::kViridis);
  } else if (name == "cividis") {
    map.entries_ = FromTable(detail::kCividis);
  } else if (name == "magma") {
    map.entries_ = FromTable(detail::kMagma);
  } else if (name == "gray") {
    map.entries_ = {Fraction(0, 0, 0, 0), Fraction(100, 1, 1, 1)};
  } else if (name == "greens") {
    // The entries stay empty, so whoever reads the map must ask greens() before using them.
    map.greens_ = true;
  } else {
    return std::nullopt;
  }
  return map;
}

std::optional<ColorMap> ColorMap::Load(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = path + ": the file could not be read";
    return std::nullopt;
  }
  return Parse(text.str(), path, error);
}

std::optional<ColorMap> ColorMap::Parse(std::string_view text, const std::string& name,
                                        std::string& error) {
  ColorMap map;
  map.name_ = name;
  // Left in place, the mark would become part of the first field and spoil its number or its
  // comment sign.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 mark
  int lineNumber = 0;
  while (!text.empty()) {
    // A last line without a newline ends at the end of the text, and the second min keeps the
    // removal within it.
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    ++lineNumber;
    // Tested before comments are skipped, since this line starts with # and would otherwise pass
    // as one.
    if (!line.empty() && line[0] == '#' && line.find("COLOR_MODEL") != std::string_view::npos) {
      error = At(name, lineNumber) + "GMT palettes are not read; write value R G B lines";
      return std::nullopt;
    }
    const std::vector<std::string_view> f = Fields(line);
    if (f.empty() || f[0][0] == '#' || f[0][0] == '/') continue;  // blank or a comment
    if (f.size() < 2 || f.size() > 5) {
      error = At(name, lineNumber) + "expected `value R G B [A]` or `value name [A]`";
      return std::nullopt;
    }
    ColorEntry e;
    const std::string_view v = f[0];
    if (SameIgnoringCase(v, "nv")) {
      e.kind = ColorEntry::Kind::kNoData;
    } else if (v.size() > 1 && v.back() == '%') {
      e.kind = ColorEntry::Kind::kPercent;
      // Written as a negated range so that NaN is refused too.
      if (!Number(v.substr(0, v.size() - 1), e.value) || !(e.value >= 0.0 && e.value <= 100.0)) {
        error = At(name, lineNumber) + "a percentage from 0% to 100% was expected, not " +
                std::string(v);
        return std::nullopt;
      }
    } else if (!Number(v, e.value)) {
      error = At(name, lineNumber) + "a height, P% or nv was expected, not " + std::string(v);
      return std::nullopt;
    }
    // The index of the field where an opacity may stand: 4 after three channels, 2 after a colour
    // name.
    std::size_t alpha = 0;
    // The number of fields alone decides the form: "10 red 128" is a name with an opacity, while
    // "10 1 2" is refused because 1 is no colour name.
    if (f.size() >= 4) {
      if (!Channel(f[1], e.r) || !Channel(f[2], e.g) || !Channel(f[3], e.b)) {
        error = At(name, lineNumber) + "red, green and blue must be whole numbers from 0 to 255";
        return std::nullopt;
      }
      alpha = 4;
    } else {
      if (!FindNamedColour(f[1], e)) {
        error = At(name, lineNumber) + "unknown colour name " + std::string(f[1]);
        return std::nullopt;
      }
      alpha = 2;
    }
    if (f.size() > alpha + 1) {
      error = At(name, lineNumber) + "a colour name takes no more than an opacity";
      return std::nullopt;
    }
    if (f.size() == alpha + 1 && !Channel(f[alpha], e.a)) {
      error = At(name, lineNumber) + "the opacity must be a whole number from 0 to 255";
      return std::nullopt;
    }
    map.entries_.push_back(e);
  }
  if (map.entries_.empty()) {
    error = name + ": no colour in the file";
    return std::nullopt;
  }
  return map;
}

ResolvedColorMap::ResolvedColorMap(const ColorMap& map, double lo, double hi,
                                   std::optional<double> noData) {
  if (map.greens()) {
    greens_ = true;
    HeightPalette palette;
    palette.Build(static_cast<float>(lo), static_cast<float>(hi));
    greensPalette_.assign(palette.entries.begin(), palette.entries.end());
    return;
  }
  for (const ColorEntry& e : map.entries()) {
    double value = e.value;
    if (e.kind == ColorEntry::Kind::kNoData) {
      if (!noData) continue;  // gdaldem leaves it out for a raster without a no-data value
      value = *noData;
    } else if (e.kind == ColorEntry::Kind::kPercent) {
      // With lo 100 and hi 500, 25 % becomes 200.
      value = lo + (e.value / 100.0) * (hi - lo);
    }
    table_.push_back({value, e.r, e.g, e.b, e.a});
  }
  // Sorting has to wait until here, as percentages, heights and nv entries can only be compared
  // once all have values.
  Prepare(table_, noData);
}

platform::Colour ResolvedColorMap::At(double v) const {
  if (greens_) {
    // Non-finite values are replaced before the clamp, since NaN would pass through it and has no
    // valid index. 12.9 takes entry 12, and -3 takes entry 0.
    const float h = std::isfinite(v) ? std::clamp(static_cast<float>(v), 0.0f, 255.0f) : 0.0f;
    return greensPalette_[static_cast<std::size_t>(h)];
  }
  const std::vector<Entry>& t = table_;
  // A table can be empty when the map holds nv entries alone and the raster has no no-data value.
  if (t.empty()) return platform::kBlack;
  std::size_t lower = 0;
  if (std::isnan(t[0].value)) {
    if (std::isnan(v)) return Pack(t[0].r, t[0].g, t[0].b);
    // The search starts after the NaN entry, against which every comparison is false.
    lower = 1;
  }
  // The first entry not below v, by gdaldem's bisection.
  std::size_t i = 0;
  std::size_t upper = t.size() - 1;
  for (;;) {
    const std::size_t mid = (lower + upper) / 2;
    if (upper - lower <= 1) {
      if (v <= t[lower].value)
        i = lower;
      else if (v <= t[upper].value)
        i = upper;
      else
        i = upper + 1;
      break;
    }
    // An equal value moves the upper end down, so the search closes in on the first of several
    // equal entries.
    if (t[mid].value >= v)
      upper = mid;
    else
      lower = mid;
  }
  if (i == 0) return Pack(t[0].r, t[0].g, t[0].b);
  // Above the last entry its colour is held. A NaN v also ends here when the table has no NaN
  // entry, because all its comparisons fail.
  if (i == t.size()) return Pack(t[i - 1].r, t[i - 1].g, t[i - 1].b);
  const Entry& a = t[i - 1];
  const Entry& b = t[i];
  if (a.value == v) return Pack(a.r, a.g, a.b);
  if (b.value == v) return Pack(b.r, b.g, b.b);
  // Below the lowest real height, the entry before it may be the NaN one, which cannot be blended.
  if (std::isnan(a.value)) return Pack(b.r, b.g, b.b);
  // Here a.value < v < b.value, so the divisor is above zero.
  const double ratio = (v - a.value) / (b.value - a.value);
  // Adding 0.45 before the truncation rounds up from a fraction of 0.55: from 100 to 101, a ratio
  // of 0.5 gives 100 and 0.6 gives 101.
  auto mix = [ratio](int from, int to) {
    return std::clamp(static_cast<int>(0.45 + from + ratio * (to - from)), 0, 255);
  };
  return Pack(mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
}

}  // namespace korvane::render
