// Reading MS2 and BMP files of 1000 x 1000 and 4000 x 4000 cells, and the range of a grid.
// The files are generated into a temporary directory when first needed (a 4000 x 4000 MS2 file
// of mostly single-cell runs is about 100 MB). Baselines in the same run: the plain fscanf loop
// of the mesh formats, and counting the file's lines (the cost of touching every byte).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "data/height_grid.h"
#include "data/ms2_scanner.h"
#include "data/read_by_kind.h"
#include "data/readers.h"
#include "platform/headless/headless_window.h"
#include "res/control_ids.h"
#include "res/resources.h"

namespace korvane::data {
namespace {

// A terrain with some detail: broad hills and valleys, plus a fine ripple, so that most cells
// differ from their neighbours at one decimal.
float Terrain(int x, int y, int n) {
  // Coordinates are scaled by n, so each file size shows the same hills, only sampled more finely.
  const double u = static_cast<double>(x) / n, v = static_cast<double>(y) / n;
  const double broad =
      60.0 * std::sin(6.0 * u + 1.0) * std::cos(5.0 * v - 0.5) + 30.0 * std::sin(17.0 * (u + v));
  // Unsigned arithmetic lets the products wrap without undefined behaviour. The remainder adds 0
  // to 1.8 in steps of 0.3: cell (1, 0) hashes to 73856093, remainder 3, so it gains 0.9. With
  // broad between -90 and 90, heights stay within 10 to 191.8 and fit a gray level.
  const std::uint32_t hash =
      (static_cast<std::uint32_t>(x) * 73856093u) ^ (static_cast<std::uint32_t>(y) * 19349663u);
  return static_cast<float>(100.0 + broad + (hash % 7) * 0.3);
}

// Owns the generated files for the life of the process. Each size is written at its first request
// and then shared by the benchmarks that ask for it, so they time the same bytes.
class Data {
 public:
  static Data& Get() {
    // The local static is built at the first call and destroyed at normal exit, which removes the
    // directory with its files.
    static Data data;
    return data;
  }
  ~Data() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  const std::string& Ms2(int n) {
    auto it = ms2_.find(n);
    // A map's nodes do not move when others are added, so the reference returned for one size
    // stays valid after another size is written.
    if (it == ms2_.end()) it = ms2_.emplace(n, WriteMs2(n)).first;
    return it->second;
  }
  const std::string& Bmp(int n) {
    auto it = bmp_.find(n);
    if (it == bmp_.end()) it = bmp_.emplace(n, WriteBmp(n)).first;
    return it->second;
  }

 private:
  Data() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "korvane-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so pattern holds the real directory name
    // only after the call succeeds.
    if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }

  std::string WriteMs2(int n) {
    const std::string path = (dir_ / ("terrain" + std::to_string(n) + ".ms2")).string();
    std::FILE* out = std::fopen(path.c_str(), "w");
    // Kind, two reals and the sizes come in the order in which the scanner and fscanf benchmarks
    // below take them; the runs follow.
    std::fprintf(out, "1\n0.0,0.0\n%d,%d\n", n, n);
    char text[32], previous[32];
    for (int y = 0; y < n; ++y) {
      int count = 0;
      for (int x = 0; x < n; ++x) {
        std::snprintf(text, sizeof text, "%.1f", Terrain(x, y, n));
        // Runs are split on the printed text, not on the float: 100.01 and 100.04 both print as
        // 100.0 and share a run. The count test comes first because previous holds nothing at the
        // start of a row.
        if (count > 0 && std::string(text) != previous) {
          std::fprintf(out, "%d,%s\n", count, previous);
          count = 0;
        }
        std::snprintf(previous, sizeof previous, "%s", text);
        ++count;
      }
      // The last run of a row is still pending here. Writing it now keeps runs from crossing rows,
      // so the counts of each row add up to n.
      std::fprintf(out, "%d,%s\n", count, previous);
    }
    std::fclose(out);
    return path;
  }

  std::string WriteBmp(int n) {
    const std::string path = (dir_ / ("terrain" + std::to_string(n) + ".bmp")).string();
    // BMP rows are padded to a multiple of four bytes: 1001 cells take 1004 bytes, 1000 cells stay
    // at 1000.
    const std::uint32_t stride = (static_cast<std::uint32_t>(n) + 3) & ~3u;
    // The 14-byte file header and the 40-byte info header make 54 bytes; the colour table adds 256
    // entries of four bytes, so the pixels start at 1078.
    std::vector<std::uint8_t> file(54 + 1024);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
      // BMP fields are little-endian, so the lowest byte goes first whatever the machine's own
      // order.
      for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size() + std::size_t{stride} * n));
    put32(10, 54 + 1024);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(n));
    put32(22, static_cast<std::uint32_t>(n));
    file[26] = 1;
    file[28] = 8;
    // Entry i is the gray level i in its three colour bytes, which makes a pixel's index its
    // level; the fourth byte stays zero.
    for (int i = 0; i < 256; ++i)
      for (int k = 0; k < 3; ++k) file[54 + 4 * i + k] = static_cast<std::uint8_t>(i);
    std::vector<std::uint8_t> row(stride);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x)
        row[x] = static_cast<std::uint8_t>(std::lround(Terrain(x, y, n)) & 0xFF);
      out.write(reinterpret_cast<const char*>(row.data()), stride);
    }
    return path;
  }

  std::filesystem::path dir_;
  std::map<int, std::string> ms2_, bmp_;
};

// To be called after the timing loop, when the iteration count is final. Both totals are per
// iteration times iterations, from which the library derives the rates; MB is the size of one file
// in millions of bytes.
void Report(benchmark::State& state, const std::string& path, std::int64_t cells) {
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
  state.SetBytesProcessed(bytes * state.iterations());
  state.SetItemsProcessed(cells * state.iterations());
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_Ms2Read(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // The file is generated before the timing loop starts, so writing it is not measured.
  const std::string& path = Data::Get().Ms2(n);
  ReadHost host;
  HeightGrid grid;
  bool read = true;
  for (auto _ : state) {
    // The read stands on the left of && so that it runs even after an earlier failure; one failure
    // keeps the flag false to the end.
    read = ReadByKind(path, grid, host).ok() && read;
    benchmark::DoNotOptimize(grid.maxHeight());
  }
  if (!read || grid.nx() != n) state.SkipWithError("read failed");
  Report(state, path, std::int64_t{n} * n);
}
BENCHMARK(BM_Ms2Read)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The scanner alone, as the reader's scanning thread runs it: every run of the file, nothing
// stored.
void BM_Ms2ScanRuns(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = Data::Get().Ms2(n);
  Ms2Scanner scanner;
  std::int64_t runs = 0;
  for (auto _ : state) {
    if (!scanner.Open(path)) {
      state.SkipWithError("cannot open");
      break;
    }
    std::string head;
    std::int64_t length = 0;
    std::int32_t nx = 0, ny = 0, count = 0;
    float height = 0.0f, sum = 0.0f;
    // The three header parts have to be consumed in this order before the position is at the first
    // run.
    scanner.ScanToken(head, length);
    scanner.ScanReals();
    scanner.ScanSizes(nx, ny);
    runs = 0;
    // A result of 2 means that both count and height were scanned; anything less ends the file's
    // runs. The sum only gives the heights a use, so that the compiler cannot drop them.
    while (scanner.ScanRun(count, height) == 2) {
      sum += height;
      ++runs;
    }
    scanner.Close();
    benchmark::DoNotOptimize(sum);
  }
  state.counters["runs"] = static_cast<double>(runs);
  Report(state, path, std::int64_t{n} * n);
}
BENCHMARK(BM_Ms2ScanRuns)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The baseline: the same formats read with one fscanf call per field, cells set as read.
void BM_Ms2FscanfBaseline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = Data::Get().Ms2(n);
  HeightGrid grid;
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    char kind[256];
    double r0, r1;
    int nx = 0, ny = 0;
    if (std::fscanf(file, "%255s\n", kind) != 1 || std::fscanf(file, "%lf,%lf\n", &r0, &r1) != 2 ||
        std::fscanf(file, "%d,%d\n", &nx, &ny) != 2) {
      state.SkipWithError("bad file");
      std::fclose(file);
      break;
    }
    // The grid is released and allocated in each iteration, so the baseline's time includes
    // getting its memory.
    grid.Release();
    grid.Allocate(nx, ny);
    float height = 0.0f;
    for (int y = 0; y < grid.ny(); ++y) {
      int x = 0;
      while (x < grid.nx()) {
        int count = 0;
        // A line with a count but no height gives 1 and is accepted: height, declared outside the
        // loops, then keeps the value of the run before.
        if (std::fscanf(file, "%d,%f\n", &count, &height) < 1) break;
        for (int i = 0; i < count; ++i) grid.SetCell(x + i, y, height);
        x += count;
      }
    }
    std::fclose(file);
    // The range is found in a second pass over the finished grid, and that pass is part of the
    // baseline's time.
    grid.UpdateRange();
    benchmark::DoNotOptimize(grid.maxHeight());
  }
  Report(state, path, std::int64_t{n} * n);
}
BENCHMARK(BM_Ms2FscanfBaseline)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// Touching every byte: the file's lines counted, as wc -l does.
void BM_Ms2CountLines(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = Data::Get().Ms2(n);
  std::vector<char> buffer(std::size_t{1} << 17);
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::int64_t lines = 0;
    std::size_t got;
    // fread gives 0 at the end of the file, which ends the loop; the comparison adds 1 for a
    // newline and 0 for another byte.
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
      for (std::size_t i = 0; i < got; ++i) lines += buffer[i] == '\n';
    std::fclose(file);
    benchmark::DoNotOptimize(lines);
  }
  Report(state, path, std::int64_t{n} * n);
}
BENCHMARK(BM_Ms2CountLines)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_BmpRead(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = Data::Get().Bmp(n);
  ReadHost host;
  HeightGrid grid;
  bool read = true;
  for (auto _ : state) {
    read = ReadByKind(path, grid, host).ok() && read;
    benchmark::DoNotOptimize(grid.maxHeight());
  }
  if (!read || grid.nx() != n) state.SkipWithError("read failed");
  Report(state, path, std::int64_t{n} * n);
}
BENCHMARK(BM_BmpRead)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// Reading the image's bytes alone, as cat does.
void BM_BmpCat(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& path = Data::Get().Bmp(n);
  std::vector<char> buffer(std::size_t{1} << 17);
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // The body is empty because only the transfer into the buffer is timed; each block overwrites
    // the one before.
    while (std::fread(buffer.data(), 1, buffer.size(), file) > 0) {
    }
    std::fclose(file);
    benchmark::DoNotOptimize(buffer.data());
  }
  Report(state, path, std::int64_t{n} * n);
}
BENCHMARK(BM_BmpCat)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// The other BMP forms, written here from the same terrain (gray levels; one colour form).
// Throughput is given per byte of pixel data (bytes_per_second) and per cell (items_per_second).
enum BmpForm {
  kGrayTable8,  // 8 bits, uncompressed, a gray table out of ramp order
  kRle8,
  kRle4,
  kIndexed4,
  kIndexed1,
  kRgb555,
  kGray24,
  kColour24,
  kBitFields32,
};

// Writes the terrain in one BmpForm and returns the path. Pixels are built first, since the
// header's file size depends on how far the run-length forms compress.
std::string WriteBmpForm(int form, int n) {
  static const struct Dir {
    Dir() {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "korvane-bench-bmp-XXXXXX").string();
      if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~Dir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
  } dir;
  const std::string path =
      (dir.path / ("form" + std::to_string(form) + "-" + std::to_string(n) + ".bmp")).string();
  // The directory is new in each process, so a file found here was written by an earlier call. The
  // library may call a benchmark several times to settle its iteration count, and those calls
  // reuse the file.
  if (std::filesystem::exists(path)) return path;
  auto level = [n](int x, int y) {
    return static_cast<std::uint8_t>(std::lround(Terrain(x, y, n)) & 0xFF);
  };
  // Both tables are indexed by BmpForm and have to keep its order. Compression 0 is uncompressed,
  // 1 is RLE8, 2 is RLE4 and 3 is bit fields.
  static const int kBits[] = {8, 8, 4, 4, 1, 16, 24, 24, 32};
  static const int kCompression[] = {0, 1, 2, 0, 0, 0, 0, 0, 3};
  const int bits = kBits[form];
  std::string table;
  if (bits <= 8) {
    for (int i = 0; i < (1 << bits); ++i) {
      // Indices of 8 bits count down the gray levels; fewer bits spread them over 0 .. 255.
      const int v = bits == 8 ? (form == kGrayTable8 ? 255 - i : i) : i * 255 / ((1 << bits) - 1);
      table += std::string{char(v), char(v), char(v), '\0'};
    }
  }
  // Rounds the row's bits up to whole 32-bit words: 4000 cells of 1 bit give 4031 / 32 = 125
  // words, 500 bytes; 1001 cells of 24 bits give 3004 bytes, one of them padding.
  const std::size_t stride = (static_cast<std::size_t>(n) * bits + 31) / 32 * 4;
  std::string pixels;
  std::string row(stride, '\0');
  for (int y = 0; y < n; ++y) {
    // The 4-bit and 1-bit cases OR their cells into the row, so bits left from the previous row
    // would show through.
    std::fill(row.begin(), row.end(), '\0');
    if (form == kRle8 || form == kRle4) {
      // Runs of equal indices, at most 255 long.
      const int shift = form == kRle8 ? 0 : 4;
      for (int x = 0; x < n;) {
        const int v = level(x, y) >> shift;
        int count = 1;
        while (x + count < n && count < 255 && (level(x + count, y) >> shift) == v) ++count;
        pixels += static_cast<char>(count);
        // An RLE4 run holds two indices in its byte, used in turn; times 17 puts the same one in
        // both halves, so index 5 becomes 0x55.
        pixels += static_cast<char>(form == kRle8 ? v : v * 17);
        x += count;
      }
      // A zero pair marks the end of a line. The explicit length is needed because the string
      // would otherwise stop at its first zero byte.
      pixels += std::string("\0\0", 2);
      continue;
    }
    for (int x = 0; x < n; ++x) {
      const int v = level(x, y);
      switch (form) {
        case kGrayTable8:
          // The table maps index i to gray 255 - i, so storing 255 - v gives v back when the
          // reader looks it up.
          row[x] = static_cast<char>(255 - v);
          break;
        case kIndexed4:
          // The left cell of each pair goes into the upper half of the byte: x = 6 and x = 7 share
          // byte 3, with 6 in the high four bits.
          row[x / 2] = static_cast<char>(row[x / 2] | ((v >> 4) << (x % 2 ? 0 : 4)));
          break;
        case kIndexed1:
          // The leftmost cell is the top bit: x = 10 sets 0x20 in byte 1. Index 1 is white in the
          // table, so levels from 128 up become 255 and the others 0.
          if (v >= 128) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
          break;
        case kRgb555: {
          // Multiplying by 0x421 copies the five-bit level into all three colour fields: 255
          // becomes 31, then 0x7FFF.
          const int p = (v >> 3) * 0x421;
          row[2 * x] = static_cast<char>(p & 0xFF);
          row[2 * x + 1] = static_cast<char>(p >> 8);
          break;
        }
        case kGray24:
        case kColour24:
          // Colour bytes are stored blue, green, red. The colour form makes them differ, so it
          // holds no plain gray ramp.
          row[3 * x] = static_cast<char>(v);
          row[3 * x + 1] = static_cast<char>(form == kColour24 ? 255 - v : v);
          row[3 * x + 2] = static_cast<char>(form == kColour24 ? v / 2 : v);
          break;
        case kBitFields32:
          for (int k = 0; k < 3; ++k) row[4 * x + k] = static_cast<char>(v);
          row[4 * x + 3] = '\xFF';
          break;
      }
    }
    pixels += row;
  }
  // The pair 0, 1 marks the end of the bitmap and follows the last row's own end-of-line pair.
  if (form == kRle8 || form == kRle4) pixels += std::string("\0\1", 2);
  // Red, green and blue masks as little-endian words: 0x00FF0000, 0x0000FF00 and 0x000000FF. The
  // fourth byte of a pixel lies outside them.
  const std::string masks =
      form == kBitFields32 ? std::string("\0\0\xFF\0\0\xFF\0\0\xFF\0\0\0", 12) : std::string();
  std::string file(54, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(v >> (8 * i));
  };
  // Masks and table sit between the headers and the pixels: 1078 for 8 bits, 118 for 4 bits, 62
  // for 1 bit, 66 for bit fields, and 54 for 16 and 24 bits.
  const std::size_t offset = 54 + masks.size() + table.size();
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<std::uint32_t>(offset + pixels.size()));
  put32(10, static_cast<std::uint32_t>(offset));
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(n));
  put32(22, static_cast<std::uint32_t>(n));
  file[26] = 1;
  file[28] = static_cast<char>(bits);
  put32(30, static_cast<std::uint32_t>(kCompression[form]));
  put32(46, static_cast<std::uint32_t>(table.size() / 4));
  std::ofstream out(path, std::ios::binary);
  out << file << masks << table << pixels;
  return path;
}

void BM_BmpReadForm(benchmark::State& state) {
  const int form = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  const std::string path = WriteBmpForm(form, n);
  ReadHost host;
  HeightGrid grid;
  for (auto _ : state) {
    ReadByKind(path, grid, host);
    benchmark::DoNotOptimize(grid.maxHeight());
  }
  if (grid.nx() != n) state.SkipWithError("read failed");
  // The labels follow the order of BmpForm, which indexes them.
  static const char* const kNames[] = {"gray table 8", "RLE8",           "RLE4",
                                       "4 bits",       "1 bit",          "16 bits",
                                       "24 bits gray", "24 bits colour", "32 bits"};
  state.SetLabel(kNames[form]);
  std::ifstream in(path, std::ios::binary);
  char header[14];
  in.read(header, 14);
  // The low two bytes of the pixel offset are enough, as the largest written here is 1078 (0x36,
  // 0x04). The unsigned casts keep a byte above 127 from turning negative.
  const auto offset = static_cast<std::uint8_t>(header[10]) | static_cast<std::uint8_t>(header[11])
                                                                  << 8;
  // For the run-length forms this is the compressed size, so their byte rates are not comparable
  // with those of the uncompressed forms; the cell rates are.
  const auto pixelBytes = static_cast<std::int64_t>(std::filesystem::file_size(path)) - offset;
  state.SetBytesProcessed(pixelBytes * state.iterations());
  state.SetItemsProcessed(std::int64_t{n} * n * state.iterations());
  state.counters["MB"] = static_cast<double>(pixelBytes) / 1e6;
}
// Each of the nine forms runs at the one size: the first list reaches the benchmark as range(0),
// the second as range(1).
BENCHMARK(BM_BmpReadForm)
    ->ArgsProduct({{kGrayTable8, kRle8, kRle4, kIndexed4, kIndexed1, kRgb555, kGray24, kColour24,
                    kBitFields32},
                   {4000}})
    ->Unit(benchmark::kMillisecond);

void BM_UpdateRange(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  HeightGrid grid;
  grid.Allocate(n, n);
  // The cells are filled before timing, so the loop measures only the range search over memory,
  // with no file involved.
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y) grid.SetCell(x, y, Terrain(x, y, n));
  for (auto _ : state) {
    grid.UpdateRange();
    benchmark::DoNotOptimize(grid.minHeight());
  }
  // Counts four bytes for each cell, so 4000 x 4000 cells make 64 million bytes per iteration.
  state.SetBytesProcessed(std::int64_t{n} * n * 4 * state.iterations());
  state.SetItemsProcessed(std::int64_t{n} * n * state.iterations());
}
BENCHMARK(BM_UpdateRange)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvane::data
