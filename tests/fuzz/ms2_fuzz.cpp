// Any bytes as an MS2 file: the reader must end, keep the grid sound, and say where it stopped.
#include "data/ms2_scanner.h"
#include "data/readers.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// The cells that the size line claims, read with the conversions the reader uses.
std::int64_t ClaimedCells(const std::uint8_t* data, std::size_t size) {
  using korvane::data::Ms2Scanner;
  korvane::data::MemorySource source(data, size);
  Ms2Scanner scanner;
  scanner.Open(source);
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
  if (ClaimedCells(data, size) > fuzz::kMaxClaimedCells) return -1;
  data::MemorySource source(data, size);
  data::ReadHost host;  // never asks to try again
  data::HeightGrid grid;
  data::Ms2Reader reader;
  const data::ReadOutcome outcome = reader.Read(source, grid, host);
  if (grid.nx() < 0 || grid.ny() < 0 || std::int64_t{grid.nx()} * grid.ny() > grid.kMaxCells)
    __builtin_trap();
  if (outcome.status == data::ReadStatus::kStoppedEarly &&
      (outcome.line < 0 || outcome.line >= grid.ny() || outcome.run < 0 || outcome.fileLine < 1 ||
       outcome.detail.empty()))
    __builtin_trap();
  float sum = 0;
  for (int x = 0; x < grid.nx(); x += 7)
    for (int y = 0; y < grid.ny(); y += 7) sum += grid.GetCell(x, y);
  (void)sum;
  return 0;
}
