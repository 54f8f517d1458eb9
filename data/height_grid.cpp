#include "data/height_grid.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
#include <type_traits>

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
      type_(other.type_),
      noDataCell_(other.noDataCell_),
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
  type_ = other.type_;
  noDataCell_ = other.noDataCell_;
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
  fill_ = std::make_shared<PageFill>(cells_.get(), StorageBytes(), way);
  return fill_;
}

bool HeightGrid::Fits(std::int64_t nx, std::int64_t ny, SampleType type) {
  if (nx < 0 || ny < 0 || nx > INT32_MAX || ny > INT32_MAX) return false;
  if (nx != 0 && ny > MaxCells() / nx) return false;
  return static_cast<std::uint64_t>(nx) * static_cast<std::uint64_t>(ny) <=
         AvailableBytes() / SampleBytes(type);
}

void HeightGrid::Release() {
  StopFill();
  ++storageId_;
  cells_.reset();
  type_ = SampleType::kFloat32;
  noDataCell_ = kNoNoDataCell;
  noDataIsNaN_ = false;
  georeference_ = Georeference{};
  nx_ = 0;
  ny_ = 0;
  minHeight_ = 0.0f;
  maxHeight_ = 0.0f;
}

namespace {

// A grid of this many bytes or more is written all over by its reader: it is mapped on 2 MiB
// boundaries and asked to take huge pages, which take far fewer faults to fill (where
// transparent huge pages are off, the advice does nothing). Measured on the 2-core development
// machine (a virtual machine, THP "madvise", defrag "madvise"), zero-filled storage and one
// write to every cell, 8 rounds:
//   256 MiB (8000 x 8000): 4 KiB pages 2938 / 3006 / 3133 ms (min / median / max),
//                          huge pages    141 /  153 / 1040 ms;
//    64 MiB (4000 x 4000): 4 KiB pages  579 /  672 /  728 ms,
//                          huge pages     33 /   53 /  249 ms.
// Faults are dear there, so even the worst stall of compaction under huge pages stays far
// below the steady cost of small pages: huge pages it is.
constexpr std::size_t kHugeGridBytes = std::size_t{8} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// bytes of zeros from a private mapping that begins on a huge page boundary, rounded up to
// whole huge pages (their count into mapped); null where the system gives none.
std::byte* MapHugeAligned(std::size_t bytes, std::size_t& mapped) {
  const std::size_t size = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void* at = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  // The mapping is one huge page longer than needed: what lies before the first boundary and
  // after the size is given back.
  const auto start = reinterpret_cast<std::uintptr_t>(at);
  const auto begin = (start + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  const auto end = start + size + kHugePage;
  if (begin > start) ::munmap(at, begin - start);
  if (end > begin + size) ::munmap(reinterpret_cast<void*>(begin + size), end - (begin + size));
  ::madvise(reinterpret_cast<void*>(begin), size, MADV_HUGEPAGE);
  mapped = size;
  return reinterpret_cast<std::byte*>(begin);
}

}  // namespace

const char* SampleName(SampleType type) {
  switch (type) {
    case SampleType::kUint8:
      return "uint8";
    case SampleType::kInt16:
      return "int16";
    case SampleType::kUint16:
      return "uint16";
    case SampleType::kFloat32:
      break;
  }
  return "float32";
}

namespace {

#if defined(__SSE2__)
// Sixteen narrow samples as four vectors of 32-bit integers, in order.
template <typename T>
void Widen16(const T* p, __m128i (&w)[4]) {
  const __m128i zero = _mm_setzero_si128();
  if constexpr (sizeof(T) == 1) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
    w[0] = _mm_unpacklo_epi16(lo, zero);
    w[1] = _mm_unpackhi_epi16(lo, zero);
    w[2] = _mm_unpacklo_epi16(hi, zero);
    w[3] = _mm_unpackhi_epi16(hi, zero);
  } else {
    for (int h = 0; h < 2; ++h) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * h));
      if constexpr (std::is_signed_v<T>) {  // each word into the top half, shifted back with sign
        w[2 * h] = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
        w[2 * h + 1] = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
      } else {
        w[2 * h] = _mm_unpacklo_epi16(v, zero);
        w[2 * h + 1] = _mm_unpackhi_epi16(v, zero);
      }
    }
  }
}
#endif

// The heights of n narrow samples (HeightOf), sixteen at a time on SSE2 lanes.
template <typename T>
void NarrowToFloats(const T* cells, std::size_t n, std::int32_t noData, float* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i hole = _mm_set1_epi32(noData);
  const __m128 nan = _mm_set1_ps(std::numeric_limits<float>::quiet_NaN());
  for (; i + 16 <= n; i += 16) {
    __m128i w[4];
    Widen16(cells + i, w);
    for (int j = 0; j < 4; ++j) {
      const __m128 f = _mm_cvtepi32_ps(w[j]);
      const __m128 none = _mm_castsi128_ps(_mm_cmpeq_epi32(w[j], hole));
      _mm_storeu_ps(out + i + 4 * j, _mm_or_ps(_mm_and_ps(none, nan), _mm_andnot_ps(none, f)));
    }
  }
#endif
  for (; i < n; ++i) out[i] = HeightOf(cells[i], noData);
}

}  // namespace

void CellPointer::ToFloats(std::size_t n, float* out) const {
  switch (type_) {
    case SampleType::kUint8:
      return NarrowToFloats(As<std::uint8_t>(), n, noData_, out);
    case SampleType::kInt16:
      return NarrowToFloats(As<std::int16_t>(), n, noData_, out);
    case SampleType::kUint16:
      return NarrowToFloats(As<std::uint16_t>(), n, noData_, out);
    case SampleType::kFloat32:
      break;
  }
  std::copy(As<float>(), As<float>() + n, out);
}

Allocation HeightGrid::Allocate(std::int32_t nx, std::int32_t ny, SampleType type) {
  Allocation answer;
  if (nx < 0 || ny < 0) {
    Release();
    answer.status = Allocation::kNegativeSize;
    return answer;
  }
  const std::int64_t sampleBytes = static_cast<std::int64_t>(SampleBytes(type));
  const std::int64_t cellCount = std::int64_t{nx} * std::int64_t{ny};
  answer.bytesNeeded = cellCount > INT64_MAX / sampleBytes ? INT64_MAX : cellCount * sampleBytes;
  const std::int64_t maxCells = MaxCells();
  if (cellCount > maxCells) {
    Release();
    answer.status = Allocation::kOverLimit;
    answer.bytesAvailable = maxCells > INT64_MAX / sampleBytes ? INT64_MAX : maxCells * sampleBytes;
    return answer;
  }
  const std::size_t count = static_cast<std::size_t>(cellCount);
  // The block is filled page by page as it is written, so calloc would promise what the system
  // may not have: a grid larger than the memory available now is refused instead of ending in
  // the out-of-memory killer or in swapping.
  const std::uint64_t available = AvailableBytes();
  answer.bytesAvailable =
      available > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(available);
  if (count > available / static_cast<std::uint64_t>(sampleBytes)) {
    Release();
    answer.status = Allocation::kOverMemory;
    return answer;
  }
  // One zero-filled block for all columns (pages are touched only when written); a grid
  // without cells still keeps its sizes.
  const std::size_t bytes = count * static_cast<std::size_t>(sampleBytes);
  std::byte* cells = nullptr;
  FreeGridCells free;
  try {
    platform::CheckAllocation();
    if (bytes >= kHugeGridBytes) {
      cells = MapHugeAligned(bytes, free.mapped);
    } else {
      cells = static_cast<std::byte*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
    }
  } catch (const std::bad_alloc&) {
    cells = nullptr;
  }
  if (cells == nullptr) {
    Release();
    answer.status = Allocation::kOverMemory;
    return answer;
  }
  StopFill();
  ++storageId_;
  cells_ = std::unique_ptr<std::byte[], FreeGridCells>(cells, free);
  type_ = type;
  noDataCell_ = kNoNoDataCell;
  nx_ = nx;
  ny_ = ny;
  return answer;
}

void FreeGridCells::operator()(std::byte* p) const {
  if (mapped != 0) {
    ::munmap(p, mapped);
  } else {
    std::free(p);
  }
}

namespace {

// The sample of type T that holds value: the value rounded into T's range; NaN gives the
// no-data cell where T holds it, else 0.
template <typename T>
T SampleFor(float value, std::int32_t noData) {
  using Limits = std::numeric_limits<T>;
  if (std::isnan(value)) {
    return noData >= Limits::min() && noData <= Limits::max() ? static_cast<T>(noData) : T{0};
  }
  const float held = std::clamp(std::nearbyint(value), static_cast<float>(Limits::min()),
                                static_cast<float>(Limits::max()));
  return static_cast<T>(held);
}

}  // namespace

void HeightGrid::SetCell(std::int32_t x, std::int32_t y, float value) {
  if (x < 0 || x >= nx_ || y < 0 || y >= ny_) return;
  const std::size_t i = Index(x, y);
  switch (type_) {
    case SampleType::kUint8:
      reinterpret_cast<std::uint8_t*>(cells_.get())[i] = SampleFor<std::uint8_t>(value, noDataCell_);
      return;
    case SampleType::kInt16:
      reinterpret_cast<std::int16_t*>(cells_.get())[i] = SampleFor<std::int16_t>(value, noDataCell_);
      return;
    case SampleType::kUint16:
      reinterpret_cast<std::uint16_t*>(cells_.get())[i] =
          SampleFor<std::uint16_t>(value, noDataCell_);
      return;
    case SampleType::kFloat32:
      break;
  }
  reinterpret_cast<float*>(cells_.get())[i] = value;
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

namespace {

// The least and greatest of count samples, folded into lo and hi.
template <typename T>
void FoldEverySample(const T* cells, std::size_t count, T& lo, T& hi) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time. SSE2 compares bytes without sign and 16-bit words with one: the
  // sign bit of unsigned words is flipped on the way in and out.
  if constexpr (sizeof(T) <= 2) {
    constexpr std::size_t kLanes = 16 / sizeof(T);
    constexpr bool kFlip = std::is_same_v<T, std::uint16_t>;
    const __m128i flip = _mm_set1_epi16(kFlip ? static_cast<short>(0x8000) : 0);
    auto splat = [&](T v) {
      if constexpr (sizeof(T) == 1) return _mm_set1_epi8(static_cast<char>(v));
      else return _mm_xor_si128(_mm_set1_epi16(static_cast<short>(v)), flip);
    };
    __m128i vlo = splat(lo), vhi = splat(hi);
    for (; i + kLanes <= count; i += kLanes) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + i));
      if constexpr (sizeof(T) == 1) {
        vlo = _mm_min_epu8(vlo, v);
        vhi = _mm_max_epu8(vhi, v);
      } else {
        const __m128i w = _mm_xor_si128(v, flip);
        vlo = _mm_min_epi16(vlo, w);
        vhi = _mm_max_epi16(vhi, w);
      }
    }
    if constexpr (sizeof(T) == 2) {
      vlo = _mm_xor_si128(vlo, flip);
      vhi = _mm_xor_si128(vhi, flip);
    }
    T lanesLo[kLanes], lanesHi[kLanes];
    std::memcpy(lanesLo, &vlo, sizeof vlo);
    std::memcpy(lanesHi, &vhi, sizeof vhi);
    lo = *std::min_element(lanesLo, lanesLo + kLanes);
    hi = *std::max_element(lanesHi, lanesHi + kLanes);
  }
#endif
  for (; i < count; ++i) {
    lo = std::min(lo, cells[i]);
    hi = std::max(hi, cells[i]);
  }
}

// The least and greatest narrow sample of count cells besides the no-data cell, folded into lo
// and hi; any tells whether there was one. Whole numbers have one order, so the cell-by-cell
// rule of UpdateRange gives the same heights as the least and greatest sample.
template <typename T>
void FoldSamples(const T* cells, std::size_t count, std::int32_t noData, bool& any, T& lo, T& hi) {
  if (count == 0) return;
  using Limits = std::numeric_limits<T>;
  if (noData < Limits::min() || noData > Limits::max()) {
    if (!any) lo = hi = cells[0];
    FoldEverySample(cells, count, lo, hi);
    any = true;
    return;
  }
  const T skip = static_cast<T>(noData);
  for (std::size_t i = 0; i < count; ++i) {
    const T c = cells[i];
    if (c == skip) continue;
    lo = any ? std::min(lo, c) : c;
    hi = any ? std::max(hi, c) : c;
    any = true;
  }
}

}  // namespace

bool HeightGrid::UpdateRange(const std::function<bool()>& between, std::size_t chunk) {
  if (nx_ <= 0 || ny_ <= 0) {
    minHeight_ = maxHeight_ = 0.0f;
    return true;
  }
  const std::size_t count = static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_);
  // Pieces of the cells between two calls of between(); the whole grid without it.
  const std::size_t piece = between ? std::max<std::size_t>(chunk, 1) : count;
  if (type_ != SampleType::kFloat32) {
    // The no-data cell is NaN: left out where it marks a cell without data; else NaN as the first
    // cell is the answer, and anywhere else it changes nothing (see below).
    const CellPointer cells = Column(0);
    const bool firstIsNaN = std::isnan(cells[0]);
    return WithSamples(cells, [&](const auto* samples) {
      using T = std::remove_cv_t<std::remove_pointer_t<decltype(samples)>>;
      bool any = false;
      T lo{}, hi{};
      if (!noDataIsNaN_ && firstIsNaN) {
        maxHeight_ = minHeight_ = cells[0];
        return true;
      }
      for (std::size_t from = 0; from < count; from += piece) {
        if (from > 0 && !between()) return false;
        FoldSamples(samples + from, std::min(piece, count - from), noDataCell_, any, lo, hi);
      }
      minHeight_ = any ? static_cast<float>(lo) : 0.0f;
      maxHeight_ = any ? static_cast<float>(hi) : 0.0f;
      return true;
    });
  }
  const float* cells = reinterpret_cast<const float*>(cells_.get());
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
