#include "data/height_grid.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>
#include <limits>
#include <new>

#include "platform/alloc_hook.h"

namespace korvane::data {

std::uint64_t AvailableBytes() {
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    unsigned long long kib = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f) != nullptr)
      found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    std::fclose(f);
    if (found) return static_cast<std::uint64_t>(kib) * 1024u;
  }
  struct sysinfo info {};
  if (::sysinfo(&info) == 0) return (std::uint64_t{info.freeram} + info.bufferram) * info.mem_unit;
  return std::numeric_limits<std::uint64_t>::max();  // nothing known: no limit from here
}

// KORVANE_MAX_CELLS that is no whole number of 0 or more: said once on standard error, and the
// default used.
static std::int64_t NotACellLimit(const char* text) {
  static std::once_flag said;
  std::call_once(said, [text] {
    std::fprintf(stderr, "korvane: KORVANE_MAX_CELLS=%s is not a whole number of cells; using %lld\n",
                 text, static_cast<long long>(HeightGrid::kMaxCells));
  });
  return HeightGrid::kMaxCells;
}

std::int64_t HeightGrid::MaxCells() {
  const char* text = std::getenv("KORVANE_MAX_CELLS");
  if (text == nullptr) return kMaxCells;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p < '0' || *p > '9') return NotACellLimit(text);  // no whole number (a sign included)
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(p, &end, 10);
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return NotACellLimit(text);
  if (errno == ERANGE || value > static_cast<unsigned long long>(INT64_MAX)) return INT64_MAX;
  return static_cast<std::int64_t>(value);
}

HeightGrid::~HeightGrid() {
  StopFill();
}

HeightGrid::HeightGrid(HeightGrid&& other) noexcept
    : nx_(other.nx_),
      ny_(other.ny_),
      cells_(std::move(other.cells_)),
      fill_(std::move(other.fill_)),
      storageId_(other.storageId_ + 1),
      maxHeight_(other.maxHeight_),
      minHeight_(other.minHeight_),
      noDataIsNaN_(other.noDataIsNaN_),
      georeference_(std::move(other.georeference_)) {
  other.Release();
}

HeightGrid& HeightGrid::operator=(HeightGrid&& other) noexcept {
  if (this == &other) return *this;
  StopFill();
  nx_ = other.nx_;
  ny_ = other.ny_;
  cells_ = std::move(other.cells_);
  fill_ = std::move(other.fill_);
  storageId_ = std::max(storageId_, other.storageId_) + 1;
  maxHeight_ = other.maxHeight_;
  minHeight_ = other.minHeight_;
  noDataIsNaN_ = other.noDataIsNaN_;
  georeference_ = std::move(other.georeference_);
  other.Release();
  return *this;
}

void HeightGrid::StopFill() {
  if (fill_) fill_->Stop();
  fill_.reset();
}

std::shared_ptr<PageFill> HeightGrid::NewPageFill(PageFill::Way way) {
  StopFill();
  if (!cells_ || nx_ == 0 || ny_ == 0) return nullptr;
  fill_ = std::make_shared<PageFill>(cells_.get(),
                                     static_cast<std::size_t>(nx_) * ny_ * sizeof(float), way);
  return fill_;
}

bool HeightGrid::Fits(std::int64_t nx, std::int64_t ny) {
  if (nx < 0 || ny < 0 || nx > INT32_MAX || ny > INT32_MAX) return false;
  if (nx != 0 && ny > MaxCells() / nx) return false;
  return static_cast<std::uint64_t>(nx) * static_cast<std::uint64_t>(ny) <=
         AvailableBytes() / sizeof(float);
}

void HeightGrid::Release() {
  StopFill();
  ++storageId_;
  cells_.reset();
  noDataIsNaN_ = false;
  georeference_ = Georeference{};
  nx_ = 0;
  ny_ = 0;
  minHeight_ = 0.0f;
  maxHeight_ = 0.0f;
}

Allocation HeightGrid::Allocate(std::int32_t nx, std::int32_t ny) {
  Allocation answer;
  if (nx < 0 || ny < 0) {
    Release();
    answer.status = Allocation::kNegativeSize;
    return answer;
  }
  const std::int64_t cellCount = std::int64_t{nx} * std::int64_t{ny};
  answer.bytesNeeded = cellCount > INT64_MAX / 4 ? INT64_MAX : cellCount * 4;
  const std::int64_t maxCells = MaxCells();
  if (cellCount > maxCells) {
    Release();
    answer.status = Allocation::kOverLimit;
    answer.bytesAvailable = maxCells > INT64_MAX / 4 ? INT64_MAX : maxCells * 4;
    return answer;
  }
  const std::size_t count = static_cast<std::size_t>(cellCount);
  // The block is filled page by page as it is written, so calloc would promise what the system
  // may not have: a grid larger than the memory available now is refused instead of ending in
  // the out-of-memory killer or in swapping.
  const std::uint64_t available = AvailableBytes();
  answer.bytesAvailable =
      available > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(available);
  if (count > available / sizeof(float)) {
    Release();
    answer.status = Allocation::kOverMemory;
    return answer;
  }
  // One zero-filled block for all columns (pages are touched only when written); a grid
  // without cells still keeps its sizes.
  float* cells = nullptr;
  try {
    platform::CheckAllocation();
    cells = static_cast<float*>(std::calloc(count == 0 ? 1 : count, sizeof(float)));
  } catch (const std::bad_alloc&) {
    cells = nullptr;
  }
  if (cells == nullptr) {
    Release();
    answer.status = Allocation::kOverMemory;
    return answer;
  }
  // A large grid is written all over by its reader: ask for huge pages, which take far fewer
  // faults to fill. Only whole pages inside the block are advised. Measured on the 2-core
  // development machine (a virtual machine, THP "madvise", defrag "madvise"), calloc and one
  // write to every cell, 8 rounds:
  //   256 MiB (8000 x 8000): 4 KiB pages 2938 / 3006 / 3133 ms (min / median / max),
  //                          huge pages    141 /  153 / 1040 ms;
  //    64 MiB (4000 x 4000): 4 KiB pages  579 /  672 /  728 ms,
  //                          huge pages     33 /   53 /  249 ms.
  // Faults are dear there, so even the worst stall of compaction under huge pages stays far
  // below the steady cost of small pages: huge pages it is.
  const std::size_t bytes = count * sizeof(float);
  if (bytes >= (std::size_t{8} << 20)) {
    const std::uintptr_t page = 4096;
    const auto begin = (reinterpret_cast<std::uintptr_t>(cells) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(cells) + bytes) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  StopFill();
  ++storageId_;
  cells_.reset(cells);
  nx_ = nx;
  ny_ = ny;
  return answer;
}

namespace {

// Folds count cells into the range so far, cell by cell in storage order by the rule of
// UpdateRange. The cells are taken in four consecutive parts at once, so that the comparisons of
// one part do not wait on those of another. Each part ends with its own last cells of its extreme
// heights; combining the parts in order by the same rule gives exactly the cell-by-cell answer,
// also where equal heights differ (0 and -0). So does folding consecutive pieces one after another.
void FoldRange(const float* cells, std::size_t count, float& minHeight, float& maxHeight) {
  constexpr std::size_t kParts = 4;
  const std::size_t part = count / kParts;
  float hi[kParts], lo[kParts];
  hi[0] = maxHeight;
  lo[0] = minHeight;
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
  maxHeight = hi[0];
  minHeight = lo[0];
  for (std::size_t k = 1; k < kParts; ++k) {
    if (hi[k] >= maxHeight) maxHeight = hi[k];
    if (lo[k] <= minHeight) minHeight = lo[k];
  }
  for (std::size_t i = kParts * part; i < count; ++i) {
    const float h = cells[i];
    if (h >= maxHeight) maxHeight = h;
    if (h <= minHeight) minHeight = h;
  }
}

}  // namespace

void HeightGrid::UpdateRange() {
  UpdateRange(nullptr, 0);
}

bool HeightGrid::UpdateRange(const std::function<bool()>& between, std::size_t chunk) {
  if (nx_ <= 0 || ny_ <= 0) {
    minHeight_ = maxHeight_ = 0.0f;
    return true;
  }
  const float* cells = cells_.get();
  const std::size_t count = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
  // Pieces of the cells between two calls of between(); the whole grid without it.
  const std::size_t piece = between ? std::max<std::size_t>(chunk, 1) : count;
  float maxHeight = 0.0f;
  float minHeight = 0.0f;
  if (noDataIsNaN_) {
    // The cells with data, by the rule below; NaN cells are passed over.
    bool any = false;
    for (std::size_t from = 0; from < count; from += piece) {
      if (from > 0 && !between()) return false;
      const std::size_t to = std::min(count, from + piece);
      for (std::size_t i = from; i < to; ++i) {
        const float h = cells[i];
        if (std::isnan(h)) continue;
        if (!any || h >= maxHeight) maxHeight = h;
        if (!any || h <= minHeight) minHeight = h;
        any = true;
      }
    }
  } else {
    // Cell by cell in storage order from cell (0, 0): a height not below the greatest so far
    // becomes the greatest, one not above the least becomes the least. A first cell that is no
    // number therefore stays the answer.
    maxHeight = minHeight = cells[0];
    if (!std::isnan(cells[0])) {
      for (std::size_t from = 0; from < count; from += piece) {
        if (from > 0 && !between()) return false;
        FoldRange(cells + from, std::min(piece, count - from), minHeight, maxHeight);
      }
    }
  }
  maxHeight_ = maxHeight;
  minHeight_ = minHeight;
  return true;
}

}  // namespace korvane::data
