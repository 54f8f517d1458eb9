/*
 * Turns the text of each colour option into fields of a TerrainColouring, and checks the options
 * against each other. Each Take function writes to the colouring only once its whole text has been
 * accepted, so a failure leaves the earlier setting in place and fills error. CheckColourChoice
 * belongs after all options are taken, since --legend may come before --colormap.
 */
#include "render/colour_options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace korvane::render {

namespace {

// Two finite numbers "A,B"; false when the text is anything else.
bool ParsePair(const std::string& text, double& a, double& b) {
  // Splits at the first comma; in "1,2,3" the second part is "2,3", which fails below as strtod
  // stops at its comma.
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  const std::string first = text.substr(0, comma);
  const std::string second = text.substr(comma + 1);
  for (const auto& [part, out] : {std::pair{&first, &a}, std::pair{&second, &b}}) {
    if (part->empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(part->c_str(), &end);
    // Refuses trailing text such as "5m", and also "1e999", which overflows to infinity. The first
    // number may already be stored when the second fails, so callers pass locals.
    if (end != part->c_str() + part->size() || !std::isfinite(v)) return false;
    *out = v;
  }
  return true;
}

}  // namespace

std::string PresetNameList() {
  std::string list;
  for (const std::string& name : ColorMap::PresetNames()) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

bool TakeColormap(const std::string& text, TerrainColouring& colouring, std::string& error) {
  // Presets win over files: a file called gray in the working directory is reached as ./gray.
  if (std::optional<ColorMap> preset = ColorMap::Preset(text)) {
    colouring.map = std::move(preset);
    return true;
  }
  struct stat st;
  // Only a path that does not resolve gets the message listing the presets; for one that exists,
  // Load gives the reason.
  if (text.empty() || ::stat(text.c_str(), &st) != 0) {
    error = "--colormap: \"" + text + "\" is neither a colour map (" + PresetNameList() +
            ") nor a colour file";
    return false;
  }
  std::optional<ColorMap> map = ColorMap::Load(text, error);
  if (!map) return false;
  colouring.map = std::move(map);
  return true;
}

bool TakeColormapRange(const std::string& text, TerrainColouring& colouring, std::string& error) {
  double low = 0.0;
  double high = 0.0;
  // Equal ends are refused too, as the range would have no extent.
  if (!ParsePair(text, low, high) || !(low < high)) {
    error = "--colormap-range: LO,HI, two numbers with LO below HI (0,2500): \"" + text + "\"";
    return false;
  }
  colouring.rangeLow = low;
  colouring.rangeHigh = high;
  return true;
}

bool TakeLight(const std::string& text, TerrainColouring& colouring, std::string& error) {
  double azimuth = 0.0;
  double altitude = 0.0;
  // Both limits are included, so 0 and 360 are each accepted. NaN cannot get this far, as
  // ParsePair takes finite numbers only.
  if (!ParsePair(text, azimuth, altitude) || azimuth < 0 || azimuth > 360 || altitude < 0 ||
      altitude > 90) {
    error = "--light: AZ,ALT, an azimuth from 0 to 360 and an altitude from 0 to 90 degrees "
            "(315,45): \"" + text + "\"";
    return false;
  }
  colouring.light = {azimuth, altitude};
  return true;
}

bool CheckColourChoice(const ColourChoice& choice, std::string& error) {
  if (choice.legend && !choice.colouring.map) {
    error = "--legend shows the colour map: give --colormap too";
    return false;
  }
  return true;
}

std::optional<LegendScale> LegendScaleOf(const CellColours* colours,
                                         const data::HeightGrid& grid) {
  // Colours that do not fit this grid give no legend either.
  if (colours == nullptr || colours->map() == nullptr || !colours->Fits(grid)) return std::nullopt;
  return LegendScale{colours->map(), colours->low(), colours->high(),
                     grid.georeference().heightUnit};
}

}  // namespace korvane::render
