#include "tools/render_options.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace korvane::tools {

namespace {

const char kUsageText[] =
    "usage: korvane-render [options] FILE... [-o OUT]\n"
    "Draws the viewer's picture of each FILE without a window: its 630 x 442 pixel viewport,\n"
    "through the viewer's own readers and drawing. The kind of a FILE follows the last three\n"
    "letters of its name: MS2 or BMP, in any case.\n"
    "\n"
    "Output:\n"
    "  -o, --output OUT   where the pictures go; the name of OUT tells how:\n"
    "                       ending in .webp: one animated, lossless WebP of all frames that\n"
    "                         loops forever;\n"
    "                       holding a frame number, %d, or %04d for four digits with leading\n"
    "                         zeros: one picture per frame, numbered from 0 (%% is a % sign);\n"
    "                       any other name: one picture of one frame.\n"
    "                     Pictures are PNG, or binary PPM (P6) when OUT ends in .ppm.\n"
    "  --frames N         frames of each FILE (default 1)\n"
    "  --turn DEG         added to the azimuth from each frame to the next, across files too\n"
    "                     (default 0); -4 turns as the viewer's auto rotate does\n"
    "  --fps F            frames per second of a WebP (default 10)\n"
    "  -j, --jobs N       frames drawn at the same time (default: one per processor)\n"
    "  -q, --quiet        no progress bar (shown only on a terminal, for more than one frame)\n"
    "\n"
    "View (the viewer's start values are the defaults):\n"
    "  --azimuth DEG      turn about the vertical axis (30)\n"
    "  --elevation DEG    tilt; 0 looks straight down (30)\n"
    "  --zoom Z           pixels per grid step (1)\n"
    "  --emphasis E       factor on the drawn height (0.6)\n"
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
    "\n"
    "Frame j of a run, counted from 0 across all files, is the picture of its file at the\n"
    "--azimuth value plus j times the --turn value (one sum for each frame, never a running\n"
    "total). A run draws at most 100000 frames, a WebP holds at most 3600.\n"
    "\n"
    "A grid holds at most 268435456 cells (2^28, 1 GiB of heights) and no more than the memory\n"
    "available; set KORVANE_MAX_CELLS to a number of cells to raise the limit. A FILE whose grid\n"
    "cannot be held exits 1 with its size and the limit or the memory it needs.\n"
    "\n"
    "Examples:\n"
    "  korvane-render -o view.png Data05.ms2\n"
    "  korvane-render --frames 90 --turn -4 -o turntable.webp Data05.ms2\n"
    "      a full turn, as the viewer's auto rotate draws it\n"
    "  korvane-render --gradient -o step%04d.png run/step*.ms2\n"
    "      one picture per file: step0000.png, step0001.png, ...\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  a FILE could not be read, or an output could not be written; the reason goes to\n"
    "     standard error and no output is left behind, not even in part\n"
    "  2  a usage error: an unknown option, a missing FILE, a number out of range\n";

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

const char* UsageText() {
  return kUsageText;
}

ParseResult ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  Options o;
  bool jobsGiven = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      o.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // --name=value, and -jN, give their value in the same word.
    std::string inlineValue;
    bool hasInline = false;
    if (arg.rfind("--", 0) == 0) {
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
        hasInline = true;
      }
    } else if (arg.size() > 2 && (arg.rfind("-j", 0) == 0 || arg.rfind("-o", 0) == 0)) {
      inlineValue = arg.substr(2);
      arg.resize(2);
      hasInline = true;
    }
    auto value = [&](std::string& out) {
      if (hasInline) {
        out = inlineValue;
        hasInline = false;
        return true;
      }
      if (i + 1 >= argc) {
        error = arg + ": a value is missing";
        return false;
      }
      out = argv[++i];
      return true;
    };
    auto real = [&](double& out) {
      std::string text;
      if (!value(text)) return false;
      if (!ParseReal(text, out)) {
        error = arg + ": not a number: \"" + text + "\"";
        return false;
      }
      return true;
    };
    auto finite = [&](double& out) {
      if (!real(out)) return false;
      if (!std::isfinite(out)) {
        error = arg + ": not a finite number";
        return false;
      }
      return true;
    };
    auto count = [&](std::int64_t min, std::int64_t max, std::int64_t& out) {
      std::string text;
      return value(text) && ParseCount(arg, text, min, max, out, error);
    };

    if (arg == "-h" || arg == "--help") {
      return ParseResult::kHelp;
    } else if (arg == "--version") {
      return ParseResult::kVersion;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(o.output)) return ParseResult::kUsageError;
      if (o.output.empty()) {
        error = arg + ": an empty name";
        return ParseResult::kUsageError;
      }
    } else if (arg == "--csv") {
      if (!value(o.csv)) return ParseResult::kUsageError;
    } else if (arg == "--azimuth") {
      if (!real(o.view.azimuth)) return ParseResult::kUsageError;
    } else if (arg == "--elevation") {
      if (!real(o.view.elevation)) return ParseResult::kUsageError;
    } else if (arg == "--zoom") {
      if (!real(o.view.zoom)) return ParseResult::kUsageError;
    } else if (arg == "--emphasis") {
      if (!real(o.view.emphasis)) return ParseResult::kUsageError;
    } else if (arg == "--frames") {
      if (!count(1, kMaxFrames, o.frames)) return ParseResult::kUsageError;
    } else if (arg == "--turn") {
      if (!finite(o.turn)) return ParseResult::kUsageError;
    } else if (arg == "--fps") {
      if (!finite(o.fps)) return ParseResult::kUsageError;
      if (!(o.fps >= kMinFps && o.fps <= kMaxFps)) {
        error = arg + ": from 0.01 to 1000 frames per second";
        return ParseResult::kUsageError;
      }
    } else if (arg == "-j" || arg == "--jobs") {
      std::int64_t jobs = 0;
      if (!count(1, kMaxJobs, jobs)) return ParseResult::kUsageError;
      o.jobs = static_cast<int>(jobs);
      jobsGiven = true;
    } else if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "--no-water") {
      o.water = false;
    } else if (arg == "--gradient") {
      o.gradient = true;
    } else if (arg == "--hidden-lines") {
      o.hiddenLines = true;
    } else if (arg == "--info") {
      o.info = true;
    } else {
      error = "unknown option: " + arg;
      return ParseResult::kUsageError;
    }
    if (hasInline) {
      error = arg + " takes no value";
      return ParseResult::kUsageError;
    }
  }

  if (o.files.empty()) {
    error = "no FILE given";
    return ParseResult::kUsageError;
  }
  if (!o.csv.empty() && o.files.size() > 1) {
    error =
        "--csv writes the grid of one FILE, and " + std::to_string(o.files.size()) + " are given";
    return ParseResult::kUsageError;
  }
  const std::int64_t files = static_cast<std::int64_t>(o.files.size());
  if (files > kMaxFrames / o.frames) {
    error = std::to_string(files) + " files of " + std::to_string(o.frames) +
            " frames are more than the " + std::to_string(kMaxFrames) + " frames a run may draw";
    return ParseResult::kUsageError;
  }
  const std::int64_t total = files * o.frames;
  if (!o.output.empty()) {
    switch (ParseFramePattern(o.output, o.pattern, error)) {
      case PatternParse::kBad:
        return ParseResult::kUsageError;
      case PatternParse::kNumbered:
        o.outputKind = OutputKind::kNumbered;
        if (EndsWithNoCase(o.pattern.after, ".webp")) {
          error = "OUT: numbered frames are PNG or PPM pictures; one WebP holds them all";
          return ParseResult::kUsageError;
        }
        o.ppm = EndsWithNoCase(o.pattern.after, ".ppm");
        break;
      case PatternParse::kNoNumber:
        if (EndsWithNoCase(o.output, ".webp")) {
          o.outputKind = OutputKind::kWebp;
        } else {
          o.outputKind = OutputKind::kPicture;
          o.ppm = EndsWithNoCase(o.output, ".ppm");
        }
        break;
    }
    if (o.outputKind == OutputKind::kPicture && total > 1) {
      error = std::to_string(total) +
              " frames need an OUT ending in .webp, or one with a frame number (%d)";
      return ParseResult::kUsageError;
    }
    if (o.outputKind == OutputKind::kWebp && total > kMaxWebpFrames) {
      error = std::to_string(total) + " frames are more than the " +
              std::to_string(kMaxWebpFrames) + " a WebP may hold; number the frames instead";
      return ParseResult::kUsageError;
    }
  }
  if (!jobsGiven) {
    const unsigned cores = std::thread::hardware_concurrency();
    o.jobs = cores == 0 ? 1 : static_cast<int>(std::min<unsigned>(cores, kMaxJobs));
  }
  options = std::move(o);
  return ParseResult::kRun;
}

}  // namespace korvane::tools
