// The one height field of the viewer: nx by ny heights, held in the file's own sample type, and
// their range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data/cell_samples.h"
#include "data/page_fill.h"

namespace korvane::data {

// Bytes the system can hand out without swapping: MemAvailable of /proc/meminfo, or free and
// buffer memory where that cannot be read (the grid's limit; korvane-render's frames too).
std::uint64_t AvailableBytes();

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

// Where the cells lie and what the heights measure, as a raster tells it. A grid read from MS2 or
// BMP, or from a raster without a geotransform, keeps the defaults: cells of size 1, north up.
struct Georeference {
  double cellWidth = 1.0;    // the geotransform's pixel width, times the reading step
  double cellHeight = -1.0;  // its pixel height, times the step: negative when the north row is
                             // stored first (grid line 0 is the south row either way)
  bool geographic = false;   // sizes in degrees
  std::string heightUnit;    // the band's unit ("m", "ft", ...), empty when it has none
  std::optional<double> noDataValue;  // the band's no-data value
};

// Frees a grid's cells: a block from calloc, or the mapping of a large grid.
struct FreeGridCells {
  std::size_t mapped = 0;  // the mapping's bytes; 0 for a block from calloc
  void operator()(std::byte* p) const;
};

class HeightGrid {
 public:
  // The largest number of cells a grid may hold unless KORVANE_MAX_CELLS says otherwise: 2^28
  // heights, 1 GiB of floats.
  static constexpr std::int64_t kMaxCells = std::int64_t{1} << 28;
  // The limit in force: KORVANE_MAX_CELLS when it holds a whole number (0 or more), else kMaxCells.
  static std::int64_t MaxCells();

  HeightGrid() = default;
  ~HeightGrid();
  HeightGrid(HeightGrid&& other) noexcept;
  HeightGrid& operator=(HeightGrid&& other) noexcept;

  // True when Allocate(nx, ny, type) would get storage as things stand: within MaxCells() and
  // the memory available for cells of that type.
  static bool Fits(std::int64_t nx, std::int64_t ny, SampleType type = SampleType::kFloat32);

  // Frees the storage; the grid is empty (0 by 0, float cells, range 0, no cell without data)
  // afterwards.
  void Release();
  // Storage for nx by ny cells of the sample type, all 0. A negative count, more than
  // MaxCells() cells, more bytes (cells times the sample's size) than the system has available
  // (MemAvailable), or storage that cannot be obtained leaves the grid empty, and the answer
  // says why. Call Release first. Storage of 8 MiB or more lies on 2 MiB boundaries and is
  // advised to take huge pages.
  Allocation Allocate(std::int32_t nx, std::int32_t ny, SampleType type = SampleType::kFloat32);

  // On a grid of a narrow type, value must be one the type holds (a whole number in its range,
  // or NaN where the grid has a no-data cell); any other is stored rounded into the range.
  void SetCell(std::int32_t x, std::int32_t y, float value);
  // The height of the cell: for a narrow cell the whole number it holds, as a float (NaN for
  // the no-data cell); 0 outside the grid.
  float GetCell(std::int32_t x, std::int32_t y) const {
    return (x >= 0 && x < nx_ && y >= 0 && y < ny_) ? Column(x)[y] : 0.0f;
  }
  // minHeight and maxHeight from every cell (0 and 0 for a grid without cells). Where NaN marks
  // cells without data (SetNoDataIsNaN), the range is that of the other cells, 0 and 0 when
  // there are none.
  void UpdateRange();
  // The same, calling between() after every `chunk` cells or so; false from it ends the work at
  // once, the range left as it was (what between ran may have released or refilled the grid).
  // True when the range was updated.
  bool UpdateRange(const std::function<bool()>& between, std::size_t chunk);
  // Sets the range that UpdateRange would find, where the caller knows it from the cells it
  // wrote (a reader that folds each run of equal heights once).
  void SetRange(float minHeight, float maxHeight) {
    minHeight_ = minHeight;
    maxHeight_ = maxHeight;
  }

  // Whether a NaN cell is a cell without data (a raster's no-data cells) rather than a height
  // that is no number (an MS2 "nan"). Only the range depends on it; no cell is drawn that is not
  // a finite number either way.
  void SetNoDataIsNaN(bool noData) { noDataIsNaN_ = noData; }
  bool noDataIsNaN() const { return noDataIsNaN_; }
  // The narrow cell value that reads as NaN (a raster's no-data value in an integer band), or
  // kNoNoDataCell; back to kNoNoDataCell at Release and Allocate.
  void SetNoDataCell(std::int32_t value) { noDataCell_ = value; }
  std::int32_t noDataCell() const { return noDataCell_; }

  // Where the cells lie; back to the defaults at Release.
  void SetGeoreference(Georeference g) { georeference_ = std::move(g); }
  const Georeference& georeference() const { return georeference_; }

  // A PageFill over this grid's cells, for a helper thread to run while the grid is still all
  // zeros; null without cells. The grid stops it before its cells are freed (Release, Allocate,
  // destruction, a move onto it), so that the helper never reaches freed memory.
  std::shared_ptr<PageFill> NewPageFill(PageFill::Way way = PageFill::Way::kPopulate);
  // Stops the PageFill there is and lets it go: the helper no longer touches the cells.
  void EndPageFill() { StopFill(); }
  // Whether a PageFill may be bringing the cells in now, on another thread: nothing else may
  // read the cells meanwhile (a draw in a pump of the read leaves them out). From the owner's
  // thread.
  bool pagesComing() const { return fill_ != nullptr; }
  // Changes with every Release and Allocate: a reader that let other work run can tell whether
  // the grid it allocated is still the one there.
  std::uint64_t storageId() const { return storageId_; }

  std::int32_t nx() const { return nx_; }
  std::int32_t ny() const { return ny_; }
  float minHeight() const { return minHeight_; }
  float maxHeight() const { return maxHeight_; }
  bool hasStorage() const { return cells_ != nullptr; }
  SampleType sampleType() const { return type_; }
  // The bytes the cells take: nx times ny times the sample's size.
  std::size_t StorageBytes() const {
    return static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_) * SampleBytes(type_);
  }

  // Column x: ny cells, y rising, each read as its height. Only for x in 0 .. nx - 1 of a grid
  // with storage.
  CellPointer Column(std::int32_t x) const {
    return CellPointer(cells_.get() + Index(x, 0) * SampleBytes(type_), type_, noDataCell_);
  }
  // The same, for writing the samples: only for T of sampleType() (null for another).
  template <typename T = float>
  T* MutableColumn(std::int32_t x) {
    if (SampleTypeOf<T>() != type_ || cells_ == nullptr) return nullptr;
    return reinterpret_cast<T*>(cells_.get()) + Index(x, 0);
  }

 private:
  std::size_t Index(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>(x) * static_cast<std::size_t>(ny_) +
           static_cast<std::size_t>(y);
  }

  std::int32_t nx_ = 0;
  std::int32_t ny_ = 0;
  void StopFill();

  std::unique_ptr<std::byte[], FreeGridCells> cells_;
  SampleType type_ = SampleType::kFloat32;
  std::int32_t noDataCell_ = kNoNoDataCell;
  std::shared_ptr<PageFill> fill_;
  std::uint64_t storageId_ = 0;
  float maxHeight_ = 0.0f;
  float minHeight_ = 0.0f;
  bool noDataIsNaN_ = false;
  Georeference georeference_;
};

}  // namespace korvane::data
