#include "data/height_grid.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace korvane::data {

void HeightGrid::Release() {
  cells_.reset();
  nx_ = 0;
  ny_ = 0;
  minHeight_ = 0.0f;
  maxHeight_ = 0.0f;
}

void HeightGrid::Allocate(std::int32_t nx, std::int32_t ny) {
  if (nx < 0 || ny < 0 || std::int64_t{nx} * std::int64_t{ny} > kMaxCells) {
    Release();
    return;
  }
  const std::size_t count = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
  // One zero-filled block for all columns (pages are touched only when written); a grid
  // without cells still keeps its sizes.
  float* cells = static_cast<float*>(std::calloc(count == 0 ? 1 : count, sizeof(float)));
  if (cells == nullptr) {
    Release();
    return;
  }
  // A large grid is written all over by its reader: ask for huge pages, which take far fewer
  // faults to fill. Only whole pages inside the block are advised.
  const std::size_t bytes = count * sizeof(float);
  if (bytes >= (std::size_t{8} << 20)) {
    const std::uintptr_t page = 4096;
    const auto begin = (reinterpret_cast<std::uintptr_t>(cells) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(cells) + bytes) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  cells_.reset(cells);
  nx_ = nx;
  ny_ = ny;
}

void HeightGrid::UpdateRange() {
  if (nx_ <= 0 || ny_ <= 0) {
    minHeight_ = maxHeight_ = 0.0f;
    return;
  }
  // Cell by cell in storage order from cell (0, 0): a height not below the greatest so far
  // becomes the greatest, one not above the least becomes the least. A first cell that is no
  // number therefore stays the answer.
  const float* cells = cells_.get();
  if (std::isnan(cells[0])) {
    minHeight_ = maxHeight_ = cells[0];
    return;
  }
  // The cells are taken in four consecutive parts at once, so that the comparisons of one part do
  // not wait on those of another. Each part ends with its own last cells of its extreme heights;
  // combining the parts in order by the same rule gives exactly the cell-by-cell answer, also
  // where equal heights differ (0 and -0).
  const std::size_t count = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
  constexpr std::size_t kParts = 4;
  const std::size_t part = count / kParts;
  float hi[kParts], lo[kParts];
  hi[0] = lo[0] = cells[0];
  for (std::size_t k = 1; k < kParts; ++k) {
    hi[k] = -std::numeric_limits<float>::infinity();
    lo[k] = std::numeric_limits<float>::infinity();
  }
  for (std::size_t i = 0; i < part; ++i) {
    for (std::size_t k = 0; k < kParts; ++k) {
      const float h = cells[k * part + i];
      hi[k] = h >= hi[k] ? h : hi[k];
      lo[k] = h <= lo[k] ? h : lo[k];
    }
  }
  float maxHeight = hi[0];
  float minHeight = lo[0];
  for (std::size_t k = 1; k < kParts; ++k) {
    if (hi[k] >= maxHeight) maxHeight = hi[k];
    if (lo[k] <= minHeight) minHeight = lo[k];
  }
  for (std::size_t i = kParts * part; i < count; ++i) {
    const float h = cells[i];
    if (h >= maxHeight) maxHeight = h;
    if (h <= minHeight) minHeight = h;
  }
  maxHeight_ = maxHeight;
  minHeight_ = minHeight;
}

}  // namespace korvane::data
