// Shared by the fuzz targets: the bound on the header's claim of cells.
#pragma once

#include <cstdint>

namespace korvane::fuzz {

// Inputs whose header claims more cells than this are left alone: reading them costs time and
// memory in proportion to the claim, not to the input, and the readers' limits are the unit
// tests' business.
inline constexpr std::int64_t kMaxClaimedCells = std::int64_t{1} << 20;

}  // namespace korvane::fuzz
