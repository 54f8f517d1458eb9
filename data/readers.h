// The two file readers. Each fills the grid from a byte source, tells its host the size it read
// and when the caller may run pending work, computes the range, and returns a ReadOutcome. Neither
// opens a file nor knows a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/byte_source.h"
#include "data/height_grid.h"
#include "data/ms2_scanner.h"
#include "data/page_fill.h"
#include "data/read_outcome.h"
#include "platform/work_pool.h"

namespace korvane::data {

// Rows of a BMP are taken about this many bytes at a time (at least one row) and then written
// column by column, so that the grid's columns are filled in order rather than one cell per column
// per row.
inline constexpr std::size_t kBmpBlockBytes = std::size_t{1} << 20;
// MS2 grids of at least this many cells have their runs scanned ahead on a helper of the pool.
inline constexpr std::int64_t kScanAheadCells = std::int64_t{1} << 16;
// Grids of at least this many bytes have their pages brought in on a helper before the first
// cells are stored, the reader pumping at least every kFillPumpMs milliseconds meanwhile (the
// pages of a grid this large cost more than a pump's worth of time to fault in). It is also where
// huge pages are asked for.
inline constexpr std::uint64_t kPageFillBytes = std::uint64_t{8} << 20;
inline constexpr int kFillPumpMs = 5;

struct ReadOptions {
  // MS2 grids of at least this many cells have their runs scanned ahead on a helper of pool;
  // smaller ones are scanned on the reading thread, where handing them over would cost more than
  // it saves. The values read are the same either way (tests pass 0 to reach the helper with
  // small files).
  std::int64_t scanAheadCells = kScanAheadCells;
  // Bytes of the file in each chunk scanned on its own when the runs are scanned ahead (0: the
  // default, 128 KiB; tests pass small ones to reach the chunks' seams with small files).
  std::size_t scanChunkBytes = 0;
  // BMP rows gathered before they are written into the grid (tests pass small ones to reach the
  // block boundaries with small images).
  std::size_t bmpBlockBytes = kBmpBlockBytes;
  // Grids of this many bytes and more have their pages brought in on a helper first (tests pass
  // 0 to reach that road with small files, and kTouch to take the kernel's refusal's way).
  std::uint64_t pageFillBytes = kPageFillBytes;
  PageFill::Way pageFillWay = PageFill::Way::kPopulate;
  // Cells of such a grid whose range is worked out between two pumps (0: the default, 4 Mi;
  // tests pass small ones).
  std::size_t rangeChunkCells = 0;
  // The helpers of the read: the MS2 runs are scanned ahead on a helper of this pool that is free
  // when the read starts (which first takes a share of a large grid's pages, with the reading
  // thread where no other helper is free), and a large grid's pages are brought in on another.
  // Without a pool, or with no helper free, the runs are scanned on the reading thread; the pages
  // then come in on runParts (tests), else on a thread made for the read.
  platform::WorkPool* pool = nullptr;
  PartsRunner runParts = nullptr;
  // The reading thread takes a share of a large grid's pages itself, between its pumps, rather
  // than only pumping while a helper brings them in: for a host whose pumps show nothing and may
  // wait the length of a chunk (korvane-render).
  bool sharePages = false;
  // The band of a raster read as heights (from 1); MS2 and BMP files have one.
  int band = 1;
};

// MS2 mesh file (text, run-length coded heights). One Read is one attempt: the grid is released
// once the kind line reads 1 or 2, the sizes go to the host, the cells are stored with a pump
// before every 16th grid line, and a run that cannot be read asks the host whether to try again
// (ReadOutcome::retry); so does a read of the file that fails (kReadError), with the grid
// released first. A pump that says the read is superseded ends it there (kSuperseded), writing
// nothing more. Memory that runs out ends it with kOutOfMemory and an empty grid. The reader
// keeps, from one attempt to the next, the height of the last run that had one: a count-only run
// at the start of a retry takes it.
class Ms2Reader {
 public:
  explicit Ms2Reader(ReadOptions options = {}) : options_(options) {}
  ReadOutcome Read(ByteSource& source, HeightGrid& grid, ReadHost& host);

 private:
  void Attempt(ByteSource& source, HeightGrid& grid, ReadHost& host, ReadOutcome& outcome);

  ReadOptions options_;
  Ms2Scanner scanner_;
  float lastHeight_ = 0.0f;
};

// A grayscale BMP (indexed, run-length coded or true colour). Never asks. Pumps only for a grid
// of options.pageFillBytes or more: while its pages are brought in, and, for uncompressed 8-bit
// rows, between blocks of rows (every block before a pump is in the grid). A pump that says the
// read is superseded ends it there (kSuperseded), the grid left as the work at the pump left it.
// A file that is not read (no "BM", a form that is not read) leaves the grid and the host
// untouched; a read of the file that fails once the grid was released leaves it empty
// (kReadError), as does memory that runs out (kOutOfMemory).
ReadOutcome ReadBmp(ByteSource& source, HeightGrid& grid, ReadHost& host,
                    const ReadOptions& options = {});

// kRaster: any other name, read through GDAL (a build without GDAL has no such kind).
enum class FileKind { kNone, kMs2, kBmp, kRaster };

// The kind named by the last three bytes of a name, upper-cased: "MS2", else "BMP", else none.
FileKind KindOfName(const std::string& name);

}  // namespace korvane::data
