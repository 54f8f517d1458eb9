// An arbitrary small grid, of floats or of bytes, drawn with arbitrary view numbers, options and
// viewport size twice: far to near, as the viewer draws, and near to far, as korvane-render's
// frames are drawn (on one thread, or in bands of the viewport's columns on two to four). The
// two must leave the same picture, pixel for pixel, and the same loop counters; any difference
// stops the fuzzer.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/work_pool.h"
#include "render/draw_mesh.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/fixed_host.h"

namespace {

struct Drawn {
  std::vector<std::uint32_t> pixels;
  korvane::render::RenderLoopState loop;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  fuzz::Reader in{data, size};
  const int nx = in.Take<std::uint8_t>() % 48;
  const int ny = in.Take<std::uint8_t>() % 48;
  const std::uint8_t options = in.Take<std::uint8_t>();
  const bool water = options & 1;
  const bool gradient = (options >> 1) & 1;
  const bool hidden = (options >> 2) & 1;
  const bool bytes = (options >> 3) & 1;
  const bool shared = (options >> 4) & 1;
  constexpr render::Viewport kSizes[] = {{630, 442}, {1, 1},   {2, 3},     {64, 48},
                                         {200, 10},  {10, 200}, {640, 1000}, {97, 61}};
  const render::Viewport viewport = kSizes[(options >> 5) & 7];
  render::Scene scene;
  scene.view.zoom = in.Take<double>();
  scene.view.emphasis = in.Take<double>();
  const double azimuth = in.Take<double>();
  const double elevation = in.Take<double>();
  const data::SampleType type = bytes ? data::SampleType::kUint8 : data::SampleType::kFloat32;
  if (!scene.grid.Allocate(nx, ny, type).ok()) return 0;
  for (int x = 0; x < nx; ++x) {
    for (int y = 0; y < ny; ++y) {
      if (bytes) {
        scene.grid.MutableColumn<std::uint8_t>(x)[y] = in.Take<std::uint8_t>();
      } else {
        scene.grid.SetCell(x, y, in.Take<float>());
      }
    }
  }
  scene.grid.UpdateRange();
  scene.palette.Build(scene.grid);

  static platform::WorkPool pool(3);
  auto draw = [&](bool nearFirst) {
    platform::PixelImage image;
    image.Resize(viewport.width, viewport.height + 1);
    platform::Canvas canvas(&image);
    render::FixedHost host(water, gradient, hidden, /*answersFixed=*/true);
    render::DrawThreading threading;
    threading.nearFirst = nearFirst;
    if (shared) {
      threading.pool = &pool;
      threading.threads = 2 + (nx + ny) % 3;  // bands of the viewport's columns on 2 to 4
      threading.minCells = 0;
    }
    scene.loop = {};
    render::DrawMesh(canvas, viewport, host, scene.grid, scene, azimuth, elevation, threading);
    return Drawn{std::move(image.pixels), scene.loop};
  };
  const Drawn farFirst = draw(false);
  const Drawn nearFirst = draw(true);
  const render::RenderLoopState& a = farFirst.loop;
  const render::RenderLoopState& b = nearFirst.loop;
  if (farFirst.pixels != nearFirst.pixels || a.pass != b.pass || a.x != b.x || a.y != b.y ||
      a.xStep != b.xStep || a.yStep != b.yStep || a.xEnd != b.xEnd || a.yStart != b.yStart ||
      a.yEnd != b.yEnd)
    std::abort();
  return 0;
}
