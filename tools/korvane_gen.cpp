// korvane-gen: makes sample height data, a believable terrain of hills and valleys with lakes,
// as an MS2 mesh file and/or an 8-bit grayscale BMP.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pending_file.h"
#include "res/resources.h"

namespace {

const char kUsage[] =
    "usage: korvane-gen [options]   (--ms2, --bmp or both)\n"
    "  --ms2 OUT          write an MS2 mesh file\n"
    "  --bmp OUT          write an 8-bit grayscale BMP (heights rounded to 0..255)\n"
    "  --size NX NY       grid size, 1 to 20000 each (default 320 280)\n"
    "  --seed N           terrain seed (default 1)\n"
    "  --decimals N       decimals of MS2 heights, 0 to 9 (default 1)\n"
    "  --flat-runs        make every run one cell long, whatever the heights\n"
    "  -h, --help         this text\n"
    "  --version          the version\n";

// Scrambles 64 bits so that neighbouring inputs give unrelated outputs. Each step can be undone,
// so two different inputs never give the same result; the addition keeps 0 from mapping to 0.
// Unsigned overflow wraps and is part of the mixing.
std::uint64_t Mix(std::uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Smooth value noise on an integer lattice, 0 .. 1.
double Lattice(std::uint64_t seed, std::int64_t x, std::int64_t y) {
  // The multiplication sets x apart from y: a plain x ^ y would give points (1, 2) and (2, 1) the
  // same value. The seed enters after the inner mix, so the value depends on nothing but seed and
  // point.
  const std::uint64_t h = Mix(seed ^ Mix(static_cast<std::uint64_t>(x) * 0x632BE59BD9B4E019ull ^
                                         static_cast<std::uint64_t>(y)));
  // The top 53 bits over 2^53: a double holds each such value exactly, and the result stays below
  // 1.
  return static_cast<double>(h >> 11) / 9007199254740992.0;
}

// Blends the values of the four lattice points around (x, y). On a lattice point both weights are
// 0 and the result is that point's own value, so neighbouring squares meet without a step.
double Noise(std::uint64_t seed, double x, double y) {
  const double fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
  // Runs from 0 at t = 0 through 0.5 at t = 0.5 to 1 at t = 1, with zero slope and curvature at
  // both ends, so that no creases show along the lattice lines.
  auto fade = [](double t) { return t * t * t * (t * (t * 6 - 15) + 10); };
  const double u = fade(x - fx), v = fade(y - fy);
  const double a = Lattice(seed, ix, iy), b = Lattice(seed, ix + 1, iy);
  const double c = Lattice(seed, ix, iy + 1), d = Lattice(seed, ix + 1, iy + 1);
  // Along x on the lower and the upper edge first, then between these two along y.
  return (a + (b - a) * u) + ((c + (d - c) * u) - (a + (b - a) * u)) * v;
}

// Heights 0 .. 255: lakes are flat at 0, shores rise steeply, hills roll on.
std::vector<float> Terrain(int nx, int ny, std::uint64_t seed) {
  std::vector<float> h(static_cast<std::size_t>(nx) * ny);
  const double scale = 96.0;
  for (int y = 0; y < ny; ++y) {
    for (int x = 0; x < nx; ++x) {
      // Six layers of noise, each half as strong and twice as fine as the one before: lattice
      // squares of 96, 48, 24, 12, 6 and 3 cells. norm sums the strengths, to 1.96875.
      double e = 0, amp = 1, freq = 1 / scale, norm = 0;
      for (int o = 0; o < 6; ++o) {
        // Another seed for each layer, so that the layers do not repeat one pattern at different
        // sizes.
        e += amp * Noise(seed + o, x * freq, y * freq);
        norm += amp;
        amp *= 0.5;
        freq *= 2;
      }
      // Back to 0 .. 1, whatever the number of layers.
      e /= norm;
      // A valley running across the grid, so that water lies between the hills.
      const double valley = std::abs(std::sin((x + 0.6 * y) / (nx * 0.35)));
      e = e * (0.8 + 0.3 * valley);
      const double sea = 0.40;
      // Below 0.40 the ground is flat water; at 0.40 it jumps to 3, and it reaches 255 at 0.72.
      // Halfway, at 0.56, it is 3 + 252 * 0.5^1.6, about 86. The test also keeps a negative base
      // out of pow.
      double height = e < sea ? 0.0 : 3.0 + 252.0 * std::pow((e - sea) / (0.72 - sea), 1.6);
      // Above 0.72 the formula passes 255, so the highest peaks are cut flat.
      if (height > 255) height = 255;
      h[static_cast<std::size_t>(y) * nx + x] = static_cast<float>(height);
    }
  }
  return h;
}

// Each file is written under a temporary name and renamed once whole (a failure, or an
// exception on the way, leaves nothing).
bool WriteMs2(korvane::platform::PendingFile& file, int nx, int ny, const std::vector<float>& h,
              int decimals, bool flatRuns) {
  // After the header, each grid line becomes runs written as "count,height", whose counts add up
  // to nx.
  return file.WriteStream([&](std::FILE* f) {
    std::fprintf(f, "1\n0.0,0.0\n%d,%d\n", nx, ny);
    char current[64], next[64];
    for (int y = 0; y < ny; ++y) {
      int x = 0;
      while (x < nx) {
        // Heights are compared as printed text, not as floats: with one decimal 12.31 and 12.34
        // are both "12.3" and share a run, and nothing is lost that the file could have shown.
        std::snprintf(current, sizeof current, "%.*f", decimals,
                      static_cast<double>(h[static_cast<std::size_t>(y) * nx + x]));
        int count = 1;
        // A run ends with its grid line at the latest. With flatRuns the loop is never entered and
        // count stays 1.
        while (!flatRuns && x + count < nx) {
          std::snprintf(next, sizeof next, "%.*f", decimals,
                        static_cast<double>(h[static_cast<std::size_t>(y) * nx + x + count]));
          if (std::strcmp(current, next) != 0) break;
          ++count;
        }
        if (std::fprintf(f, "%d,%s\n", count, current) < 0) return false;
        x += count;
      }
    }
    return true;
  });
}

// Lowest byte first, as BMP wants it on whatever machine: 1078 in 4 bytes becomes 36 04 00 00 in
// hex.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

bool WriteBmp(korvane::platform::PendingFile& file, int nx, int ny, const std::vector<float>& h) {
  // BMP rows fill whole groups of 4 bytes: nx = 5 gives a stride of 8.
  const std::uint32_t stride = (static_cast<std::uint32_t>(nx) + 3u) & ~3u;
  // File header, info header and 256 palette entries of 4 bytes come before the pixels, 1078 bytes
  // together.
  const std::uint32_t offset = 14 + 40 + 256 * 4;
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  // The largest grid ProgramMain admits, 20000 x 20000, makes about 400 million bytes, which fits
  // the 32-bit size field.
  PutLe(out, offset + stride * static_cast<std::uint32_t>(ny), 4);
  PutLe(out, 0, 4);
  PutLe(out, offset, 4);
  PutLe(out, 40, 4);
  PutLe(out, static_cast<std::uint32_t>(nx), 4);
  PutLe(out, static_cast<std::uint32_t>(ny), 4);  // bottom-up: the first row is grid line 0
  PutLe(out, 1, 2);
  PutLe(out, 8, 2);
  PutLe(out, 0, 4);
  PutLe(out, stride * static_cast<std::uint32_t>(ny), 4);
  PutLe(out, 2835, 4);
  PutLe(out, 2835, 4);
  PutLe(out, 256, 4);
  PutLe(out, 0, 4);
  // Entry i is the grey with red, green and blue all i, so a pixel's byte is its height.
  for (std::uint32_t i = 0; i < 256; ++i) PutLe(out, i | (i << 8) | (i << 16), 4);
  for (int y = 0; y < ny; ++y) {
    for (int x = 0; x < nx; ++x) {
      const float v = h[static_cast<std::size_t>(y) * nx + x];
      // Clamped before rounding, so that the result fits a byte; fmax also turns a NaN into 0.
      out.push_back(static_cast<std::uint8_t>(std::lround(std::fmin(255.0f, std::fmax(0.0f, v)))));
    }
    // Zeros up to the stride: three of them for nx = 5.
    for (std::uint32_t p = static_cast<std::uint32_t>(nx); p < stride; ++p) out.push_back(0);
  }
  return file.Write(out);
}

}  // namespace

// Both outputs come from one terrain, and neither is renamed into place before both are written.
// Returns 2 for wrong arguments and 1 for a failed write.
static int ProgramMain(int argc, char** argv) {
  std::string ms2, bmp;
  int nx = 320, ny = 280, decimals = 1;
  bool flatRuns = false;
  std::uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Called before argv is read past the option, with the number of values the option takes.
    auto need = [&](int n) {
      if (i + n >= argc) {
        std::fprintf(stderr, "korvane-gen: missing value for %s\n%s", arg.c_str(), kUsage);
        std::exit(2);
      }
    };
    if (arg == "--ms2") {
      need(1);
      ms2 = argv[++i];
    } else if (arg == "--bmp") {
      need(1);
      bmp = argv[++i];
    } else if (arg == "--size") {
      need(2);
      nx = std::atoi(argv[++i]);
      ny = std::atoi(argv[++i]);
    } else if (arg == "--seed") {
      need(1);
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--decimals") {
      need(1);
      decimals = std::atoi(argv[++i]);
    } else if (arg == "--flat-runs") {
      flatRuns = true;
    } else if (arg == "--version") {
      std::printf("korvane-gen %s\n", korvane::res::kVersionNumber);
      return 0;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "korvane-gen: unknown argument %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  // atoi gives 0 for text that is no number, so such a size is refused here with the rest.
  if (nx < 1 || ny < 1 || nx > 20000 || ny > 20000 || decimals < 0 || decimals > 9 ||
      (ms2.empty() && bmp.empty())) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::vector<float> heights = Terrain(nx, ny, seed);
  std::vector<korvane::platform::PendingFile> files;
  // Room for both at once, so that adding the second does not relocate the first.
  files.reserve(2);
  if (!ms2.empty()) {
    files.emplace_back(ms2);
    if (!WriteMs2(files.back(), nx, ny, heights, decimals, flatRuns)) {
      std::fprintf(stderr, "korvane-gen: cannot write %s: %s\n", ms2.c_str(),
                   std::strerror(files.back().error()));
      return 1;
    }
  }
  if (!bmp.empty()) {
    files.emplace_back(bmp);
    if (!WriteBmp(files.back(), nx, ny, heights)) {
      std::fprintf(stderr, "korvane-gen: cannot write %s: %s\n", bmp.c_str(),
                   std::strerror(files.back().error()));
      return 1;
    }
  }
  for (korvane::platform::PendingFile& file : files) {
    if (!file.Commit()) {
      std::fprintf(stderr, "korvane-gen: cannot write %s: %s\n", file.path().c_str(),
                   std::strerror(file.error()));
      return 1;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  // Whatever escapes is said, never an abort; every output is written under a temporary name
  // that goes with the failure.
  try {
    return ProgramMain(argc, argv);
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would otherwise take it.
    std::fputs("korvane-gen: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvane-gen: %s\n", e.what());
  } catch (...) {
    std::fputs("korvane-gen: unexpected failure\n", stderr);
  }
  return 1;
}
