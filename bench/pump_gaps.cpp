// The longest time between two message pumps while the viewer reads an MS2 file and draws it
// (layered, gradient, hidden lines), through the headless window. This bounds how long a click
// waits. Also the whole time of a BMP read, which dispatches nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "data/readers.h"
#include "platform/headless/headless_window.h"
#include "render/draw_mesh.h"
#include "res/control_ids.h"
#include "res/resources.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  using namespace korvane;
  if (argc != 3) {
    std::fprintf(stderr, "usage: pump_gaps FILE.ms2 FILE.bmp\n");
    return 2;
  }
  platform::headless::HeadlessWindow window(res::MainDialogTemplate());
  window.SetWindowText(res::kEditFileName, argv[1]);
  window.SetWindowText(res::kEditRedrawTiming, "1200");
  window.control(res::kCheckWater).check = platform::BST_CHECKED;
  window.control(res::kCheckGradient).check = platform::BST_CHECKED;
  window.control(res::kCheckHiddenLines).check = platform::BST_CHECKED;
  render::Scene scene;

  Clock::time_point last;
  double longest = 0;
  window.onPump = [&](int) {
    const auto now = Clock::now();
    longest = std::max(longest, Ms(now - last));
    last = now;
  };

  std::string name = argv[1];
  last = Clock::now();
  const auto readStart = last;
  data::Ms2Reader::Read(window, scene.grid, name);
  longest = std::max(longest, Ms(Clock::now() - last));
  const double readGap = longest;
  const double readTotal = Ms(Clock::now() - readStart);
  scene.palette.Build(scene.grid);

  longest = 0;
  last = Clock::now();
  const auto drawStart = last;
  render::DrawMesh(window, scene, scene.view.azimuth, scene.view.elevation);
  longest = std::max(longest, Ms(Clock::now() - last));
  const double drawGap = longest;
  const double drawTotal = Ms(Clock::now() - drawStart);

  const auto bmpStart = Clock::now();
  data::BmpHeightReader::Read(window, scene.grid, argv[2]);
  const double bmpTotal = Ms(Clock::now() - bmpStart);

  std::printf("ms2_read_max_gap_ms=%.2f ms2_read_total_ms=%.1f\n", readGap, readTotal);
  std::printf("draw_max_gap_ms=%.2f draw_total_ms=%.1f\n", drawGap, drawTotal);
  std::printf("bmp_read_total_ms=%.1f (dispatches nothing)\n", bmpTotal);
  return 0;
}
