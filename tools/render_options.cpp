#include "tools/render_options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <thread>
#include <utility>

#include "data/height_grid.h"

namespace korvane::tools {

namespace {

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

bool ParseReal(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0') return false;
  out = v;
  return true;
}

// A whole number from min to max, digits only.
bool ParseCount(const std::string& option, const std::string& text, std::int64_t min,
                std::int64_t max, std::int64_t& out, std::string& error) {
  std::size_t i = text.size() > 1 && text[0] == '+' ? 1 : 0;
  const bool negative = text.size() > 1 && text[0] == '-';
  if (negative) i = 1;
  if (i == text.size()) {
    error = option + ": not a whole number: \"" + text + "\"";
    return false;
  }
  std::int64_t value = 0;
  bool huge = false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      error = option + ": not a whole number: \"" + text + "\"";
      return false;
    }
    if (value > (INT64_MAX - 9) / 10) {
      huge = true;
    } else {
      value = value * 10 + (text[i] - '0');
    }
  }
  if (negative && value != 0) {
    error = option + ": must not be negative: " + text;
    return false;
  }
  if (value < min) {
    error = option + ": must be at least " + std::to_string(min) + ": " + text;
    return false;
  }
  if (huge || value > max) {
    error = option + ": at most " + std::to_string(max) + ": " + text;
    return false;
  }
  out = value;
  return true;
}

}  // namespace

std::string FramePattern::Name(std::int64_t frame) const {
  std::string digits = std::to_string(frame);
  if (static_cast<int>(digits.size()) < width) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), zeros ? '0' : ' ');
  }
  return before + digits + after;
}

PatternParse ParseFramePattern(const std::string& text, FramePattern& pattern, std::string& error) {
  constexpr int kWidestNumber = 20;
  FramePattern p;
  bool numbered = false;
  std::string* part = &p.before;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *part += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool zeros = false;
    int width = 0;
    if (j < text.size() && text[j] == '0') {
      zeros = true;
      ++j;
    }
    bool tooWide = false;
    if (j < text.size() && text[j] >= '1' && text[j] <= '9') {
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
        width = width * 10 + (text[j] - '0');
        if (width > kWidestNumber) tooWide = true, width = kWidestNumber + 1;
        ++j;
      }
    }
    if (j >= text.size() || text[j] != 'd') {
      error = "OUT: a % starts a frame number, %d or %04d, or is written %%: \"" + text + "\"";
      return PatternParse::kBad;
    }
    if (tooWide) {
      error = "OUT: a frame number has at most " + std::to_string(kWidestNumber) + " digits: \"" +
              text + "\"";
      return PatternParse::kBad;
    }
    if (numbered) {
      error = "OUT: more than one frame number: \"" + text + "\"";
      return PatternParse::kBad;
    }
    numbered = true;
    p.zeros = zeros;
    p.width = width;
    part = &p.after;
    i = j;
  }
  if (!numbered) {
    if (text.find('%') != std::string::npos) {
      error =
          "OUT: %% without a frame number; a single picture's name needs no %: \"" + text + "\"";
      return PatternParse::kBad;
    }
    return PatternParse::kNoNumber;
  }
  pattern = std::move(p);
  return PatternParse::kNumbered;
}

namespace {

// The help text; each {name} stands for the value UsageText puts there.
const char kUsageTemplate[] =
    "usage: korvane-render [options] FILE... [-o OUT]\n"
    "Draws the viewer's picture of each FILE without a window: its 630 x 442 pixel viewport,\n"
    "through the viewer's own readers and drawing. The kind of a FILE follows the last three\n"
    "letters of its name: MS2 or BMP, in any case; any other name is read as a raster (see\n"
    "Rasters below). Give -o, --info or --csv, or more than one.\n"
    "\n"
    "Output:\n"
    "  -o, --output OUT   where the pictures go; the name of OUT tells how (any case):\n"
    "                       ending in .png or .ppm: one picture of one frame, PNG or\n"
    "                         binary PPM (P6);\n"
    "                       ending in .webp: one animated, lossless WebP of all frames that\n"
    "                         loops forever;\n"
    "                       ending in .png or .ppm and holding a frame number, %d, or %04d\n"
    "                         for four digits with leading zeros: one picture per frame,\n"
    "                         numbered from 0 (%% is a % sign).\n"
    "  --frames N         frames of each FILE (default {frames})\n"
    "  --turn DEG         added to the azimuth from each frame to the next, across files too\n"
    "                     (default {turn}); -4 turns as the viewer's auto rotate does\n"
    "  --fps F            frames per second of a WebP, {minFps} to {maxFps} (default {fps})\n"
    "  -j, --jobs N       frames drawn at the same time, 1 to {maxJobs} (default: one per\n"
    "                     processor)\n"
    "  --part I/N         only the I-th of N equal shares of the run's numbered frames, with\n"
    "                     the run's frame numbers and azimuths; the files of parts 1/N to\n"
    "                     N/N together are those of the whole run\n"
    "  -q, --quiet        no progress bar (shown only on a terminal, for more than one frame)\n"
    "\n"
    "View (the viewer's start values are the defaults; each a finite number):\n"
    "  --azimuth DEG      turn about the vertical axis ({azimuth})\n"
    "  --elevation DEG    tilt; 0 looks straight down ({elevation})\n"
    "  --zoom Z           pixels per grid step, greater than 0 ({zoom})\n"
    "  --emphasis E       factor on the drawn height, greater than 0 ({emphasis})\n"
    "  --no-water         the plain dot plot instead of water and terrain drawn far to near\n"
    "  --gradient         terrain in 256 greens by height\n"
    "  --hidden-lines     nearer ground hides what lies behind it\n"
    "\n"
    "Data:\n"
    "  --info             one line per FILE on standard output: nx= and ny= with the grid's\n"
    "                     size, then min= and max= with its least and greatest height\n"
    "  --csv OUT.csv      the grid of the one FILE as ny lines of nx comma-separated heights\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "  --formats          the raster forms this build reads, one a line\n"
    "\n"
    "Rasters (a build with GDAL): GeoTIFF, SRTM .hgt tiles, ESRI ASCII grids, 16-bit PNG and\n"
    "PGM height maps and the other raster forms --formats lists.\n"
    "  heights      band 1 with its scale and offset; where bands 1 to 3 are red, green and\n"
    "               blue, the rounded luma; a palette band: the gray level of an all-gray\n"
    "               table, else the index\n"
    "  orientation  grid line 0 is the southern row of a georeferenced raster (north-up or\n"
    "               south-up), the bottom row of the picture of one without georeferencing\n"
    "  no data      a cell equal to band 1's no-data value, or NaN where the band has one, is\n"
    "               not drawn, hides nothing, is left out of --info's range and is an empty\n"
    "               field in --csv\n"
    "  reduced      a raster over KORVANE_MAX_CELLS cells or the memory available is read at\n"
    "               every k-th cell across and down, with the smallest whole k that fits,\n"
    "               using the file's overviews where it has them; a notice goes to standard\n"
    "               error and the run goes on\n"
    "  local only   a name beginning with /vsi or naming a remote source (http:, https:, ftp:)\n"
    "               is refused, and so is every remote source a file names; no connection is\n"
    "               tried and no code a file holds is run\n"
    "\n"
    "Frame j of a run, counted from 0 across all files, is the picture of its file at the\n"
    "--azimuth value plus j times the --turn value (one sum for each frame, never a running\n"
    "total). A run draws at most {maxFrames} frames, a WebP holds at most {maxWebpFrames}.\n"
    "\n"
    "A grid holds at most {maxCells} cells (1 GiB of heights) and no more than the memory\n"
    "available; set KORVANE_MAX_CELLS to a number of cells to raise the limit. A FILE whose grid\n"
    "cannot be held exits 1 with its size and the limit or the memory it needs.\n"
    "\n"
    "Examples:\n"
    "  korvane-render -o view.png Data05.ms2\n"
    "  korvane-render --frames 90 --turn -4 -o turntable.webp Data05.ms2\n"
    "      a full turn, as the viewer's auto rotate draws it\n"
    "  korvane-render --gradient -o step%04d.png run/step*.ms2\n"
    "      one picture per file: step0000.png, step0001.png, ...\n"
    "  korvane-render --part 2/4 --gradient -o step%04d.png run/step*.ms2\n"
    "      the second quarter of those pictures, for one machine of four\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  a FILE could not be read, or an output could not be written; the reason goes to\n"
    "     standard error and no output is left behind, not even in part\n"
    "  2  a usage error: an unknown option, a missing FILE, a number out of range, nothing\n"
    "     to do, an OUT of a kind not written\n";

// The numbers of the help text, as the program uses them.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string Count(std::int64_t value) {
  return std::to_string(value);
}

// What getopt_long returns for the options that have no one-letter form.
enum LongOnly : int {
  kCsv = 256,
  kInfo,
  kAzimuth,
  kElevation,
  kZoom,
  kEmphasis,
  kNoWater,
  kGradient,
  kHiddenLines,
  kFrames,
  kTurn,
  kFps,
  kPart,
  kVersion,
  kFormats,
};

constexpr char kShortOptions[] = "-:o:j:qh";  // "-": FILEs in their place; ":": no messages
constexpr option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"csv", required_argument, nullptr, kCsv},
    {"info", no_argument, nullptr, kInfo},
    {"azimuth", required_argument, nullptr, kAzimuth},
    {"elevation", required_argument, nullptr, kElevation},
    {"zoom", required_argument, nullptr, kZoom},
    {"emphasis", required_argument, nullptr, kEmphasis},
    {"no-water", no_argument, nullptr, kNoWater},
    {"gradient", no_argument, nullptr, kGradient},
    {"hidden-lines", no_argument, nullptr, kHiddenLines},
    {"frames", required_argument, nullptr, kFrames},
    {"turn", required_argument, nullptr, kTurn},
    {"fps", required_argument, nullptr, kFps},
    {"part", required_argument, nullptr, kPart},
    {"version", no_argument, nullptr, kVersion},
    {"formats", no_argument, nullptr, kFormats},
    {nullptr, 0, nullptr, 0},
};

bool IsOption(int id) {
  return std::any_of(std::begin(kLongOptions), std::end(kLongOptions) - 1,
                     [&](const option& o) { return o.val == id; });
}

// The option as typed: a long one's word up to any "=" (getopt_long's own view of it, kept in
// step with optind; one taken with its value in the next word is two words back), or its letter.
std::string TypedName(int id, char* const* argv) {
  const char* word =
      optarg != nullptr && optarg == argv[optind - 1] ? argv[optind - 2] : argv[optind - 1];
  const std::string_view name(word);
  if (!name.starts_with("--")) return std::string("-") + static_cast<char>(id);
  return std::string(name.substr(0, name.find('=')));
}

bool ParseShare(const std::string& option, const std::string& text, std::int64_t& part,
                std::int64_t& parts, std::string& error) {
  const std::size_t slash = text.find('/');
  std::string ignored;
  if (slash == std::string::npos ||
      !ParseCount(option, text.substr(0, slash), 1, kMaxFrames, part, ignored) ||
      !ParseCount(option, text.substr(slash + 1), 1, kMaxFrames, parts, ignored) || part > parts) {
    error = option + ": I/N, the I-th of N shares, from 1/N to N/N (N at most " +
            Count(kMaxFrames) + "): \"" + text + "\"";
    return false;
  }
  return true;
}

// The checks that concern the whole command line, once every option is read.
bool CheckRun(Options& o, std::string& error) {
  if (o.files.empty()) {
    error = "no FILE given";
    return false;
  }
  if (o.output.empty() && o.csv.empty() && !o.info) {
    error = "nothing to do: give -o OUT for pictures, --info for the grids' sizes or --csv OUT.csv";
    return false;
  }
  if (!o.csv.empty() && o.files.size() > 1) {
    error = "--csv writes the grid of one FILE, and " +
            Count(static_cast<std::int64_t>(o.files.size())) + " are given";
    return false;
  }
  const std::int64_t files = static_cast<std::int64_t>(o.files.size());
  if (files > kMaxFrames / o.frames) {
    error = Count(files) + " files of " + Count(o.frames) + " frames are more than the " +
            Count(kMaxFrames) + " frames a run may draw";
    return false;
  }
  const std::int64_t total = files * o.frames;
  if (!std::isfinite(o.view.azimuth + static_cast<double>(total - 1) * o.turn)) {
    error = "--turn: the azimuth of the last frame is not a finite number";
    return false;
  }
  if (!o.output.empty()) {
    switch (ParseFramePattern(o.output, o.pattern, error)) {
      case PatternParse::kBad:
        return false;
      case PatternParse::kNumbered:
        o.outputKind = OutputKind::kNumbered;
        if (EndsWithNoCase(o.pattern.after, ".webp")) {
          error = "OUT: numbered frames are PNG or PPM pictures; one WebP holds them all";
          return false;
        }
        o.ppm = EndsWithNoCase(o.pattern.after, ".ppm");
        if (!o.ppm && !EndsWithNoCase(o.pattern.after, ".png")) {
          error =
              "OUT: numbered frames are written as .png or .ppm (f%04d.png): \"" + o.output + "\"";
          return false;
        }
        break;
      case PatternParse::kNoNumber:
        if (EndsWithNoCase(o.output, ".webp")) {
          o.outputKind = OutputKind::kWebp;
        } else {
          o.outputKind = OutputKind::kPicture;
          o.ppm = EndsWithNoCase(o.output, ".ppm");
          if (!o.ppm && !EndsWithNoCase(o.output, ".png")) {
            error =
                "OUT: written as .png, .ppm, .webp, or numbered frames of .png or .ppm "
                "(f%04d.png): \"" +
                o.output + "\"";
            return false;
          }
        }
        break;
    }
    if (o.outputKind == OutputKind::kPicture && total > 1) {
      error = Count(total) + " frames need an OUT ending in .webp, or one with a frame number (%d)";
      return false;
    }
    if (o.outputKind == OutputKind::kWebp && total > kMaxWebpFrames) {
      error = Count(total) + " frames are more than the " + Count(kMaxWebpFrames) +
              " a WebP may hold; number the frames instead";
      return false;
    }
  }
  if (o.parts > 1 || o.part > 1) {
    if (o.outputKind == OutputKind::kWebp) {
      error = "--part: a WebP needs the whole run in one process; number the frames instead";
      return false;
    }
    if (o.outputKind != OutputKind::kNumbered || !o.csv.empty()) {
      error = "--part shares numbered frames: give -o with a frame number (%d), and no --csv";
      return false;
    }
  }
  return true;
}

}  // namespace

std::string UsageText() {
  const render::ViewState view;
  const Options defaults;
  const std::pair<const char*, std::string> values[] = {
      {"{frames}", Count(defaults.frames)}, {"{turn}", Number(defaults.turn)},
      {"{fps}", Number(defaults.fps)},      {"{minFps}", Number(kMinFps)},
      {"{maxFps}", Number(kMaxFps)},        {"{maxJobs}", Count(kMaxJobs)},
      {"{azimuth}", Number(view.azimuth)},  {"{elevation}", Number(view.elevation)},
      {"{zoom}", Number(view.zoom)},        {"{emphasis}", Number(view.emphasis)},
      {"{maxFrames}", Count(kMaxFrames)},   {"{maxWebpFrames}", Count(kMaxWebpFrames)},
      {"{maxCells}", Count(data::HeightGrid::kMaxCells)},
  };
  std::string text = kUsageTemplate;
  for (const auto& [name, value] : values) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, std::strlen(name), value);
    }
  }
  return text;
}

ParseResult ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  // getopt_long wants writable words; it keeps them in order here ("-" in kShortOptions).
  std::vector<std::string> words(argv, argv + argc);
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);

  Options o;
  bool jobsGiven = false;
  opterr = 0;
  optind = 0;  // a fresh scan
  int id;
  while ((id = getopt_long(argc, args.data(), kShortOptions, kLongOptions, nullptr)) != -1) {
    if (id == 1) {  // a FILE
      o.files.emplace_back(optarg);
      continue;
    }
    if (id == ':' || id == '?') {
      // A missing value, or a long option given a value it does not take, names the word; an
      // unknown letter may sit inside a word of several ("-qx").
      const std::string_view word(args[static_cast<std::size_t>(optind - 1)]);
      const std::string typed(word.substr(0, word.find('=')));
      if (id == ':') {
        error = (word.starts_with("--") ? typed : std::string("-") + static_cast<char>(optopt)) +
                ": a value is missing";
      } else if (optopt == 0) {
        error = "unknown option: " + typed;
      } else if (IsOption(optopt)) {
        error = typed + " takes no value";
      } else {
        error = std::string("unknown option: -") + static_cast<char>(optopt);
      }
      return ParseResult::kUsageError;
    }
    // Long options are taken whole: an abbreviation is unknown, as another option may start
    // the same way one day.
    const std::string name = TypedName(id, args.data());
    if (name.starts_with("--")) {
      const auto* known = std::find_if(std::begin(kLongOptions), std::end(kLongOptions) - 1,
                                       [&](const option& opt) { return opt.val == id; });
      if (name.substr(2) != known->name) {
        error = "unknown option: " + name;
        return ParseResult::kUsageError;
      }
    }
    const std::string value = optarg != nullptr ? optarg : "";
    auto real = [&](double& out) {
      if (!ParseReal(value, out)) {
        error = name + ": not a number: \"" + value + "\"";
        return false;
      }
      if (!std::isfinite(out)) {
        error = name + ": not a finite number";
        return false;
      }
      return true;
    };
    auto positive = [&](double& out) {
      if (!real(out)) return false;
      if (!(out > 0)) {
        error = name + ": must be greater than 0: " + value;
        return false;
      }
      return true;
    };
    bool ok = true;
    switch (id) {
      case 'h':
        return ParseResult::kHelp;
      case kVersion:
        return ParseResult::kVersion;
      case kFormats:
        return ParseResult::kFormats;
      case 'o':
        o.output = value;
        if (o.output.empty()) {
          error = name + ": an empty name";
          ok = false;
        }
        break;
      case kCsv:
        o.csv = value;
        break;
      case kAzimuth:
        ok = real(o.view.azimuth);
        break;
      case kElevation:
        ok = real(o.view.elevation);
        break;
      case kZoom:
        ok = positive(o.view.zoom);
        break;
      case kEmphasis:
        ok = positive(o.view.emphasis);
        break;
      case kFrames:
        ok = ParseCount(name, value, 1, kMaxFrames, o.frames, error);
        break;
      case kTurn:
        ok = real(o.turn);
        break;
      case kFps:
        ok = real(o.fps);
        if (ok && !(o.fps >= kMinFps && o.fps <= kMaxFps)) {
          error =
              name + ": from " + Number(kMinFps) + " to " + Number(kMaxFps) + " frames per second";
          ok = false;
        }
        break;
      case 'j': {
        std::int64_t jobs = 0;
        ok = ParseCount(name, value, 1, kMaxJobs, jobs, error);
        o.jobs = static_cast<int>(jobs);
        jobsGiven = true;
        break;
      }
      case kPart:
        ok = ParseShare(name, value, o.part, o.parts, error);
        break;
      case 'q':
        o.quiet = true;
        break;
      case kNoWater:
        o.water = false;
        break;
      case kGradient:
        o.gradient = true;
        break;
      case kHiddenLines:
        o.hiddenLines = true;
        break;
      case kInfo:
        o.info = true;
        break;
    }
    if (!ok) return ParseResult::kUsageError;
  }
  for (int i = optind; i < argc; ++i) o.files.emplace_back(args[static_cast<std::size_t>(i)]);

  if (!CheckRun(o, error)) return ParseResult::kUsageError;
  if (!jobsGiven) {
    const unsigned cores = std::thread::hardware_concurrency();
    o.jobs = cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, kMaxJobs));
  }
  options = std::move(o);
  return ParseResult::kRun;
}

}  // namespace korvane::tools
