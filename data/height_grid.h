// The one height field of the viewer: nx by ny single-precision heights and their range.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

namespace korvane::data {

// What HeightGrid::Allocate did.
struct Allocation {
  enum Status {
    kAllocated,
    kNegativeSize,  // nx or ny below 0
    kOverLimit,     // more than MaxCells() cells; bytesAvailable is the limit's bytes
    kOverMemory,    // more bytes than the system has available, or storage not to be had
  };
  Status status = kAllocated;
  std::int64_t bytesNeeded = 0;
  std::int64_t bytesAvailable = 0;
  bool ok() const { return status == kAllocated; }
};

class HeightGrid {
 public:
  // The largest number of cells a grid may hold unless KORVANE_MAX_CELLS says otherwise: 2^28
  // heights, 1 GiB.
  static constexpr std::int64_t kMaxCells = std::int64_t{1} << 28;
  // The limit in force: KORVANE_MAX_CELLS when it holds a whole number (0 or more), else kMaxCells.
  static std::int64_t MaxCells();

  // True when Allocate(nx, ny) would get storage as things stand: within MaxCells() and the
  // memory available.
  static bool Fits(std::int64_t nx, std::int64_t ny);

  // Frees the storage; the grid is empty (0 by 0, range 0, no cell without data) afterwards.
  void Release();
  // Storage for nx by ny heights, all 0. A negative count, more than MaxCells() cells, more
  // bytes than the system has available (MemAvailable), or storage that cannot be obtained
  // leaves the grid empty, and the answer says why. Call Release first.
  Allocation Allocate(std::int32_t nx, std::int32_t ny);

  void SetCell(std::int32_t x, std::int32_t y, float value) {
    if (x >= 0 && x < nx_ && y >= 0 && y < ny_) cells_[Index(x, y)] = value;
  }
  float GetCell(std::int32_t x, std::int32_t y) const {
    return (x >= 0 && x < nx_ && y >= 0 && y < ny_) ? cells_[Index(x, y)] : 0.0f;
  }
  // minHeight and maxHeight from every cell (0 and 0 for a grid without cells). Where NaN marks
  // cells without data (SetNoDataIsNaN), the range is that of the other cells, 0 and 0 when
  // there are none.
  void UpdateRange();
  // The same range, with between() called between pieces of a few million cells (a reader's
  // pump).
  void UpdateRange(const std::function<void()>& between);

  // Whether a NaN cell is a cell without data (a raster's no-data cells) rather than a height
  // that is no number (an MS2 "nan"). Only the range depends on it; no cell is drawn that is not
  // a finite number either way.
  void SetNoDataIsNaN(bool noData) { noDataIsNaN_ = noData; }
  bool noDataIsNaN() const { return noDataIsNaN_; }

  std::int32_t nx() const { return nx_; }
  std::int32_t ny() const { return ny_; }
  float minHeight() const { return minHeight_; }
  float maxHeight() const { return maxHeight_; }
  bool hasStorage() const { return cells_ != nullptr; }

  // Column x: ny heights, y rising. Only for x in 0 .. nx - 1 of a grid with storage.
  const float* Column(std::int32_t x) const { return cells_.get() + Index(x, 0); }
  float* MutableColumn(std::int32_t x) { return cells_.get() + Index(x, 0); }

 private:
  std::size_t Index(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>(x) * static_cast<std::size_t>(ny_) +
           static_cast<std::size_t>(y);
  }

  std::int32_t nx_ = 0;
  std::int32_t ny_ = 0;
  struct Free {
    void operator()(float* p) const { std::free(p); }
  };
  std::unique_ptr<float[], Free> cells_;
  float maxHeight_ = 0.0f;
  float minHeight_ = 0.0f;
  bool noDataIsNaN_ = false;
};

}  // namespace korvane::data
