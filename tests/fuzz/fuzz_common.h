// Shared by the fuzz targets: the bound on the header's claim of cells, and a reader of the
// input's bytes as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvane::fuzz {

// Inputs whose header claims more cells than this are left alone: reading them costs time and
// memory in proportion to the claim, not to the input, and the readers' limits are the unit
// tests' business.
inline constexpr std::int64_t kMaxClaimedCells = std::int64_t{1} << 20;

// The input's bytes taken a value at a time; past its end, zeros.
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

}  // namespace korvane::fuzz
