// An arbitrary small grid drawn with arbitrary view numbers and options, sometimes with a nested
// draw or a change of the grid from inside the draw's pump.
#include <cstring>
#include <functional>

#include "render/draw_mesh.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// The options as the input sets them; the pump runs what the input asks for at its index.
struct Host final : korvane::render::DrawHost {
  bool water = false;
  bool gradient = false;
  bool hidden = false;
  int pumps = 0;
  std::function<void(int)> onPump;
  bool Gradient() override { return gradient; }
  bool Water() override { return water; }
  bool HiddenLines() override { return hidden; }
  void PassStarts(const std::string&) override {}
  void Pump() override {
    const int index = pumps++;
    if (onPump) onPump(index);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  fuzz::Reader in{data, size};
  const int nx = in.Take<std::uint8_t>() % 40;
  const int ny = in.Take<std::uint8_t>() % 40;
  const std::uint8_t boxes = in.Take<std::uint8_t>();
  render::Scene scene;
  scene.view.zoom = in.Take<double>();
  scene.view.emphasis = in.Take<double>();
  const double azimuth = in.Take<double>();
  const double elevation = in.Take<double>();
  scene.grid.Allocate(nx, ny);
  for (int x = 0; x < nx; ++x)
    for (int y = 0; y < ny; ++y) scene.grid.SetCell(x, y, in.Take<float>());
  scene.grid.UpdateRange();
  scene.palette.Build(scene.grid);

  static platform::PixelImage image;
  constexpr render::Viewport kViewport = render::kBaseViewport;
  image.Resize(kViewport.width + 1, kViewport.height + 1);
  platform::Canvas canvas(&image);
  Host host;
  host.water = boxes & 1;
  host.gradient = (boxes >> 1) & 1;
  host.hidden = (boxes >> 2) & 1;
  const int nestAt = (boxes >> 4) & 7;  // 0: no nesting
  host.onPump = [&](int index) {
    if (index + 1 != nestAt) return;
    if (boxes & 0x80) {
      scene.grid.Release();  // the grid shrinks under the outer draw
      scene.grid.Allocate(nx / 2, ny / 3);
      scene.grid.UpdateRange();
    }
    host.water = !host.water;
    render::DrawMesh(canvas, kViewport, host, scene.grid, scene, azimuth + 100, elevation);
    host.water = !host.water;
  };
  render::DrawMesh(canvas, kViewport, host, scene.grid, scene, azimuth, elevation);
  if (scene.drawDepth != 0) __builtin_trap();
  return 0;
}
