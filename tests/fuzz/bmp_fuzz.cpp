// Any bytes as a BMP file: the reader must end and keep the grid sound.
#include <cstring>

#include "data/readers.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

// The cells that the header claims, read as the reader reads it (30 bytes, zeros past the end).
std::int64_t ClaimedCells(const std::uint8_t* data, std::size_t size) {
  std::uint8_t header[30] = {};
  std::memcpy(header, data, size < sizeof header ? size : sizeof header);
  auto le32 = [&header](int at) {
    return static_cast<std::int32_t>(
        std::uint32_t{header[at]} | std::uint32_t{header[at + 1]} << 8 |
        std::uint32_t{header[at + 2]} << 16 | std::uint32_t{header[at + 3]} << 24);
  };
  const std::int64_t width = le32(18);
  const std::int64_t height = le32(22);
  const std::int64_t rows = height < 0 ? -height : height;
  return width > 0 ? width * rows : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvane;
  if (ClaimedCells(data, size) > fuzz::kMaxClaimedCells) return -1;
  data::MemorySource source(data, size);
  data::ReadHost host;
  data::HeightGrid grid;
  const data::ReadOutcome outcome = data::ReadBmp(source, grid, host);
  if (outcome.ok() && (grid.nx() != outcome.declaredNx || grid.ny() != outcome.declaredNy))
    __builtin_trap();
  if (grid.nx() < 0 || grid.ny() < 0 || std::int64_t{grid.nx()} * grid.ny() > grid.kMaxCells)
    __builtin_trap();
  if (grid.nx() > 0 && grid.ny() > 0 &&
      (grid.minHeight() < 0 || grid.maxHeight() > 255 || grid.minHeight() > grid.maxHeight()))
    __builtin_trap();
  return 0;
}
