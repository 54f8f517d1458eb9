// Failure injection, after SQLite's practice: an operation is run again and again with its k-th
// read of the file, or its k-th large allocation, failing (k = 1, 2, ...) until it completes
// without meeting the failure; once with that one failure alone, and once with every call after
// it failing too. Every run must end cleanly: the outcome says what happened, and the grid is
// either empty or exactly the grid of a clean read (no half-read grid, no crash, and under ASan
// no leak).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/byte_source.h"
#include "data/gdal_reader.h"
#include "data/height_grid.h"
#include "data/read_by_kind.h"
#include "data/readers.h"
#include "platform/alloc_hook.h"
#include "platform/headless/headless_window.h"
#include "platform/work_pool.h"
#include "render/draw_mesh.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "ui/dialog_draw.h"

namespace korvane::data {
namespace {

// The bytes of a memory block whose k-th Read fails with EIO after half of what it was asked
// for: that one alone (later reads give bytes again, as a device that recovers would), or that
// one and every one after it (which give nothing).
class FailingSource final : public ByteSource {
 public:
  FailingSource(const std::string& bytes, int k, bool every)
      : memory_(bytes.data(), bytes.size()), k_(k), every_(every) {}
  std::size_t Read(std::uint8_t* data, std::size_t size) override {
    ++calls_;
    if (calls_ == k_) {
      error_ = EIO;
      return memory_.Read(data, size / 2);
    }
    if (every_ && calls_ > k_) return 0;
    return memory_.Read(data, size);
  }
  void Seek(std::uint64_t offset) override { memory_.Seek(offset); }
  std::uint64_t Size() const override { return memory_.Size(); }
  int calls() const { return calls_; }

 private:
  MemorySource memory_;
  int k_;
  bool every_;
  int calls_ = 0;
};

// The allocation hook: the k-th allocation fails, alone or with every one after it.
std::atomic<int> allocations{0};
std::atomic<int> failAt{0};
std::atomic<bool> failEvery{false};
bool FailKth() {
  const int n = ++allocations;
  return n == failAt || (failEvery && n > failAt);
}

struct HookFailing {
  HookFailing(int k, bool every) {
    allocations = 0;
    failAt = k;
    failEvery = every;
    platform::SetAllocationHook(FailKth);
  }
  ~HookFailing() { platform::SetAllocationHook(nullptr); }
  // Whether the k-th allocation was asked for (false: the operation never met the failure).
  bool met() const { return allocations >= failAt; }
};

// A host that counts the failure questions and says no.
struct Host : ReadHost {
  int asked = 0;
  ReadStatus askedAbout = ReadStatus::kRead;
  bool AskRetry(const ReadOutcome& outcome) override {
    ++asked;
    askedAbout = outcome.status;
    return false;
  }
};

std::string Ms2(int nx, int ny) {
  std::string text = "1\n0.0,0.0\n" + std::to_string(nx) + "," + std::to_string(ny) + "\n";
  for (int y = 0; y < ny; ++y)
    for (int x = 0; x < nx; x += 3)
      text += "3," + std::to_string(y * 100 + x) + "." + std::to_string(x % 10) + "91\n";
  return text;
}

// Bottom row first; 8-bit gray with its table, or 24-bit colour, padded rows.
std::string Bmp(int nx, int ny, int bits) {
  const int bytesPerPixel = bits / 8;
  const int stride = (nx * bytesPerPixel + 3) & ~3;
  const int table = bits == 8 ? 1024 : 0;
  std::string file(54, '\0');
  auto put32 = [&file](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<std::uint32_t>(54 + table + stride * ny));
  put32(10, static_cast<std::uint32_t>(54 + table));
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(nx));
  put32(22, static_cast<std::uint32_t>(ny));
  file[26] = 1;
  file[28] = static_cast<char>(bits);
  if (bits == 8)
    for (int i = 0; i < 256; ++i) file += std::string(3, static_cast<char>(i)) + '\0';
  for (int y = 0; y < ny; ++y) {
    std::string row(static_cast<std::size_t>(stride), '\0');
    for (int x = 0; x < nx; ++x)
      for (int c = 0; c < bytesPerPixel; ++c)
        row[static_cast<std::size_t>(x * bytesPerPixel + c)] =
            static_cast<char>((x + 3 * y + 40 * c * (x % 2)) % 251);
    file += row;
  }
  return file;
}

std::vector<float> Cells(const HeightGrid& grid) {
  std::vector<float> cells;
  for (int y = 0; y < grid.ny(); ++y)
    for (int x = 0; x < grid.nx(); ++x) cells.push_back(grid.GetCell(x, y));
  return cells;
}

// Empty, or the clean read's grid cell for cell with its range; false otherwise.
::testing::AssertionResult EmptyOrWhole(const HeightGrid& grid, const HeightGrid& clean) {
  if (grid.nx() == 0 && grid.ny() == 0 && !grid.hasStorage()) return ::testing::AssertionSuccess();
  if (grid.nx() != clean.nx() || grid.ny() != clean.ny())
    return ::testing::AssertionFailure() << grid.nx() << " x " << grid.ny() << " cells";
  const std::vector<float> a = Cells(grid), b = Cells(clean);
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
      return ::testing::AssertionFailure() << "cell " << i << " is " << a[i] << ", not " << b[i];
  if (grid.minHeight() != clean.minHeight() || grid.maxHeight() != clean.maxHeight())
    return ::testing::AssertionFailure() << "another range";
  return ::testing::AssertionSuccess();
}

platform::WorkPool& Pool() {
  static platform::WorkPool pool(3);
  return pool;
}

struct ReaderCase {
  const char* name;
  std::string bytes;
  bool ms2;
  ReadOptions options;
};

std::vector<ReaderCase> Cases() {
  // Small buffers and blocks so that a small file takes many reads and allocations; the
  // threaded roads (runs scanned ahead, pages brought in by a helper) as well as the plain one.
  const ReadOptions threaded{.scanAheadCells = 0, .scanChunkBytes = 64, .bmpBlockBytes = 64,
                             .pageFillBytes = 0, .pool = &Pool()};
  return {
      {"MS2", Ms2(30, 40), true, {}},
      {"MS2 threaded", Ms2(30, 40), true, threaded},
      {"BMP 8-bit", Bmp(30, 40, 8), false, {.bmpBlockBytes = 64}},
      {"BMP 8-bit threaded", Bmp(30, 40, 8), false, threaded},
      {"BMP 24-bit", Bmp(30, 40, 24), false, {}},
  };
}

ReadOutcome ReadCase(const ReaderCase& c, ByteSource& source, HeightGrid& grid, Host& host) {
  if (c.ms2) {
    Ms2Reader reader(c.options);
    return reader.Read(source, grid, host);
  }
  return ReadBmp(source, grid, host, c.options);
}

constexpr int kMostCalls = 100000;  // a loop that never completes is a fault too

TEST(FaultInjection, AReadOfTheFileThatFailsGivesAReadErrorAndAnEmptyGrid) {
  for (const ReaderCase& c : Cases()) {
    HeightGrid clean;
    {
      MemorySource source(c.bytes.data(), c.bytes.size());
      Host host;
      ASSERT_TRUE(ReadCase(c, source, clean, host).ok()) << c.name;
      ASSERT_GT(clean.nx(), 0);
    }
    for (const bool every : {false, true}) {
      int k = 1;
      for (; k < kMostCalls; ++k) {
        SCOPED_TRACE(std::string(c.name) + (every ? ", every read from the " : ", read ") +
                     std::to_string(k) + " failing");
        FailingSource source(c.bytes, k, every);
        HeightGrid grid;
        Host host;
        Ms2Reader reader(c.options);
        const ReadOutcome outcome =
            c.ms2 ? reader.Read(source, grid, host) : ReadCase(c, source, grid, host);
        if (source.calls() < k) {  // completed before the failure
          EXPECT_TRUE(outcome.ok());
          EXPECT_TRUE(EmptyOrWhole(grid, clean));
          EXPECT_GT(grid.nx(), 0);
          break;
        }
        ASSERT_EQ(outcome.status, ReadStatus::kReadError);
        EXPECT_EQ(outcome.error, EIO);
        EXPECT_EQ(grid.nx(), 0);
        EXPECT_EQ(grid.ny(), 0);
        EXPECT_FALSE(grid.hasStorage());
        // An MS2 read asks whether to try again, as for any run it cannot read; a BMP never
        // asks.
        if (c.ms2) {
          EXPECT_EQ(host.asked, 1);
          EXPECT_EQ(host.askedAbout, ReadStatus::kReadError);
        }
        if (c.ms2) {
          // Retry: the same reader's next attempt over bytes that read gives the clean grid.
          FailingSource again(c.bytes, kMostCalls, false);
          HeightGrid retried;
          EXPECT_TRUE(reader.Read(again, retried, host).ok());
          EXPECT_TRUE(EmptyOrWhole(retried, clean));
          EXPECT_GT(retried.nx(), 0);
        } else {
          EXPECT_EQ(host.asked, 0);
        }
      }
      EXPECT_GT(k, 2) << c.name;
      EXPECT_LT(k, kMostCalls) << c.name;
    }
  }
}

TEST(FaultInjection, AnAllocationThatFailsGivesAnOutcomeAndAnEmptyOrWholeGrid) {
  for (const ReaderCase& c : Cases()) {
    HeightGrid clean;
    {
      MemorySource source(c.bytes.data(), c.bytes.size());
      Host host;
      ASSERT_TRUE(ReadCase(c, source, clean, host).ok()) << c.name;
    }
    for (const bool every : {false, true}) {
      int k = 1;
      int refused = 0;
      for (; k < kMostCalls; ++k) {
        SCOPED_TRACE(std::string(c.name) + (every ? ", every allocation from the " : ", allocation ") +
                     std::to_string(k) + " failing");
        HeightGrid grid;
        grid.Allocate(2, 2);  // what was there before
        ReadOutcome outcome;
        bool met = false;
        {
          MemorySource source(c.bytes.data(), c.bytes.size());
          Host host;
          const HookFailing failing(k, every);
          outcome = ReadCase(c, source, grid, host);
          met = failing.met();
        }
        if (!met) {
          EXPECT_TRUE(outcome.ok());
          EXPECT_TRUE(EmptyOrWhole(grid, clean));
          EXPECT_GT(grid.nx(), 0);
          break;
        }
        if (outcome.ok()) {  // a helper's buffers that could not be had: done without them
          EXPECT_TRUE(EmptyOrWhole(grid, clean));
          EXPECT_GT(grid.nx(), 0);
          continue;
        }
        ++refused;
        EXPECT_TRUE(outcome.status == ReadStatus::kOutOfMemory ||
                    outcome.status == ReadStatus::kOverMemory)
            << static_cast<int>(outcome.status);
        // Empty, or (a buffer refused before the file was looked at) the grid that was there.
        EXPECT_TRUE(EmptyOrWhole(grid, clean) || (grid.nx() == 2 && grid.ny() == 2));
        EXPECT_NE(grid.nx(), clean.nx());
      }
      EXPECT_GT(refused, 0) << c.name;
      EXPECT_LT(k, kMostCalls) << c.name;
    }
  }
}

// A raster as a file in memory (memfd), named through /proc/self/fd as a user's file is named:
// GDAL's own memory files (/vsimem/) are refused by the reader's name rules, so the raster takes
// the road a file on disk takes, module and guards included.
class MemoryFile {
 public:
  explicit MemoryFile(const std::string& bytes) : fd_(memfd_create("raster", MFD_CLOEXEC)) {
    if (fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

// An ESRI ASCII grid, top row first, with a no-data value in some cells.
std::string AsciiGrid(int nx, int ny, bool noData) {
  std::string text = "ncols " + std::to_string(nx) + "\nnrows " + std::to_string(ny) +
                     "\nxllcorner 0\nyllcorner 0\ncellsize 10\n";
  if (noData) text += "NODATA_value -9999\n";
  for (int y = 0; y < ny; ++y) {
    for (int x = 0; x < nx; ++x) {
      const bool hole = noData && (x + y) % 7 == 0;
      text += hole ? std::string("-9999") : std::to_string(x * 3 + y * 11) + ".5";
      text += x + 1 < nx ? " " : "\n";
    }
  }
  return text;
}

// The raster reader (through the module, as korvane-render reads a raster) with its k-th grid or
// buffer allocation failing: the read ends with an out-of-memory outcome and the grid as it was
// (or empty, where it went to make room), or completes with the clean grid.
TEST(FaultInjection, ARasterReadWhoseAllocationFailsGivesAnOutcomeAndAnEmptyOrWholeGrid) {
  if (!GdalBuilt() || GdalRasterFormats().empty()) GTEST_SKIP() << "no raster module";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"ESRI ASCII grid", AsciiGrid(30, 40, false)},
      {"ESRI ASCII grid with no data", AsciiGrid(17, 9, true)},
  };
  for (const auto& c : cases) {
    const MemoryFile file(c.bytes);
    ASSERT_TRUE(file.ok());
    HeightGrid clean;
    {
      Host host;
      FileReader reader;
      ASSERT_TRUE(reader.Read(FileKind::kRaster, file.path(), clean, host).ok()) << c.name;
      ASSERT_GT(clean.nx(), 0);
    }
    for (const bool every : {false, true}) {
      int k = 1;
      int refused = 0;
      for (; k < kMostCalls; ++k) {
        SCOPED_TRACE(std::string(c.name) + (every ? ", every allocation from the " : ", allocation ") +
                     std::to_string(k) + " failing");
        HeightGrid grid;
        grid.Allocate(2, 2);  // what was there before
        ReadOutcome outcome;
        bool met = false;
        {
          Host host;
          FileReader reader;
          const HookFailing failing(k, every);
          outcome = reader.Read(FileKind::kRaster, file.path(), grid, host);
          met = failing.met();
        }
        if (!met) {
          EXPECT_TRUE(outcome.ok());
          EXPECT_TRUE(EmptyOrWhole(grid, clean));
          EXPECT_GT(grid.nx(), 0);
          break;
        }
        if (outcome.ok()) {
          // The new grid's storage could not be had beside the old one: the old one went first
          // and the read went on.
          EXPECT_TRUE(EmptyOrWhole(grid, clean));
          EXPECT_GT(grid.nx(), 0);
          continue;
        }
        ++refused;
        // The grid's storage that cannot be had is kOverMemory, any other allocation
        // kOutOfMemory; the grid is left as it was, or empty where it went to make room.
        EXPECT_TRUE(outcome.status == ReadStatus::kOutOfMemory ||
                    outcome.status == ReadStatus::kOverMemory)
            << static_cast<int>(outcome.status);
        EXPECT_TRUE(grid.nx() == 0 || (grid.nx() == 2 && grid.ny() == 2)) << grid.nx();
        EXPECT_EQ(grid.hasStorage(), grid.nx() != 0);
      }
      // A single failure of the grid's storage is met by letting the old grid go first; every
      // allocation failing from the k-th on refuses the read.
      if (every) {
        EXPECT_GT(refused, 0) << c.name;
      }
      EXPECT_LT(k, kMostCalls) << c.name;
    }
  }
}

// The draw's per-thread buffers that cannot be had: the draw goes on alone and gives the same
// picture.
TEST(FaultInjection, ADrawWhoseBuffersCannotBeHadDrawsTheSamePicture) {
  auto draw = [](int k, bool every, bool& met) {
    platform::headless::HeadlessWindow window(res::MainDialogTemplate());
    window.control(res::kEditRedrawTiming).text = "1200";
    window.control(res::kCheckWater).check = platform::headless::kChecked;
    render::Scene scene;
    scene.grid.Allocate(120, 90);
    for (int x = 0; x < 120; ++x)
      for (int y = 0; y < 90; ++y)
        scene.grid.SetCell(x, y, static_cast<float>(40 + 30 * std::sin(0.1 * x) * std::cos(0.07 * y)));
    scene.grid.UpdateRange();
    scene.palette.Build(scene.grid);
    render::DrawThreading threading;
    threading.pool = &Pool();
    threading.threads = 3;
    threading.minCells = 0;
    threading.batchCells = 512;
    {
      const HookFailing failing(k, every);
      ui::DrawInDialog(window, scene, 30.0, 30.0, threading);
      met = failing.met();
    }
    EXPECT_EQ(scene.grid.nx(), 120);  // nothing ran out that the draw could not do without
    return window.image().pixels;
  };
  bool met = false;
  const std::vector<std::uint32_t> clean = draw(0, false, met);
  for (const bool every : {false, true}) {
    int k = 1;
    for (; k < kMostCalls; ++k) {
      SCOPED_TRACE(std::string(every ? "every allocation from the " : "allocation ") +
                   std::to_string(k) + " failing");
      const std::vector<std::uint32_t> pixels = draw(k, every, met);
      EXPECT_TRUE(pixels == clean) << "another picture";
      if (!met) break;
    }
    EXPECT_GT(k, 1);
    EXPECT_LT(k, kMostCalls);
  }
}

}  // namespace
}  // namespace korvane::data
