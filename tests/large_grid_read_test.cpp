// The road of large grids: their pages brought in on a helper while the reader pumps, and a BMP
// that pumps between blocks of rows. Tests pass pageFillBytes 0 to take it with small files.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "data/height_grid.h"
#include "data/page_fill.h"
#include "data/readers.h"
#include "platform/headless/headless_window.h"
#include "platform/work_pool.h"
#include "render/draw_mesh.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "ui/dialog_draw.h"
#include "ui/display_read.h"

namespace korvane::data {
namespace {

using platform::headless::HeadlessWindow;

// Pages of the grid's cells that are in memory, and pages in all.
std::pair<std::size_t, std::size_t> ResidentPages(const HeightGrid& grid) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(grid.Column(0).address()) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(grid.Column(0).address()) + grid.StorageBytes();
  std::vector<unsigned char> in((end - begin + page - 1) / page);
  if (::mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0) return {0, in.size()};
  std::size_t resident = 0;
  for (unsigned char c : in) resident += c & 1;
  return {resident, in.size()};
}

TEST(PageFill, BringsEveryPageInAndLeavesTheZeros) {
  for (const PageFill::Way way : {PageFill::Way::kPopulate, PageFill::Way::kTouch}) {
    SCOPED_TRACE(way == PageFill::Way::kPopulate ? "populate" : "touch");
    HeightGrid grid;
    ASSERT_TRUE(grid.Allocate(1001, 2999).ok());  // 11.5 MiB, huge pages asked for
    const auto fill = grid.NewPageFill(way);
    ASSERT_NE(fill, nullptr);
    fill->Run();
    EXPECT_TRUE(fill->done());
    const auto [resident, pages] = ResidentPages(grid);
    EXPECT_EQ(resident, pages);
    bool allZero = true;
    for (int x = 0; x < grid.nx(); ++x)
      for (int y = 0; y < grid.ny(); ++y) allZero = allZero && grid.Column(x)[y] == 0.0f;
    EXPECT_TRUE(allZero);
  }
}

TEST(PageFill, AStoppedFillTouchesNothingOnceTheGridIsFreed) {
  // The helper runs while the owner frees the grid (the sanitizer build sees any byte touched
  // after that); and a fill stopped before it runs does nothing at all.
  for (const PageFill::Way way : {PageFill::Way::kPopulate, PageFill::Way::kTouch}) {
    for (int round = 0; round < 20; ++round) {
      HeightGrid grid;
      ASSERT_TRUE(grid.Allocate(1024, 4096).ok());
      const auto fill = grid.NewPageFill(way);
      std::thread helper([fill] { fill->Run(); });
      std::this_thread::sleep_for(std::chrono::microseconds(50 * round));
      if (round % 2 == 0) {
        grid.Release();
      } else {
        ASSERT_TRUE(grid.Allocate(3, 3).ok());  // a new grid in place of the old
      }
      EXPECT_TRUE(fill->stopped());
      helper.join();
    }
    HeightGrid grid;
    ASSERT_TRUE(grid.Allocate(1024, 4096).ok());
    const auto fill = grid.NewPageFill(way);
    grid.Release();
    fill->Run();
    EXPECT_FALSE(fill->done());
  }
  HeightGrid none;
  EXPECT_EQ(none.NewPageFill(), nullptr);
}

TEST(PageFill, SeveralThreadsShareOneFill) {
  // Each takes the next chunk: together they bring every page in once, and a stop while they
  // run leaves none of them touching the cells after the grid is freed (the sanitizer build
  // sees any byte touched after that).
  for (const PageFill::Way way : {PageFill::Way::kPopulate, PageFill::Way::kTouch}) {
    SCOPED_TRACE(way == PageFill::Way::kPopulate ? "populate" : "touch");
    for (int round = 0; round < 6; ++round) {
      HeightGrid grid;
      ASSERT_TRUE(grid.Allocate(1001, 2999).ok());
      const auto fill = grid.NewPageFill(way);
      std::vector<std::thread> helpers;
      for (int i = 0; i < 3; ++i) helpers.emplace_back([fill] { fill->Run(); });
      const bool stop = round % 2 == 1;
      if (stop) {
        std::this_thread::sleep_for(std::chrono::microseconds(100 * round));
        grid.Release();
        EXPECT_TRUE(fill->stopped());
      } else {
        while (fill->RunOne()) {
        }
      }
      for (std::thread& helper : helpers) helper.join();
      if (stop) continue;
      EXPECT_TRUE(fill->done());
      const auto [resident, pages] = ResidentPages(grid);
      EXPECT_EQ(resident, pages);
      int nonZero = 0;
      for (int x = 0; x < grid.nx(); ++x)
        for (int y = 0; y < grid.ny(); ++y) nonZero += grid.Column(x)[y] != 0.0f;
      EXPECT_EQ(nonZero, 0);
    }
  }
}

// A runner whose helper waits until the reader has pumped `after` times: the reader must pump
// while it waits for the pages, and store nothing before they are there.
struct HeldHelper {
  std::atomic<int> pumps{0};
  int after = 1;
  bool ran = false;
  bool waiting = false;  // the reader is in the wait for the pages
  PartsRunner Runner() {
    return [this](int parts, const std::function<void(int, int)>& job) {
      ASSERT_EQ(parts, 2);
      std::thread helper([&] {
        while (pumps.load() < after) std::this_thread::sleep_for(std::chrono::microseconds(200));
        job(1, 2);
      });
      waiting = true;
      job(0, 2);
      waiting = false;
      helper.join();
      ran = true;
    };
  }
};

std::string CountingMs2(int nx, int ny) {
  std::string text = "1\n0,0\n" + std::to_string(nx) + "," + std::to_string(ny) + "\n";
  for (int y = 0; y < ny; ++y)
    for (int x = 0; x < nx; ++x) text += "1," + std::to_string(y * 1000 + x) + ".5\n";
  return text;
}

// An 8-bit gray BMP, bottom row first, pixel (x, y) = (x + 3 y) mod 251 (the greatest at the
// last cell in the sizes used).
std::string RampBmp(int nx, int ny) {
  std::string file(54, '\0');
  auto put32 = [&file](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(10, 54 + 1024);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(nx));
  put32(22, static_cast<std::uint32_t>(ny));
  file[26] = 1;
  file[28] = 8;
  for (int i = 0; i < 256; ++i) file += std::string(3, static_cast<char>(i)) + '\0';
  for (int y = 0; y < ny; ++y) {
    for (int x = 0; x < nx; ++x) file += static_cast<char>((x + 3 * y) % 251);
    for (int x = nx; x % 4 != 0; ++x) file += '\0';
  }
  return file;
}

float Ms2Cell(int x, int y) { return static_cast<float>(y * 1000 + x) + 0.5f; }
float BmpCell(int x, int y) { return static_cast<float>((x + 3 * y) % 251); }

struct Reading {
  Reading() : window(res::MainDialogTemplate()), host(window, grid) {}
  ReadOutcome Read(FileKind kind, const std::string& text, const ReadOptions& options) {
    MemorySource source(text.data(), text.size());
    if (kind == FileKind::kBmp) return ReadBmp(source, grid, host, options);
    Ms2Reader reader(options);
    return reader.Read(source, grid, host);
  }
  HeadlessWindow window;
  ui::DialogReadHost host;
  HeightGrid grid;
};

TEST(LargeGridRead, PumpsWhileThePagesComeInThenReadsEveryCell) {
  constexpr int kNx = 37, kNy = 50;
  for (const FileKind kind : {FileKind::kMs2, FileKind::kBmp}) {
    SCOPED_TRACE(kind == FileKind::kMs2 ? "MS2" : "BMP");
    const std::string text = kind == FileKind::kMs2 ? CountingMs2(kNx, kNy) : RampBmp(kNx, kNy);
    Reading r;
    HeldHelper held;
    held.after = 2;
    std::vector<float> seenAtWait;
    std::vector<std::string> boxesAtWait;
    r.window.onPump = [&](int index) {
      if (index < 2) {
        seenAtWait.push_back(r.grid.GetCell(5, 0) + r.grid.GetCell(kNx - 1, kNy - 1));
        boxesAtWait.push_back(r.window.Text(res::kEditMeshX));
      }
      ++held.pumps;
    };
    const ReadOutcome outcome = r.Read(
        kind, text,
        {.scanAheadCells = 0, .bmpBlockBytes = 400, .pageFillBytes = 0, .runParts = held.Runner()});
    EXPECT_TRUE(held.ran);
    EXPECT_EQ(outcome.status, ReadStatus::kRead);
    EXPECT_EQ(seenAtWait, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_EQ(boxesAtWait, (std::vector<std::string>{"37", "37"}));
    ASSERT_EQ(r.grid.nx(), kNx);
    ASSERT_EQ(r.grid.ny(), kNy);
    for (int y = 0; y < kNy; ++y)
      for (int x = 0; x < kNx; ++x)
        ASSERT_EQ(r.grid.GetCell(x, y), kind == FileKind::kMs2 ? Ms2Cell(x, y) : BmpCell(x, y))
            << x << "," << y;
    EXPECT_EQ(r.grid.maxHeight(), kind == FileKind::kMs2 ? Ms2Cell(kNx - 1, kNy - 1)
                                                         : BmpCell(kNx - 1, kNy - 1));
  }
}

TEST(LargeGridRead, AGridLargerThanTheCachesKeepsEveryCell) {
  // Larger than the caches, an MS2 grid's blocks of lines are streamed into it where its lines
  // are a multiple of four cells long, and stored plainly where not: one-cell runs, then long runs.
  constexpr int kNx = 4096;
  auto cell = [](int x, int y) {
    return x < 8 ? static_cast<float>(y * 8 + x) + 0.25f
                 : static_cast<float>((x - 8) / 64 * 100000 + y);
  };
  for (const int ny : {2052, 2049}) {  // 33 MB of floats either way
    SCOPED_TRACE(ny);
    std::string text = "1\n0,0\n" + std::to_string(kNx) + "," + std::to_string(ny) + "\n";
    for (int y = 0; y < ny; ++y) {
      for (int x = 0; x < 8; ++x) text += "1," + std::to_string(y * 8 + x) + ".25\n";
      for (int x = 8; x < kNx; x += 64)
        text += std::to_string(std::min(64, kNx - x)) + "," + std::to_string(cell(x, y)) + "\n";
    }
    Reading r;
    ASSERT_EQ(r.Read(FileKind::kMs2, text, {}).status, ReadStatus::kRead);
    ASSERT_EQ(r.grid.ny(), ny);
    for (int x = 0; x < kNx; ++x)
      for (int y = 0; y < ny; ++y) ASSERT_EQ(r.grid.GetCell(x, y), cell(x, y)) << x << "," << y;
  }
}

TEST(LargeGridRead, SmallGridsAndReadsWithoutAHelperNeitherWaitNorPump) {
  // Below the size, and where the runner has no helper to give, the reader goes straight on.
  for (const FileKind kind : {FileKind::kMs2, FileKind::kBmp}) {
    const std::string text = kind == FileKind::kMs2 ? CountingMs2(9, 15) : RampBmp(9, 15);
    for (const bool small : {true, false}) {
      Reading r;
      bool asked = false;
      PartsRunner none = [&](int, const std::function<void(int, int)>& job) {
        asked = true;
        job(0, 1);
      };
      const ReadOutcome outcome =
          r.Read(kind, text,
                 {.pageFillBytes = small ? std::uint64_t{1} << 40 : 0, .runParts = none});
      EXPECT_EQ(outcome.status, ReadStatus::kRead);
      EXPECT_EQ(asked, !small);
      // The MS2 reader pumps once, before line 0; the BMP reader not at all.
      EXPECT_EQ(r.window.pumpCount, kind == FileKind::kMs2 ? 1 : 0);
      EXPECT_EQ(r.grid.GetCell(8, 14), kind == FileKind::kMs2 ? Ms2Cell(8, 14) : BmpCell(8, 14));
    }
  }
}

TEST(LargeGridRead, BmpBlocksAreInTheGridAtEachPumpAndAChangedGridEndsTheRead) {
  // 10 wide: 12-byte rows, 3 rows to a 40-byte block; after the wait for the pages, a pump
  // before rows 3, 6, 9 ...
  constexpr int kNx = 10, kNy = 20;
  const std::string text = RampBmp(kNx, kNy);
  struct Case {
    const char* name;
    int at;        // the pump between blocks where the grid is changed (-2: never, -1: the wait)
    bool release;  // released, else refilled as 2 x 2
    int pumps;     // pumps between blocks in all
  } cases[] = {
      {"read to the end", -2, false, 6},
      {"released while the pages come in", -1, true, 0},
      {"refilled between blocks", 2, false, 3},
      {"released between blocks", 0, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reading r;
    HeldHelper held;
    std::vector<int> rowsIn;  // at each pump between blocks: rows holding their pixels
    r.window.onPump = [&](int) {
      const int between = static_cast<int>(rowsIn.size());
      if (!held.waiting) {
        int rows = 0;
        while (rows < kNy && r.grid.GetCell(kNx - 1, rows) == BmpCell(kNx - 1, rows)) ++rows;
        rowsIn.push_back(rows);
      }
      if (held.waiting ? c.at == -1 : c.at == between) {
        r.grid.Release();
        if (!c.release) {
          ASSERT_TRUE(r.grid.Allocate(2, 2).ok());
          r.grid.SetCell(1, 1, 99.0f);
          r.grid.UpdateRange();
        }
      }
      ++held.pumps;
    };
    r.Read(FileKind::kBmp, text,
           {.bmpBlockBytes = 40, .pageFillBytes = 0, .runParts = held.Runner()});
    EXPECT_EQ(static_cast<int>(rowsIn.size()), c.pumps);
    if (c.at == -2) {
      EXPECT_EQ(rowsIn, (std::vector<int>{3, 6, 9, 12, 15, 18}));
      EXPECT_EQ(r.grid.GetCell(kNx - 1, kNy - 1), BmpCell(kNx - 1, kNy - 1));
      EXPECT_EQ(r.grid.maxHeight(), BmpCell(kNx - 1, kNy - 1));
    } else if (c.release) {
      EXPECT_FALSE(r.grid.hasStorage());
      EXPECT_EQ(r.grid.maxHeight(), 0.0f);
    } else {
      // The read wrote nothing more into the new grid and left its range alone.
      EXPECT_EQ(r.grid.nx(), 2);
      EXPECT_EQ(r.grid.GetCell(0, 0), 0.0f);
      EXPECT_EQ(r.grid.GetCell(1, 1), 99.0f);
      EXPECT_EQ(r.grid.maxHeight(), 99.0f);
    }
  }
}

TEST(LargeGridRead, AnMs2GridReleasedWhileThePagesComeInEndsTheReadEmpty) {
  Reading r;
  HeldHelper held;
  r.window.onPump = [&](int) {
    if (held.pumps == 0) r.grid.Release();
    ++held.pumps;
  };
  const ReadOutcome outcome =
      r.Read(FileKind::kMs2, CountingMs2(20, 40), {.pageFillBytes = 0, .runParts = held.Runner()});
  EXPECT_EQ(outcome.status, ReadStatus::kSuperseded);
  EXPECT_FALSE(r.grid.hasStorage());
  EXPECT_EQ(r.window.pumpCount, 1);
  EXPECT_TRUE(r.window.messageBoxes.empty());
}

// A draw at a pump while a helper brings the pages in (each touched by the helper, the way a
// kernel without MADV_POPULATE_WRITE takes) shows no grid: the helper and the draw never reach
// the same cells, which ThreadSanitizer (scripts/check-threads) holds them to. Once the pages
// are in, the draws at the pumps between blocks show the grid read so far, and the read ends
// whole.
TEST(LargeGridRead, ADrawAtAPumpWhileThePagesComeInShowsNoGrid) {
  constexpr int kNx = 200, kNy = 120;
  // An MS2 read with one helper: it scans the runs ahead and brings pages in with the reading
  // thread, which takes its chunks between pumps.
  for (const auto& [kind, helpers] : {std::pair{FileKind::kMs2, 3}, std::pair{FileKind::kMs2, 1},
                                      std::pair{FileKind::kBmp, 3}}) {
    SCOPED_TRACE(::testing::Message() << (kind == FileKind::kMs2 ? "MS2, " : "BMP, ") << helpers
                                      << " helpers");
    const std::string text = kind == FileKind::kMs2 ? CountingMs2(kNx, kNy) : RampBmp(kNx, kNy);
    platform::WorkPool pool(helpers);
    HeadlessWindow window(res::MainDialogTemplate());
    window.control(res::kEditRedrawTiming).text = "1200";
    render::Scene scene;
    ui::DialogReadHost host(window, scene.grid);
    HeadlessWindow empty(res::MainDialogTemplate());
    empty.control(res::kEditRedrawTiming).text = "1200";
    render::Scene none;
    ui::DrawInDialog(empty, none, 30.0, 30.0, {});
    int whileComing = 0, after = 0;
    window.onPump = [&](int) {
      const bool coming = scene.grid.pagesComing();
      if (!coming && after == 2) return;  // two draws of the grid read so far are enough
      scene.palette.Build(coming ? none.grid : scene.grid);
      ui::DrawInDialog(window, scene, 30.0, 30.0,
                       {.pool = &pool, .threads = 3, .minCells = 0, .batchCells = 4096});
      if (coming) {
        ++whileComing;
        EXPECT_TRUE(window.image().pixels == empty.image().pixels) << "a grid was drawn";
      } else {
        ++after;
      }
    };
    const ReadOptions options{.scanAheadCells = 0, .bmpBlockBytes = 2048, .pageFillBytes = 0,
                              .pageFillWay = PageFill::Way::kTouch, .pool = &pool};
    MemorySource source(text.data(), text.size());
    ReadOutcome outcome;
    if (kind == FileKind::kBmp) {
      outcome = ReadBmp(source, scene.grid, host, options);
    } else {
      Ms2Reader reader(options);
      outcome = reader.Read(source, scene.grid, host);
    }
    EXPECT_EQ(outcome.status, ReadStatus::kRead);
    EXPECT_GE(whileComing, 1);
    EXPECT_GE(after, 1);
    EXPECT_FALSE(scene.grid.pagesComing());
    int wrong = 0;
    for (int y = 0; y < kNy; ++y)
      for (int x = 0; x < kNx; ++x)
        wrong += scene.grid.GetCell(x, y) != (kind == FileKind::kMs2 ? Ms2Cell(x, y) : BmpCell(x, y));
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace korvane::data
