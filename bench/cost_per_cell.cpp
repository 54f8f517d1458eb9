// The in-process half of bench/compare.sh --plot, for one file: its read, the layered draw of all
// its cells (zoom 0.1, gradient, hidden lines, on every core, as the viewer draws) and a plain
// pass over the grid's memory (every cell's bytes once, nothing done with them), each the median
// of the rounds, in milliseconds, with the grid's cells:
//   cells=N read_ms=R draw_ms=D pass_ms=P
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/read_by_kind.h"
#include "platform/headless/headless_window.h"
#include "render/draw_mesh.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "ui/dialog_draw.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename Work>
double TimedMs(Work&& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Every cell's bytes read once, eight words at a time so that the loads, not the adding, set the
// pace.
std::uint64_t PlainPass(const korvane::data::HeightGrid& grid) {
  std::uint64_t acc[8] = {};
  const std::size_t bytes =
      static_cast<std::size_t>(grid.ny()) * korvane::data::SampleBytes(grid.sampleType());
  for (std::int32_t x = 0; x < grid.nx(); ++x) {
    const auto* p = static_cast<const unsigned char*>(grid.Column(x).address());
    std::size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
      for (int k = 0; k < 8; ++k) {
        std::uint64_t word;
        std::memcpy(&word, p + i + 8 * k, sizeof word);
        acc[k] += word;
      }
    }
    for (; i < bytes; ++i) acc[0] += p[i];
  }
  std::uint64_t sum = 0;
  for (const std::uint64_t a : acc) sum += a;
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvane;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: cost_per_cell FILE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;
  platform::headless::HeadlessWindow window(res::MainDialogTemplate());
  window.SetWindowText(res::kEditRedrawTiming, "1200");
  window.control(res::kCheckWater).check = platform::headless::kChecked;
  window.control(res::kCheckGradient).check = platform::headless::kChecked;
  window.control(res::kCheckHiddenLines).check = platform::headless::kChecked;
  render::Scene scene;
  scene.view.zoom = 0.1;
  ui::DialogDrawer drawer;
  data::ReadHost host;

  std::vector<double> read, draw, pass;
  volatile std::uint64_t seen = 0;
  for (int round = 0; round < rounds; ++round) {
    scene.grid.Release();
    data::ReadOutcome outcome;
    read.push_back(TimedMs([&] { outcome = data::ReadByKind(argv[1], scene.grid, host); }));
    if (!outcome.ok()) {
      std::fprintf(stderr, "cost_per_cell: %s: %s\n", argv[1],
                   data::DescribeOutcome(outcome).c_str());
      return 1;
    }
    scene.palette.Build(scene.grid);
    draw.push_back(
        TimedMs([&] { drawer.Draw(window, scene, scene.view.azimuth, scene.view.elevation); }));
    pass.push_back(TimedMs([&] { seen = seen + PlainPass(scene.grid); }));
  }
  std::printf("cells=%lld read_ms=%.2f draw_ms=%.2f pass_ms=%.2f\n",
              static_cast<long long>(scene.grid.nx()) * scene.grid.ny(), Median(read), Median(draw),
              Median(pass));
  return 0;
}
