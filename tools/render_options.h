// korvane-render's command line: what to read, how to draw it and where the pictures go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/colour_options.h"
#include "render/draw_mesh.h"
#include "render/view_state.h"

namespace korvane::tools {

// The most frames one run may draw, and the most one animated WebP may hold (its encoded frames
// stay in memory until the file is written).
constexpr std::int64_t kMaxFrames = 100000;
constexpr std::int64_t kMaxWebpFrames = 3600;  // about 40 KB each for a dense picture
constexpr int kMaxJobs = 64;
constexpr double kMaxFps = 1000.0;  // one frame per millisecond, the finest WebP timing
constexpr double kMinFps = 0.01;
constexpr int kMaxSide = 16384;  // the widest and tallest picture, in pixels

// A file name with a frame number in it: before, the number, after. The number has at least
// width digits, padded with zeros or, as printf pads, with blanks.
struct FramePattern {
  std::string before;
  std::string after;
  int width = 0;
  bool zeros = false;

  std::string Name(std::int64_t frame) const;
};

enum class PatternParse { kNoNumber, kNumbered, kBad };

// Reads OUT as a name with one frame number: "%d", or "%" with an optional "0" and a width
// before "d" ("%04d"); "%%" stands for a "%" sign. A name without "%" has no number; any other
// use of "%", or a second number, is bad (error says why). Never handed to printf.
PatternParse ParseFramePattern(const std::string& text, FramePattern& pattern, std::string& error);

enum class OutputKind {
  kNone,      // no -o: nothing drawn (--info or --csv only)
  kPicture,   // one picture, PNG or PPM
  kNumbered,  // one PNG or PPM per frame, numbered from 0
  kWebp,      // one animated WebP
};

struct Options {
  std::vector<std::string> files;
  std::string output;
  std::string csv;
  bool info = false;
  bool water = true;
  bool gradient = false;
  bool hiddenLines = false;
  bool quiet = false;
  int band = 1;          // --band: the band of a raster read as heights
  bool zoomFit = false;  // --zoom fit: the zoom set for each file (render::FitZoom)
  render::ViewState view;
  render::ColourChoice colour;  // --colormap, --colormap-range, --hillshade, --light, --legend
  render::Viewport size = render::kBaseViewport;  // the pictures' width and height
  std::int64_t frames = 1;  // per file
  double turn = 0.0;        // degrees from one frame to the next
  double fps = 10.0;
  int jobs = 0;  // without -j: the cores it may run on (platform::UsableCores), at most kMaxJobs
  std::int64_t part = 1;  // --part part/parts: the part-th of parts equal shares of the frames
  std::int64_t parts = 1;

  OutputKind outputKind = OutputKind::kNone;
  bool ppm = false;  // PPM instead of PNG (pictures and numbered frames)
  FramePattern pattern;
};

enum class ParseResult { kRun, kHelp, kVersion, kFormats, kUsageError };

// Fills options from the arguments. kUsageError leaves the reason in error.
ParseResult ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// The help text: usage, options with their defaults, examples and exit statuses.
std::string UsageText();

}  // namespace korvane::tools
