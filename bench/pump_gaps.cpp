// Times the viewer's own work through the headless window, in one process, so that ratios come
// from the same moments:
//   - the MS2 read: its whole time and the longest gap between two message pumps;
//   - the BMP read of the same grid, with its longest gap, and the layered draw of all its cells
//     (zoom 0.1, gradient, hidden lines), alternately, with the draw's longest gap between pumps;
//     and the same draw projecting one cell at a time rather than on SIMD lanes, on as many
//     threads.
// The longest gap bounds how long a click waits.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/read_by_kind.h"
#include "data/readers.h"
#include "platform/headless/headless_window.h"
#include "platform/usable_cores.h"
#include "platform/work_pool.h"
#include "render/draw_mesh.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "ui/dialog_draw.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvane;
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: pump_gaps FILE.ms2 FILE.bmp [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc == 4 ? std::max(1, std::atoi(argv[3])) : 3;
  platform::headless::HeadlessWindow window(res::MainDialogTemplate());
  window.SetWindowText(res::kEditFileName, argv[1]);
  window.SetWindowText(res::kEditRedrawTiming, "1200");
  window.control(res::kCheckWater).check = platform::headless::kChecked;
  window.control(res::kCheckGradient).check = platform::headless::kChecked;
  window.control(res::kCheckHiddenLines).check = platform::headless::kChecked;
  render::Scene scene;
  scene.view.zoom = 0.1;
  ui::DialogDrawer drawer;
  render::DrawThreading oneAtATime;  // the dialog's threads, cells projected one at a time
  oneAtATime.threads = std::min(platform::UsableCores(), 8);
  platform::WorkPool pool(oneAtATime.threads - 1);
  oneAtATime.pool = &pool;
  oneAtATime.lanes = false;

  Clock::time_point last;
  double longest = 0;
  // Watches the pumps without standing for a handler: the draw keeps both cores.
  window.onPumpWatch = [&](int) {
    const auto now = Clock::now();
    longest = std::max(longest, Ms(now - last));
    last = now;
  };
  auto timed = [&](auto&& work, double& gap) {
    longest = 0;
    last = Clock::now();
    const auto start = last;
    work();
    gap = std::max(longest, Ms(Clock::now() - last));
    return Ms(Clock::now() - start);
  };

  // The dialog's pump, as the Display command's read reaches it.
  struct PumpingHost : data::ReadHost {
    explicit PumpingHost(platform::Window& w) : window(w) {}
    bool Pump() override {
      window.PumpMessages();
      return true;
    }
    platform::Window& window;
  } host(window);
  std::vector<double> ms2Total, ms2Gap, bmpTotal, bmpGap, drawTotal, drawGap, ratio, oneTotal;
  for (int round = 0; round < rounds; ++round) {
    double gap = 0;
    // The reads' page helper from the draw's pool, as the Display command takes it.
    const data::ReadOptions options{.pool = &drawer.Pool()};
    ms2Total.push_back(timed([&] { data::ReadByKind(argv[1], scene.grid, host, options); }, gap));
    ms2Gap.push_back(gap);
    const double bmp = timed([&] { data::ReadByKind(argv[2], scene.grid, host, options); }, gap);
    bmpGap.push_back(gap);
    scene.palette.Build(scene.grid);
    const double draw =
        timed([&] { drawer.Draw(window, scene, scene.view.azimuth, scene.view.elevation); }, gap);
    double oneGap = 0;
    oneTotal.push_back(timed(
        [&] {
          ui::DrawInDialog(window, scene, scene.view.azimuth, scene.view.elevation, oneAtATime);
        },
        oneGap));
    bmpTotal.push_back(bmp);
    drawTotal.push_back(draw);
    drawGap.push_back(gap);
    ratio.push_back(draw / bmp);
  }
  auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  std::printf("ms2_read_ms=%.1f ms2_read_max_gap_ms=%.2f\n", Median(ms2Total), worst(ms2Gap));
  std::printf(
      "bmp_read_ms=%.1f bmp_read_max_gap_ms=%.2f draw_ms=%.1f draw_max_gap_ms=%.2f "
      "draw_over_bmp=%.2f draw_one_cell_at_a_time_ms=%.1f\n",
      Median(bmpTotal), worst(bmpGap), Median(drawTotal), worst(drawGap), Median(ratio),
      Median(oneTotal));
  return 0;
}
