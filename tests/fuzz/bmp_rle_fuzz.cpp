// Any bytes as a BMP run-length stream, walked from memory: the first byte picks RLE8 or RLE4,
// the next two the image's width and rows (1 to 64 each), the rest is the stream. The walk must
// put pixels only inside the image, rows never falling, and a walk that only checks must give the
// same answer as one that puts.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "data/bmp_rle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int bits = (data[0] & 1) ? 4 : 8;
  const std::int64_t width = data[1] % 64 + 1;
  const std::int64_t rows = data[2] % 64 + 1;
  std::uint8_t levels[256];
  for (int i = 0; i < 256; ++i) levels[i] = static_cast<std::uint8_t>(255 - i);

  auto walk = [&](bool put) {
    std::size_t at = 3;
    auto next = [&]() { return at < size ? int{data[at++]} : -1; };
    // Each row an allocation of its own, exactly width bytes, so that a write past it is caught.
    std::vector<std::vector<std::uint8_t>> image(static_cast<std::size_t>(rows),
                                                 std::vector<std::uint8_t>(width));
    std::int64_t lastRow = -1;
    const char* answer = korvane::data::bmp::WalkRle(
        bits, width, rows, levels, next, [&](std::int64_t y) -> std::uint8_t* {
          if (y < 0 || y >= rows || y < lastRow) __builtin_trap();
          lastRow = y;
          return put ? image[static_cast<std::size_t>(y)].data() : nullptr;
        });
    return answer;
  };
  if ((walk(true) == nullptr) != (walk(false) == nullptr)) __builtin_trap();
  return 0;
}
