#include "data/height_grid.h"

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
  cells_.reset(cells);
  nx_ = nx;
  ny_ = ny;
}

void HeightGrid::UpdateRange() {
  if (nx_ <= 0 || ny_ <= 0) {
    minHeight_ = maxHeight_ = 0.0f;
    return;
  }
  float lo = cells_[0];
  float hi = cells_[0];
  const std::size_t count = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
  for (std::size_t i = 0; i < count; ++i) {
    const float h = cells_[i];
    if (h >= hi) hi = h;
    if (h <= lo) lo = h;
  }
  maxHeight_ = hi;
  minHeight_ = lo;
}

}  // namespace korvane::data
