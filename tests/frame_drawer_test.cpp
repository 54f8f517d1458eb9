// korvane-render's frames: each is the viewer's picture of its azimuth, whatever the number of
// threads, also when the pool's threads could not all be started.
#include "tools/frame_drawer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/headless/headless_window.h"
#include "platform/work_pool.h"
#include "render/viewport_image.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "ui/dialog_draw.h"

namespace korvane::tools {
namespace {

data::HeightGrid Hills(int nx, int ny) {
  data::HeightGrid grid;
  grid.Allocate(nx, ny);
  for (int x = 0; x < nx; ++x)
    for (int y = 0; y < ny; ++y)
      grid.SetCell(x, y, static_cast<float>(60 + 50 * std::sin(0.1 * x) * std::cos(0.13 * y)));
  grid.UpdateRange();
  return grid;
}

double AzimuthOf(std::int64_t frame) {
  return 30.0 - 37.0 * static_cast<double>(frame);
}

// The frames first .. first + count - 1, as the sink takes them.
std::vector<Bytes> Frames(const data::HeightGrid& grid, const DrawSettings& settings,
                          platform::WorkPool& pool, int jobs) {
  std::vector<Bytes> frames;
  FrameWork work;
  work.first = 3;
  work.count = 11;
  work.azimuthOf = AzimuthOf;
  work.encode = [](Bytes&, std::string&) { return true; };
  work.sink = [&](std::int64_t frame, Bytes& bytes, std::string&) {
    EXPECT_EQ(frame, work.first + static_cast<std::int64_t>(frames.size()));
    frames.push_back(bytes);
    return true;
  };
  std::string error;
  EXPECT_TRUE(DrawFrames(grid, settings, work, pool, jobs, error)) << error;
  return frames;
}

TEST(FrameDrawer, FramesAreTheViewersPicturesWithAnyThreadsThatCouldBeStarted) {
  const data::HeightGrid grid = Hills(300, 260);  // large enough for a draw to share columns
  DrawSettings settings;
  settings.gradient = true;
  settings.hiddenLines = true;
  settings.view.zoom = 0.7;
  settings.palette.Build(grid);

  // The viewer's draw of each azimuth, through its window and boxes.
  platform::headless::HeadlessWindow window(res::MainDialogTemplate());
  window.control(res::kEditRedrawTiming).text = "1200";
  window.control(res::kCheckWater).check = platform::headless::kChecked;
  window.control(res::kCheckGradient).check = platform::headless::kChecked;
  window.control(res::kCheckHiddenLines).check = platform::headless::kChecked;
  render::Scene scene;
  scene.view = settings.view;
  scene.palette = settings.palette;
  scene.grid.Allocate(grid.nx(), grid.ny());
  for (int x = 0; x < grid.nx(); ++x)
    for (int y = 0; y < grid.ny(); ++y) scene.grid.SetCell(x, y, grid.GetCell(x, y));
  scene.grid.UpdateRange();
  std::vector<Bytes> viewer;
  for (std::int64_t frame = 3; frame < 14; ++frame) {
    ui::DrawInDialog(window, scene, AzimuthOf(frame), settings.view.elevation, {});
    viewer.push_back(ui::DialogPictureRgb(window.image()));
  }

  auto failFrom = [](int first) {
    return [first](int index) {
      if (index >= first)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
  };
  struct Case {
    const char* name;
    int helpers;
    int failFrom;
    int jobs;
  };
  // Thread creation that fails leaves two frames at once, or one frame at a time whose draw
  // shares its columns between two threads, or the calling thread alone.
  for (const Case c :
       {Case{"3 jobs", 3, 99, 3}, Case{"1 job", 0, 99, 1},
        Case{"failing after the second thread", 3, 2, 3},
        Case{"failing after the first thread", 3, 1, 3}, Case{"no thread", 3, 0, 3}}) {
    SCOPED_TRACE(c.name);
    platform::WorkPool pool(c.helpers, failFrom(c.failFrom));
    const std::vector<Bytes> frames = Frames(grid, settings, pool, c.jobs);
    ASSERT_EQ(frames.size(), viewer.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
      EXPECT_TRUE(frames[i] == viewer[i]) << "frame " << i;
  }
}

// A failure stops the work wherever it happens: DrawFrames gives its reason, the sink has taken
// the frames before it in order and nothing after it, and no frame is started once it is known
// beyond those the 2 x jobs frames out at any time allow.
TEST(FrameDrawer, AFailureStopsTheFramesAfterItWithItsReason) {
  const data::HeightGrid grid = Hills(40, 30);
  DrawSettings settings;
  settings.palette.Build(grid);
  constexpr std::int64_t kFrames = 400;
  struct Case {
    const char* name;
    int failingEncode;         // the encode call (counted from 0) that fails, or -1
    std::int64_t sinkFails;    // the frame the sink refuses, or -1
    std::int64_t cancelAfter;  // cancelled() is true once the sink has taken this frame, or -1
    const char* error;
    // The frames the sink may have taken at most, and the encode calls at most, for jobs.
    std::int64_t (*maxTaken)(std::int64_t jobs);
    std::int64_t (*maxEncoded)(std::int64_t jobs);
  };
  const Case cases[] = {
      // The failing call's frame f never passes, and other threads may take frames until the
      // failure is known, within the 2 x jobs frames out beyond the next one due: nine
      // encodes went before, so f < 9 + 2 x jobs, and no frame from f + 2 x jobs on is taken.
      // One thread: frames 0 .. 8 taken, 10 encodes.
      {"encode", 9, -1, -1, "cannot encode",
       [](std::int64_t j) { return j == 1 ? 9 : 8 + 2 * j; },
       [](std::int64_t j) { return j == 1 ? 10 : 9 + 4 * j; }},
      // Frames 0 .. 9 taken; frames up to 9 + 2 x jobs - 1 may have been started.
      {"sink", -1, 9, -1, "disk full", [](std::int64_t) -> std::int64_t { return 10; },
       [](std::int64_t j) { return 9 + 2 * j; }},
      {"the first frame's sink", -1, 0, -1, "disk full",
       [](std::int64_t) -> std::int64_t { return 1; }, [](std::int64_t j) { return 2 * j; }},
      // Asked after every frame passed on: nothing is passed on after frame 9, whatever the
      // threads' timing; the frames under way at most are drawn.
      {"cancelled", -1, -1, 9, "interrupted", [](std::int64_t) -> std::int64_t { return 10; },
       [](std::int64_t j) { return 9 + 4 * j; }},
  };
  for (const int jobs : {1, 2, 3}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      platform::WorkPool pool(jobs - 1);
      std::mutex mutex;
      int encodes = 0;
      std::vector<std::int64_t> taken;
      std::atomic<bool> cancel{false};
      FrameWork work;
      work.first = 0;
      work.count = kFrames;
      work.azimuthOf = [](std::int64_t frame) { return static_cast<double>(frame); };
      work.encode = [&](Bytes&, std::string& error) {
        std::lock_guard<std::mutex> lock(mutex);
        if (encodes++ == c.failingEncode) {
          error = "cannot encode";
          return false;
        }
        return true;
      };
      work.sink = [&](std::int64_t frame, Bytes&, std::string& error) {
        std::lock_guard<std::mutex> lock(mutex);
        taken.push_back(frame);
        if (frame == c.sinkFails) {
          error = "disk full";
          return false;
        }
        if (frame == c.cancelAfter) cancel = true;
        return true;
      };
      work.cancelled = [&] { return cancel.load(); };
      std::string error;
      EXPECT_FALSE(DrawFrames(grid, settings, work, pool, jobs, error));
      EXPECT_EQ(error, c.error);
      for (std::size_t i = 0; i < taken.size(); ++i)
        ASSERT_EQ(taken[i], static_cast<std::int64_t>(i)) << "taken out of order";
      EXPECT_LE(static_cast<std::int64_t>(taken.size()), c.maxTaken(jobs));
      EXPECT_LE(encodes, c.maxEncoded(jobs));
      if (c.sinkFails >= 0) {
        EXPECT_EQ(taken.back(), c.sinkFails);
      }
      if (c.cancelAfter >= 0) {
        EXPECT_GE(taken.back(), c.cancelAfter);
      }
    }
  }
}

}  // namespace
}  // namespace korvane::tools
