// Any bytes as a BMP file: the reader must end quickly and keep the grid sound.
#include "data/readers.h"
#include "tests/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  const std::string path = fuzz::WriteScratch(data, size, ".bmp");
  platform::headless::HeadlessWindow window(res::MainDialogTemplate());
  data::HeightGrid grid;
  data::BmpHeightReader::Read(window, grid, path);
  if (grid.nx() < 0 || grid.ny() < 0 || std::int64_t{grid.nx()} * grid.ny() > grid.kMaxCells)
    __builtin_trap();
  if (grid.nx() > 0 && grid.ny() > 0 &&
      (grid.minHeight() < 0 || grid.maxHeight() > 255 || grid.minHeight() > grid.maxHeight()))
    __builtin_trap();
  return 0;
}
