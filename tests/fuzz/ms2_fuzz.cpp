// Any bytes as an MS2 file: the reader must end, answer its boxes, and keep the grid sound.
#include "data/readers.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  const std::string path = fuzz::WriteScratch(data, size, ".ms2");
  platform::headless::HeadlessWindow window(res::MainDialogTemplate());
  window.SetWindowText(res::kEditFileName, path);
  data::HeightGrid grid;
  std::string name = path;
  data::Ms2Reader::Read(window, grid, name);  // boxes answered Cancel / OK
  if (grid.nx() < 0 || grid.ny() < 0 || std::int64_t{grid.nx()} * grid.ny() > grid.kMaxCells)
    __builtin_trap();
  float sum = 0;
  for (int x = 0; x < grid.nx(); x += 7)
    for (int y = 0; y < grid.ny(); y += 7) sum += grid.GetCell(x, y);
  (void)sum;
  return 0;
}
