// Any bytes as an MS2 file: the reader must end, answer its boxes, and keep the grid sound.
#include "data/ms2_scanner.h"
#include "data/readers.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// The cells that the size line claims, read with the conversions the reader uses.
std::int64_t ClaimedCells(const std::string& path) {
  using korvane::data::Ms2Scanner;
  Ms2Scanner scanner;
  if (!scanner.Open(path)) return 0;
  std::string head;
  std::int64_t length = 0;
  std::int32_t nx = 0, ny = 0;
  scanner.ScanToken(head, length);
  scanner.ScanReals();
  scanner.ScanSizes(nx, ny);
  return nx > 0 && ny > 0 ? std::int64_t{nx} * ny : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  const std::string& path = fuzz::Input().Hold(data, size);
  if (ClaimedCells(path) > fuzz::kMaxClaimedCells) return -1;
  platform::headless::HeadlessWindow& window = fuzz::MainWindow();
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
