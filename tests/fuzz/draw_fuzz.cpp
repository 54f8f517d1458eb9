// An arbitrary small grid drawn with arbitrary view numbers and option boxes, sometimes with a
// nested draw or a change of the grid from inside the draw's message pump.
#include <cstring>

#include "render/draw_mesh.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  template <typename T>
  T Take() {
    T v{};
    const std::size_t k = n < sizeof(T) ? n : sizeof(T);
    std::memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  Reader in{data, size};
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

  platform::headless::HeadlessWindow& window = fuzz::MainWindow();
  window.control(res::kCheckWater).check = boxes & 1;
  window.control(res::kCheckGradient).check = (boxes >> 1) & 1;
  window.control(res::kCheckHiddenLines).check = (boxes >> 2) & 1;
  window.SetWindowText(res::kEditRedrawTiming, (boxes & 8) ? "-5" : "100");
  const int nestAt = (boxes >> 4) & 7;  // 0: no nesting
  window.onPump = [&](int index) {
    if (index + 1 != nestAt) return;
    if (boxes & 0x80) {
      scene.grid.Release();  // the grid shrinks under the outer draw
      scene.grid.Allocate(nx / 2, ny / 3);
      scene.grid.UpdateRange();
    }
    window.control(res::kCheckWater).check ^= 1;
    render::DrawMesh(window, scene, azimuth + 100, elevation);
    window.control(res::kCheckWater).check ^= 1;
  };
  render::DrawMesh(window, scene, azimuth, elevation);
  window.onPump = nullptr;  // it refers to this input's scene
  if (window.openContexts != 0 || scene.drawDepth != 0) __builtin_trap();
  return 0;
}
