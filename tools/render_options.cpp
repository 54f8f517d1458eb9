/*
 * Turns korvane-render's command line into Options and writes its --help text, both from the one
 * table kRows. ParseOptions builds getopt_long's tables from the rows and walks the words; for
 * each option it runs the row's take function, which reaches the local Options through a Taking.
 * CheckRun then tests what only the whole command line can show and settles the kind of output,
 * and the caller's Options is replaced only after that succeeds. UsageText lays out the same rows
 * and fills in each {name} with a value taken from the defaults and limits. getopt_long keeps its
 * position in globals (optind, optarg, optopt), so two parses must not run at the same time.
 */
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
#include <utility>

#include "data/height_grid.h"
#include "platform/usable_cores.h"

namespace korvane::tools {

namespace {

// Compares from the end of s, folding only s and only ASCII capitals, so suffix must be given in
// lower case: "A.PNG" ends with ".png", but nothing would match ".PNG".
bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Takes text only if strtod uses it up to its last character; out is untouched on failure. strtod
// also reads "inf", "nan" and an overflowing "1e999", which come out as non-finite values, so
// callers that need a finite number test for it, as Taking::Real does.
bool ParseReal(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // The first test catches text with no number at its start ("abc"), the second one with something
  // left over ("12x").
  if (end == text.c_str() || *end != '\0') return false;
  out = v;
  return true;
}

// A whole number from min to max, digits only.
bool ParseCount(const std::string& option, const std::string& text, std::int64_t min,
                std::int64_t max, std::int64_t& out, std::string& error) {
  // One leading sign is skipped if something follows it. A lone "+" or "-" keeps i at 0 and fails
  // the digit test in the loop, so only empty text is caught by the test for i at the end.
  std::size_t i = text.size() > 1 && text[0] == '+' ? 1 : 0;
  const bool negative = text.size() > 1 && text[0] == '-';
  if (negative) i = 1;
  if (i == text.size()) {
    error = option + ": not a whole number: \"" + text + "\"";
    return false;
  }
  std::int64_t value = 0;
  // Set once the digits go beyond what value can hold. The loop still runs to the end, so that
  // "99999999999999999999x" is reported as no whole number and not as one too large.
  bool huge = false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      error = option + ": not a whole number: \"" + text + "\"";
      return false;
    }
    // Up to this bound value * 10 + 9 still fits in 64 bits. Past it value is left as it is, which
    // keeps it above the bound for the remaining digits as well.
    if (value > (INT64_MAX - 9) / 10) {
      huge = true;
    } else {
      value = value * 10 + (text[i] - '0');
    }
  }
  // "-0" passes as 0 and is then held against min like any other value; "-5" is refused here, with
  // its own message.
  if (negative && value != 0) {
    error = option + ": must not be negative: " + text;
    return false;
  }
  // A huge number has left value near INT64_MAX / 10, so with the small minimums used here it
  // passes this test and gets the "at most" message below.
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

// Pads the number to width, with zeros or spaces, and never cuts it: with width 4 and zeros, frame
// 7 gives "0007" and frame 12345 gives "12345". Width 0, from a plain %d, adds nothing.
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
    // "%%" stands for one % in the name; the extra step keeps its second % from being taken as the
    // start of a number.
    if (i + 1 < text.size() && text[i + 1] == '%') {
      *part += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool zeros = false;
    int width = 0;
    // Only the first 0 is the flag for zeros. A width starts with 1 to 9, so "%00d" stops at its
    // second 0 and is refused below for want of a d.
    if (j < text.size() && text[j] == '0') {
      zeros = true;
      ++j;
    }
    bool tooWide = false;
    if (j < text.size() && text[j] >= '1' && text[j] <= '9') {
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
        width = width * 10 + (text[j] - '0');
        // Held at 21, one over the limit, so that a long row of digits cannot overflow width: the
        // next digit makes at least 210, which is brought back to 21. The digits are still read to
        // their end to find the d.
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
    // A second number is refused because FramePattern has room for one, between before and after.
    if (numbered) {
      error = "OUT: more than one frame number: \"" + text + "\"";
      return PatternParse::kBad;
    }
    numbered = true;
    p.zeros = zeros;
    p.width = width;
    part = &p.after;
    // j is at the d; the loop's own ++i moves past it.
    i = j;
  }
  if (!numbered) {
    // Any % still here was written as %%, as every other form has returned or set numbered.
    // CheckRun uses a name without a number exactly as typed, so the doubled % would end up in the
    // file's name; it is refused instead.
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

// The numbers of the help text, as the program uses them.
std::string Number(double value) {
  // "%g" gives at most six significant digits and drops trailing zeros, so 25.0 reads "25"; its
  // longest result is well within 32 characters.
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string Count(std::int64_t value) {
  return std::to_string(value);
}

// Reads "2/4" as part 2 of parts 4. "5/4" is refused by the last test, and "1/2/3" because the
// text after the first slash is no whole number. part and parts may already be changed when it
// fails, which does no harm as ParseOptions then drops its Options.
bool ParseShare(const std::string& option, const std::string& text, std::int64_t& part,
                std::int64_t& parts, std::string& error) {
  const std::size_t slash = text.find('/');
  // ParseCount's own messages are dropped: one message that explains the I/N form covers all the
  // ways to get it wrong.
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
  // The tests run in order and the first failure gives the message. Later steps build on earlier
  // ones: the frame count needs at least one file, and the --part rules need the output kind
  // settled by the switch.
  if (!render::CheckColourChoice(o.colour, error)) return false;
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
  // Divides instead of multiplying so that the product cannot overflow. With a limit of 10 and 3
  // frames a file, 10 / 3 is 3: three files (9 frames) pass and four (12) do not. After this,
  // total below is within the limit.
  if (files > kMaxFrames / o.frames) {
    error = Count(files) + " files of " + Count(o.frames) + " frames are more than the " +
            Count(kMaxFrames) + " frames a run may draw";
    return false;
  }
  const std::int64_t total = files * o.frames;
  // Frame j is drawn at azimuth + j * turn, so every earlier frame lies between the first and the
  // last, and testing the last is enough. With 90 frames and a turn of -4 it is the azimuth less
  // 356.
  if (!std::isfinite(o.view.azimuth + static_cast<double>(total - 1) * o.turn)) {
    error = "--turn: the azimuth of the last frame is not a finite number";
    return false;
  }
  if (!o.output.empty()) {
    // Fills o.pattern for a numbered name; for a bad one error is already set.
    switch (ParseFramePattern(o.output, o.pattern, error)) {
      case PatternParse::kBad:
        return false;
      case PatternParse::kNumbered:
        o.outputKind = OutputKind::kNumbered;
        // The ending is looked for in the text after the number, so "f%d.webp" gets this message,
        // and a name with nothing after its number fails the .png test below.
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
        // No % is left in the name here, so o.output is the file's real name and its ending
        // decides the kind.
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
    // These two tests wait until the kind is known. Numbered frames are bound only by the limit of
    // the run tested above.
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
  // 1/1 is the whole run, so it passes like a command line without --part, and the rules below do
  // not touch it.
  if (o.parts > 1 || o.part > 1) {
    if (o.outputKind == OutputKind::kWebp) {
      error = "--part: a WebP needs the whole run in one process; number the frames instead";
      return false;
    }
    // Numbered frames can be shared because each has a file of its own; a single picture or a CSV
    // cannot be split by frame.
    if (o.outputKind != OutputKind::kNumbered || !o.csv.empty()) {
      error = "--part shares numbered frames: give -o with a frame number (%d), and no --csv";
      return false;
    }
  }
  return true;
}

// --size: WxH, two whole numbers of digits alone, each 1 to kMaxSide.
bool ParseSize(const std::string& option, const std::string& text, render::Viewport& size,
               std::string& error) {
  // Splits at the first small x: "1920x1080" gives 1920 and 1080. "640X480" has none, and in
  // "640x480x2" the second part is not all digits, so both are refused.
  const std::size_t x = text.find('x');
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string ignored;
  // ParseCount would let a sign through ("+640"); this test runs first and keeps the size to
  // digits alone.
  auto digits = [](const std::string& part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
  };
  if (x == std::string::npos || !digits(text.substr(0, x)) || !digits(text.substr(x + 1)) ||
      !ParseCount(option, text.substr(0, x), 1, kMaxSide, width, ignored) ||
      !ParseCount(option, text.substr(x + 1), 1, kMaxSide, height, ignored)) {
    error = option + ": WxH, a width and a height in pixels, each a whole number from 1 to " +
            Count(kMaxSide) + " (1920x1080): \"" + text + "\"";
    return false;
  }
  // Written only when both sides are good, so a refused text leaves size as it was.
  size = {static_cast<int>(width), static_cast<int>(height)};
  return true;
}

// One option being taken: its name as typed, its value, and where it goes.
struct Taking {
  // References into ParseOptions' variables, good only while one take function runs; a row must
  // not keep the Taking or anything it refers to.
  Options& o;
  const std::string& name;
  const std::string& value;
  std::string& error;
  // Belongs to the whole parse and not to one option: once set, ParseOptions leaves o.jobs alone
  // instead of choosing it by processor count.
  bool& jobsGiven;
  ParseResult& stop;  // kRun, or what the option asks for instead of a run

  // Sets out even when it then refuses the value as not finite. That is enough here, as a false
  // return ends the parse and its Options is dropped.
  bool Real(double& out) {
    if (!ParseReal(value, out)) {
      error = name + ": not a number: \"" + value + "\"";
      return false;
    }
    if (!std::isfinite(out)) {
      error = name + ": not a finite number";
      return false;
    }
    return true;
  }
  // Refuses 0 and -0 as well as negative numbers; what is not a finite number has already been
  // refused by Real, with its own message.
  bool Positive(double& out) {
    if (!Real(out)) return false;
    if (!(out > 0)) {
      error = name + ": must be greater than 0: " + value;
      return false;
    }
    return true;
  }
};

// korvane-render's options, in the order --help lists them. Each row is one option: its group in
// --help, its letter (0: none), its long name, the name of its value (nullptr: it takes none),
// its help text (lines after the first are indented under the first; each {name} stands for the
// value UsageText puts there) and what taking it does. Parsing, --help and so README's check
// (tests/tools/readme_options.sh reads --help) come from here.
struct Row {
  // One of the heading arrays below, compared by address in OptionsHelp and not by its text.
  const char* group;
  char letter;
  const char* name;
  // Also decides how the option is parsed: with a name here getopt_long demands a value, with
  // nullptr it allows none.
  const char* value;
  const char* help;
  // Returns false, with error set, to end the parse as a usage error. A plain function pointer, so
  // the lambdas in the table can capture nothing and work through the Taking.
  bool (*take)(Taking&);
};

// Named arrays, so that all rows of a group share one address; the same text typed again in a row
// could start a second heading.
constexpr char kOutput[] = "Output:";
constexpr char kView[] = "View (the viewer's start values are the defaults; each a finite number):";
constexpr char kColour[] = "Colour (none given: the green, or the greens of --gradient):";
constexpr char kData[] = "Data:";

// Rows of one group must stand together, or --help prints the heading again. Letters and long
// names must be unique, as they are what getopt_long and RowOf look up. A switch's take returns
// the value of its assignment, which is true; no-water sets false and so negates it. An option
// given twice takes effect twice, so the last value stands.
const Row kRows[] = {
    {kOutput, 'o', "output", "OUT",
     "where the pictures go; the name of OUT tells how (any case):\n"
     "  ending in .png or .ppm: one picture of one frame, PNG or\n"
     "    binary PPM (P6);\n"
     "  ending in .webp: one animated, lossless WebP of all frames that\n"
     "    loops forever;\n"
     "  ending in .png or .ppm and holding a frame number, %d, or %04d\n"
     "    for four digits with leading zeros: one picture per frame,\n"
     "    numbered from 0 (%% is a % sign).",
     [](Taking& t) {
       // The value can be empty, as in "--output=", and CheckRun would take an empty name for no
       // -o at all, so it is refused here.
       t.o.output = t.value;
       if (!t.o.output.empty()) return true;
       t.error = t.name + ": an empty name";
       return false;
     }},
    {kOutput, 0, "size", "WxH",
     "the pictures' width and height in pixels, each 1 to {maxSide}\n"
     "(default {size}): the same view scaled to fit, a dot still one\n"
     "pixel, so that a larger picture shows more of a dense grid",
     [](Taking& t) { return ParseSize(t.name, t.value, t.o.size, t.error); }},
    {kOutput, 0, "frames", "N", "frames of each FILE (default {frames})",
     [](Taking& t) { return ParseCount(t.name, t.value, 1, kMaxFrames, t.o.frames, t.error); }},
    {kOutput, 0, "turn", "DEG",
     "added to the azimuth from each frame to the next, across files too\n"
     "(default {turn}); -4 turns as the viewer's auto rotate does",
     [](Taking& t) { return t.Real(t.o.turn); }},
    {kOutput, 0, "fps", "F", "frames per second of a WebP, {minFps} to {maxFps} (default {fps})",
     [](Taking& t) {
       // Real has to come first: it says why a text is no number, and the range test then works on
       // a finite value.
       if (!t.Real(t.o.fps)) return false;
       if (t.o.fps >= kMinFps && t.o.fps <= kMaxFps) return true;
       t.error = t.name + ": from " + Number(kMinFps) + " to " + Number(kMaxFps) +
                 " frames per second";
       return false;
     }},
    {kOutput, 'j', "jobs", "N",
     "frames drawn at the same time, 1 to {maxJobs} (default: one per\n"
     "processor it may run on)",
     [](Taking& t) {
       // Read as 64 bits, as ParseCount needs, and narrowed once it is known to be within
       // kMaxJobs. On failure 0 is stored, but the false return drops it.
       std::int64_t jobs = 0;
       const bool ok = ParseCount(t.name, t.value, 1, kMaxJobs, jobs, t.error);
       t.o.jobs = static_cast<int>(jobs);
       t.jobsGiven = true;
       return ok;
     }},
    {kOutput, 0, "part", "I/N",
     "only the I-th of N equal shares of the run's numbered frames, with\n"
     "the run's frame numbers and azimuths; the files of parts 1/N to\n"
     "N/N together are those of the whole run",
     [](Taking& t) { return ParseShare(t.name, t.value, t.o.part, t.o.parts, t.error); }},
    {kOutput, 'q', "quiet", nullptr,
     "no progress bar (shown only on a terminal, for more than one frame)",
     [](Taking& t) { return t.o.quiet = true; }},

    {kView, 0, "azimuth", "DEG", "turn about the vertical axis ({azimuth})",
     [](Taking& t) { return t.Real(t.o.view.azimuth); }},
    {kView, 0, "elevation", "DEG", "tilt; 0 looks straight down ({elevation})",
     [](Taking& t) { return t.Real(t.o.view.elevation); }},
    {kView, 0, "zoom", "Z",
     "pixels per grid step, greater than 0 ({zoom}); fit: for each FILE\n"
     "the largest zoom at which every cell's dot, at the grid's lowest and\n"
     "highest height, lies inside the picture in the view given (in every\n"
     "frame of the FILE, so that a turntable keeps one zoom)",
     [](Taking& t) {
       // Set on every --zoom, so that in "--zoom fit --zoom 3" the later number turns fitting off
       // again. "fit" must be in small letters and leaves view.zoom alone.
       t.o.zoomFit = t.value == "fit";
       return t.o.zoomFit || t.Positive(t.o.view.zoom);
     }},
    {kView, 0, "emphasis", "E",
     "factor on the drawn height, greater than 0 ({emphasis}); the relief\n"
     "is drawn scaled to the grid's height range, not in metres",
     [](Taking& t) { return t.Positive(t.o.view.emphasis); }},
    {kView, 0, "no-water", nullptr,
     "the plain dot plot instead of water and terrain drawn far to near",
     [](Taking& t) { return !(t.o.water = false); }},
    {kView, 0, "gradient", nullptr,
     "terrain in 256 greens by height, a green a height from 0 to 255\n"
     "(a BMP's levels): a DEM of 800 to 2300 m is all one green, so give\n"
     "it --colormap; nothing with --no-water",
     [](Taking& t) { return t.o.gradient = true; }},
    {kView, 0, "hidden-lines", nullptr,
     "nearer ground hides what lies behind it; nothing with --no-water",
     [](Taking& t) { return t.o.hiddenLines = true; }},

    {kColour, 0, "colormap", "NAME|FILE",
     "the terrain's colours by height, in place of the green and the\n"
     "greens (water stays blue): one of the maps\n"
     "  {presets}\n"
     "or a colour file as gdaldem color-relief reads it: lines of\n"
     "\"HEIGHT R G B [A]\" or \"HEIGHT NAME\", HEIGHT a number, a\n"
     "percentage of the range, or nv (see the guide)",
     [](Taking& t) { return render::TakeColormap(t.value, t.o.colour.colouring, t.error); }},
    {kColour, 0, "colormap-range", "LO,HI",
     "the heights the map's ends stand for, so that\n"
     "frames of several files share one scale (default: each grid's\n"
     "least and greatest height)",
     [](Taking& t) { return render::TakeColormapRange(t.value, t.o.colour.colouring, t.error); }},
    {kColour, 0, "hillshade", nullptr,
     "each terrain dot shaded as gdaldem hillshade shades its cell",
     [](Taking& t) { return t.o.colour.colouring.hillshade = true; }},
    {kColour, 0, "light", "AZ,ALT",
     "the hillshade's light: azimuth 0 to 360 clockwise from north,\n"
     "altitude 0 to 90 (default {light}); fixed to the terrain",
     [](Taking& t) { return render::TakeLight(t.value, t.o.colour.colouring, t.error); }},
    {kColour, 0, "legend", nullptr,
     "a bar of the colour map, heights beside it, at the right of every\n"
     "picture (needs --colormap)",
     [](Taking& t) { return t.o.colour.legend = true; }},

    {kData, 0, "info", nullptr,
     "one line per FILE on standard output: nx= and ny= with the grid's\n"
     "size, then min= and max= with its least and greatest height, and\n"
     "for a raster band= with the band read and of how many; without -o\n"
     "and --csv every FILE is tried, each that cannot be read said on\n"
     "standard error, and the exit status is 1 if any could not",
     [](Taking& t) { return t.o.info = true; }},
    {kData, 0, "band", "N",
     "the band of a raster read as heights (default 1)",
     [](Taking& t) {
       // Goes through a 64-bit local as in --jobs; the upper bound of 65535 makes the cast to int
       // exact.
       std::int64_t band = 1;
       const bool ok = ParseCount(t.name, t.value, 1, 65535, band, t.error);
       t.o.band = static_cast<int>(band);
       return ok;
     }},
    {kData, 0, "csv", "OUT.csv",
     "the grid of the one FILE as ny lines of nx comma-separated heights;\n"
     "- writes them to standard output",
     [](Taking& t) {
       t.o.csv = t.value;
       return true;
     }},
    {kData, 'h', "help", nullptr, "this text",
     [](Taking& t) {
       // A stop makes ParseOptions return right after this option: later words are not read and
       // CheckRun does not run, so --help needs no FILE. An error in an earlier word still comes
       // first.
       t.stop = ParseResult::kHelp;
       return true;
     }},
    {kData, 0, "version", nullptr, "the version",
     [](Taking& t) {
       t.stop = ParseResult::kVersion;
       return true;
     }},
    {kData, 0, "formats", nullptr, "the raster forms this build reads, one a line",
     [](Taking& t) {
       t.stop = ParseResult::kFormats;
       return true;
     }},
};
// An int, to match the row numbers that IdOf turns into getopt_long's ids.
constexpr int kRowCount = static_cast<int>(std::size(kRows));

// The help text around the options; each {name} stands for the value UsageText puts there.
const char kUsageHead[] =
    "usage: korvane-render [options] FILE... [-o OUT]\n"
    "Draws the viewer's picture of each FILE without a window: its 630 x 442 pixel viewport,\n"
    "or the same view at the --size asked for, through the viewer's own readers and drawing.\n"
    "The kind of a FILE follows the last three letters of its name: MS2 or BMP, in any case;\n"
    "any other name is read as a raster (see Rasters below). Give -o, --info or --csv, or more\n"
    "than one.\n";

// UsageText changes only the {name} marks, so %04d in the examples is plain text and comes through
// as written.
const char kUsageTail[] =
    "Rasters (a build with GDAL): GeoTIFF, SRTM .hgt tiles, ESRI ASCII grids, 16-bit PNG and\n"
    "PGM height maps and the other raster forms --formats lists.\n"
    "  heights      band 1 (or --band's) with its scale and offset; where bands 1 to 3 are\n"
    "               red, green and blue, the rounded luma; a palette band: the gray level\n"
    "               of an all-gray table, else the index\n"
    "  variables    a file of several variables is read by a subdataset's name, e.g.\n"
    "               'NETCDF:\"two.nc\":elevation', 'HDF5:\"f.h5\"://dem', 'GPKG:f.gpkg:dem';\n"
    "               the file named alone says which there are\n"
    "  orientation  grid line 0 is the southern row of a georeferenced raster (north-up or\n"
    "               south-up), the bottom row of the picture of one without georeferencing\n"
    "  no data      a cell equal to band 1's no-data value, or NaN where the band has one, is\n"
    "               not drawn, hides nothing, is left out of --info's range and is an empty\n"
    "               field in --csv\n"
    "  reduced      a raster over KORVANE_MAX_CELLS cells or the memory available is read at\n"
    "               every k-th cell across and down, with the smallest whole k that fits:\n"
    "               from an overview only where the file says it was made by nearest\n"
    "               resampling, else every k-th cell of the full raster, so that every\n"
    "               height is one the file holds; a notice says which, on standard error,\n"
    "               and the run goes on. A text or raw file smaller than a byte a cell is\n"
    "               refused before anything is allocated\n"
    "  local only   a name beginning with /vsi or naming a remote source (http:, https:, ftp:)\n"
    "               is refused, and so is every remote source a file names; no connection is\n"
    "               tried and no code a file holds is run\n"
    "\n"
    "Frame j of a run, counted from 0 across all files, is the picture of its file at the\n"
    "--azimuth value plus j times the --turn value (one sum for each frame, never a running\n"
    "total). A run draws at most {maxFrames} frames, a WebP holds at most {maxWebpFrames}.\n"
    "\n"
    "A grid holds at most {maxCells} cells (1 GiB of float heights) and no more than the memory\n"
    "available, counted in the bytes its cells take: one a cell for a BMP or an 8-bit raster, two\n"
    "for a 16-bit raster, four for the rest. Set KORVANE_MAX_CELLS to a number of cells to raise\n"
    "the limit. A FILE whose grid cannot be held exits 1 with its size and the limit or the\n"
    "memory it needs.\n"
    "\n"
    "Examples:\n"
    "  korvane-render -o view.png Data05.ms2\n"
    "  korvane-render --size 1920x1080 -o slide.png Data05.ms2\n"
    "      the same view on a full-HD slide\n"
    "  korvane-render --frames 90 --turn -4 -o turntable.webp Data05.ms2\n"
    "      a full turn, as the viewer's auto rotate draws it\n"
    "  korvane-render --zoom fit -o dem.png dem.tif\n"
    "      a DEM of any size, whole in the picture and as large as it fits\n"
    "  korvane-render --info *.tif\n"
    "      the size and height range of every raster, each bad one said\n"
    "  korvane-render --gradient -o step%04d.png run/step*.ms2\n"
    "      one picture per file: step0000.png, step0001.png, ...\n"
    "  korvane-render --part 2/4 --gradient -o step%04d.png run/step*.ms2\n"
    "      the second quarter of those pictures, for one machine of four\n"
    "  korvane-render --colormap terrain --hillshade --legend -o relief.png dem.tif\n"
    "      the heights in colour, shaded, with a scale\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  a FILE could not be read, the frames of --size do not fit in the memory available,\n"
    "     or an output could not be written; the reason goes to standard error and no output\n"
    "     is left behind, not even in part\n"
    "  2  a usage error: an unknown option, a missing FILE, a number out of range, nothing\n"
    "     to do, an OUT of a kind not written\n";

// The options' part of --help: each group under its heading, a row's name and value in a
// column of kNameColumn, its help beside them.
std::string OptionsHelp() {
  constexpr std::size_t kNameColumn = 21;
  std::string text;
  const char* group = nullptr;
  for (const Row& row : kRows) {
    // Starts a heading whenever the group's address changes; the nullptr at the start makes the
    // first row do so too.
    if (row.group != group) {
      text += std::string("\n") + row.group + "\n";
      group = row.group;
    }
    std::string line = "  ";
    if (row.letter != 0) line += std::string("-") + row.letter + ", ";
    line += std::string("--") + row.name;
    if (row.value != nullptr) line += std::string(" ") + row.value;
    // Pads to column 21, or by two spaces where the name reaches too far. "  -o, --output OUT" has
    // 18 characters and is filled up to 21; "  --colormap NAME|FILE" has 22 and becomes 24, so its
    // first help line starts three columns further right than the rest.
    line.resize(std::max(kNameColumn, line.size() + 2), ' ');
    const std::string_view help(row.help);
    std::size_t from = 0;
    // Has no end condition because the last line has no newline after it: each pass writes its
    // piece first and then leaves if no newline was found. A help text of one line takes one pass.
    for (std::size_t nl = help.find('\n'); ; nl = help.find('\n', from)) {
      text += line;
      text += help.substr(from, nl == std::string_view::npos ? nl : nl - from);
      text += '\n';
      if (nl == std::string_view::npos) break;
      from = nl + 1;
      // From the second line on, blanks stand where the name was.
      line.assign(kNameColumn, ' ');
    }
  }
  return text + "\n";
}

// What getopt_long returns for row i: its letter, or 256 + i for a row without one.
int IdOf(int i) {
  // Letters are below 256, so the two kinds of id cannot meet, nor can a row's id be the 1, ':' or
  // '?' that ParseOptions handles apart.
  return kRows[i].letter != 0 ? kRows[i].letter : 256 + i;
}

// The reverse of IdOf; -1 for an id no row has, which is how ParseOptions tells an unknown letter
// from a known option.
int RowOf(int id) {
  for (int i = 0; i < kRowCount; ++i) {
    if (IdOf(i) == id) return i;
  }
  return -1;
}

// The option as typed: a long one's word up to any "=" (getopt_long's own view of it, kept in
// step with optind; one taken with its value in the next word is two words back), or its letter.
std::string TypedName(int id, char* const* argv) {
  // Compares addresses, not text. For "--size 640x480" optarg is the whole last word, so the name
  // is the word before it; for "--size=640x480" optarg points into the middle of the word, which
  // therefore holds the name itself.
  const char* word =
      optarg != nullptr && optarg == argv[optind - 1] ? argv[optind - 2] : argv[optind - 1];
  const std::string_view name(word);
  // A letter option's id is the letter itself, so its name is rebuilt from that, whatever else
  // shares its word, as the value does in "-oview.png".
  if (!name.starts_with("--")) return std::string("-") + static_cast<char>(id);
  return std::string(name.substr(0, name.find('=')));
}

}  // namespace

// Takes the numbers from fresh default objects and the limits' own constants, so that changing a
// default changes the help with it.
std::string UsageText() {
  const render::ViewState view;
  const Options defaults;
  // A new {name} in a help text needs an entry here; without one it is printed as it stands,
  // braces included.
  const std::pair<const char*, std::string> values[] = {
      {"{frames}", Count(defaults.frames)}, {"{turn}", Number(defaults.turn)},
      {"{fps}", Number(defaults.fps)},      {"{minFps}", Number(kMinFps)},
      {"{maxFps}", Number(kMaxFps)},        {"{maxJobs}", Count(kMaxJobs)},
      {"{azimuth}", Number(view.azimuth)},  {"{elevation}", Number(view.elevation)},
      {"{zoom}", Number(view.zoom)},        {"{emphasis}", Number(view.emphasis)},
      {"{maxFrames}", Count(kMaxFrames)},   {"{maxWebpFrames}", Count(kMaxWebpFrames)},
      {"{maxCells}", Count(data::HeightGrid::kMaxCells)},
      {"{maxSide}", Count(kMaxSide)},
      {"{size}", Count(defaults.size.width) + "x" + Count(defaults.size.height)},
      {"{presets}", render::PresetNameList()},
      {"{light}", Number(defaults.colour.colouring.light.azimuth) + "," +
                      Number(defaults.colour.colouring.light.altitude)},
  };
  // The options are laid out before the values go in, so a value longer than its {name} makes its
  // line longer and is not wrapped.
  std::string text = kUsageHead + OptionsHelp() + kUsageTail;
  for (const auto& [name, value] : values) {
    // The search goes on from where the value was put in, not after it, so a value must not
    // contain its own {name}, or the loop would never end.
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
      text.replace(at, std::strlen(name), value);
    }
  }
  return text;
}

// Returns kRun with options filled in, kUsageError with the reason in error, or the kind of text
// asked for (help, version, formats). Except for kRun, options is left as the caller had it.
ParseResult ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  // getopt_long's tables, from the rows.
  std::string shortOptions = "-:";  // "-": FILEs in their place; ":": no messages
  std::vector<option> longOptions;
  for (int i = 0; i < kRowCount; ++i) {
    const Row& row = kRows[i];
    const int takes = row.value != nullptr ? required_argument : no_argument;
    // A colon after a letter marks that it takes a value; with the present rows the string becomes
    // "-:o:j:qh".
    if (row.letter != 0) shortOptions += std::string(1, row.letter) + (row.value ? ":" : "");
    // With a null flag getopt_long returns the last field, so a long name and its letter come back
    // as the same id and reach the same row.
    longOptions.push_back({row.name, takes, nullptr, IdOf(i)});
  }
  // getopt_long finds the end of the table by this row of zeros.
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // getopt_long wants writable words; it keeps them in order here ("-" in shortOptions).
  std::vector<std::string> words(argv, argv + argc);
  // Pointers into the strings of words, which must not be changed or resized from here on. What is
  // kept in Options is copied out, so it outlives both.
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);

  Options o;
  bool jobsGiven = false;
  opterr = 0;
  // With 0, glibc's getopt_long starts over completely and reads the "-" in shortOptions again; a
  // 1 could leave it in the middle of a word from an earlier parse.
  optind = 0;  // a fresh scan
  int id;
  while ((id = getopt_long(argc, args.data(), shortOptions.c_str(), longOptions.data(),
                           nullptr)) != -1) {
    // The leading "-" in shortOptions makes each word that is no option come back as id 1, so
    // files and options may be mixed and the files keep their order.
    if (id == 1) {  // a FILE
      o.files.emplace_back(optarg);
      continue;
    }
    if (id == ':' || id == '?') {
      // A missing value, or a long option given a value it does not take, names the word; an
      // unknown letter may sit inside a word of several ("-qx").
      const std::string_view word(args[static_cast<std::size_t>(optind - 1)]);
      // Cut at "=", so that "--info=1" is reported as "--info".
      const std::string typed(word.substr(0, word.find('=')));
      if (id == ':') {
        // For a letter, optopt holds the one whose value is missing; a long option is named by its
        // word.
        error = (word.starts_with("--") ? typed : std::string("-") + static_cast<char>(optopt)) +
                ": a value is missing";
      } else if (optopt == 0) {
        // getopt_long leaves optopt at 0 for a long name it does not know, or one cut so short
        // that it fits several.
        error = "unknown option: " + typed;
      } else if (RowOf(optopt) >= 0) {
        // Here optopt is the id of a row that exists, so the option is known and was given a value
        // it does not take, as in "--info=1".
        error = typed + " takes no value";
      } else {
        error = std::string("unknown option: -") + static_cast<char>(optopt);
      }
      return ParseResult::kUsageError;
    }
    // RowOf cannot give -1 here: files and errors have been dealt with above, and the other ids
    // all come from the rows.
    const Row& row = kRows[RowOf(id)];
    // Long options are taken whole: an abbreviation is unknown, as another option may start
    // the same way one day.
    const std::string name = TypedName(id, args.data());
    // getopt_long itself accepts "--hill" for --hillshade, as nothing else starts that way;
    // comparing with the full name refuses it.
    if (name.starts_with("--") && name.substr(2) != row.name) {
      error = "unknown option: " + name;
      return ParseResult::kUsageError;
    }
    // optarg is null for an option without a value, and a string cannot be made from null.
    const std::string value = optarg != nullptr ? optarg : "";
    ParseResult stop = ParseResult::kRun;
    Taking taking{o, name, value, error, jobsGiven, stop};
    if (!row.take(taking)) return ParseResult::kUsageError;
    // Tested only after take has succeeded, since take is what sets it.
    if (stop != ParseResult::kRun) return stop;
  }
  // getopt_long stops at a bare "--"; the words after it are files even if they begin with a dash,
  // as in "-- -odd.ms2".
  for (int i = optind; i < argc; ++i) o.files.emplace_back(args[static_cast<std::size_t>(i)]);

  if (!CheckRun(o, error)) return ParseResult::kUsageError;
  // The processor count is asked for only when --jobs was not given, and is held to the same upper
  // limit as a typed number.
  if (!jobsGiven) {
    o.jobs = std::min(platform::UsableCores(), static_cast<int>(kMaxJobs));
  }
  // The one place the caller's Options is written, after every check has passed.
  options = std::move(o);
  return ParseResult::kRun;
}

}  // namespace korvane::tools
