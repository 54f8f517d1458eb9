// Drawing speed: the plain dot plot and the layered drawing with gradient and hidden lines on
// generated terrain, and the height palette.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "platform/headless/headless_window.h"
#include "render/draw_mesh.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "ui/dialog_draw.h"

namespace korvane::render {
namespace {

// Smooth value noise on an integer lattice, from a hash of the lattice point.
double LatticeValue(std::int64_t x, std::int64_t y, std::uint32_t seed) {
  std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
                    static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^ seed;
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return static_cast<double>(h >> 11) / 9007199254740992.0;  // [0, 1)
}

double ValueNoise(double x, double y, std::uint32_t seed) {
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx);
  const auto iy = static_cast<std::int64_t>(fy);
  auto smooth = [](double t) { return t * t * (3.0 - 2.0 * t); };
  const double tx = smooth(x - fx);
  const double ty = smooth(y - fy);
  const double a = LatticeValue(ix, iy, seed);
  const double b = LatticeValue(ix + 1, iy, seed);
  const double c = LatticeValue(ix, iy + 1, seed);
  const double d = LatticeValue(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) * (1.0 - ty) + (c + (d - c) * tx) * ty;
}

// Rolling hills with ridges and a sea: heights 0 to 255 as a grayscale image would give, about
// a fifth of the cells at sea level.
float TerrainHeight(int x, int y, int n) {
  const double u = static_cast<double>(x) / n;
  const double v = static_cast<double>(y) / n;
  double h = 0.0;
  double amplitude = 1.0;
  double frequency = 4.0;
  for (int octave = 0; octave < 6; ++octave) {
    h += amplitude * ValueNoise(u * frequency, v * frequency, 17u + octave);
    amplitude *= 0.5;
    frequency *= 2.0;
  }
  h /= 1.96875;                                       // 0 .. 1
  h += 0.25 * std::sin(6.0 * u) * std::cos(5.0 * v);  // a broad swell
  const double height = (h - 0.35) * 330.0;
  return static_cast<float>(std::clamp(height, 0.0, 255.0));
}

Scene& TerrainScene(int n) {
  static std::map<int, std::unique_ptr<Scene>> scenes;
  std::unique_ptr<Scene>& scene = scenes[n];
  if (!scene) {
    scene = std::make_unique<Scene>();
    scene->grid.Allocate(n, n);
    for (int x = 0; x < n; ++x)
      for (int y = 0; y < n; ++y) scene->grid.SetCell(x, y, TerrainHeight(x, y, n));
    scene->grid.UpdateRange();
    scene->palette.Build(scene->grid);
  }
  return *scene;
}

void RunDraw(benchmark::State& state, bool layered) {
  const int n = static_cast<int>(state.range(0));
  const double zoom = static_cast<double>(state.range(1)) / 100.0;
  const int threads = static_cast<int>(state.range(2));
  Scene& scene = TerrainScene(n);
  scene.view = ViewState{};
  scene.view.zoom = zoom;
  platform::headless::HeadlessWindow window(res::MainDialogTemplate());
  window.control(res::kEditRedrawTiming).text = "1200";
  const int on = platform::BST_CHECKED;
  window.control(res::kCheckWater).check = layered ? on : platform::BST_UNCHECKED;
  window.control(res::kCheckGradient).check = on;
  window.control(res::kCheckHiddenLines).check = on;
  ui::DialogDrawer drawer;  // the viewer's threads, one per core
  for (auto _ : state) {
    if (threads == 1) {
      ui::DrawInDialog(window, scene, scene.view.azimuth, scene.view.elevation, DrawThreading{});
    } else {
      drawer.Draw(window, scene, scene.view.azimuth, scene.view.elevation);
    }
    benchmark::DoNotOptimize(window.image().pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n) * n);
  state.SetLabel(threads == 1 ? "items = cells, one thread" : "items = cells, all cores");
}

void BM_DrawPlain(benchmark::State& state) {
  RunDraw(state, false);
}
void BM_DrawLayeredGradientHiddenLines(benchmark::State& state) {
  RunDraw(state, true);
}

// Arguments: grid size, zoom in hundredths, threads (0: one per core). Zoom 1 is the view at start;
// zoom 0.1 brings the whole 4000 by 4000 grid into the viewport, so that every cell is drawn.
void DrawArgs(benchmark::internal::Benchmark* b) {
  const std::pair<int, int> sizeAndZoom[] = {{1000, 100}, {4000, 100}, {4000, 10}};
  for (const auto& [size, zoom] : sizeAndZoom)
    for (const int threads : {1, 0}) b->Args({size, zoom, threads});
  b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_DrawPlain)->Apply(DrawArgs);
BENCHMARK(BM_DrawLayeredGradientHiddenLines)->Apply(DrawArgs);

void BM_HeightPaletteBuild(benchmark::State& state) {
  const Scene& scene = TerrainScene(1000);
  HeightPalette palette;
  for (auto _ : state) {
    palette.Build(scene.grid);
    benchmark::DoNotOptimize(palette.entries.data());
  }
  state.SetItemsProcessed(state.iterations() * 256);
  state.SetLabel("items = entries");
}
BENCHMARK(BM_HeightPaletteBuild);

}  // namespace
}  // namespace korvane::render
