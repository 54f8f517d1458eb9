// The near-to-far draw of korvane-render's frames in one process, for one file: each frame of a
// turntable (layered, gradient, hidden lines, zoom 0.1 and the first frame at azimuth 30 unless
// given, 4 degrees less each frame after) on the calling thread alone, the median and the mean
// time a frame in milliseconds, and a frame's runs of cells projected and passed over and the
// cells of the runs projected:
//   frame_cost FILE [FRAMES] [ZOOM] [AZIMUTH]
//     ->  frame_ms=F mean_ms=M projected_runs=P passed_over_runs=O cells=C
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/read_by_kind.h"
#include "platform/canvas.h"
#include "render/draw_mesh.h"

namespace {

class FrameHost final : public korvane::render::DrawHost {
 public:
  bool Gradient() override { return true; }
  bool Water() override { return true; }
  bool HiddenLines() override { return true; }
  void PassStarts(const std::string&) override {}
  void Pump() override {}
  bool AnswersFixed() const override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace korvane;
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: frame_cost FILE [FRAMES] [ZOOM] [AZIMUTH]\n");
    return 2;
  }
  const int frames = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 11;
  render::Scene scene;
  scene.view.zoom = argc >= 4 ? std::atof(argv[3]) : 0.1;
  if (argc >= 5) scene.view.azimuth = std::atof(argv[4]);
  data::ReadHost readHost;
  const data::ReadOutcome outcome = data::ReadByKind(argv[1], scene.grid, readHost);
  if (!outcome.ok()) {
    std::fprintf(stderr, "frame_cost: %s: %s\n", argv[1], data::DescribeOutcome(outcome).c_str());
    return 1;
  }
  scene.palette.Build(scene.grid);
  const render::Viewport viewport = render::kBaseViewport;
  platform::PixelImage image;
  image.Resize(viewport.width, viewport.height + 1);
  FrameHost host;
  render::NearFirstCounts counts;
  render::DrawThreading threading;
  threading.counts = &counts;
  std::vector<double> ms;
  for (int f = 0; f < frames; ++f) {
    platform::Canvas canvas(&image);
    const auto start = std::chrono::steady_clock::now();
    render::DrawMesh(canvas, viewport, host, scene.grid, scene, scene.view.azimuth - 4.0 * f,
                     scene.view.elevation, threading);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  double total = 0.0;
  for (const double m : ms) total += m;
  std::sort(ms.begin(), ms.end());
  std::printf("frame_ms=%.2f mean_ms=%.2f projected_runs=%lld passed_over_runs=%lld cells=%lld\n",
              ms[ms.size() / 2], total / static_cast<double>(ms.size()),
              static_cast<long long>(counts.projected / frames),
              static_cast<long long>(counts.passedOver / frames),
              static_cast<long long>(counts.cells / frames));
  return 0;
}
