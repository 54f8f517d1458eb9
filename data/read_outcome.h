// What a reader tells its caller, and what it asks of it while it reads.
//
// A reader fills a HeightGrid from bytes and returns a ReadOutcome. It knows no window: whatever
// the caller shows while the read runs (the size boxes, the pending messages, a question whether
// to try again) goes through the ReadHost the caller passes.
#pragma once

#include <cstdint>
#include <string>

namespace korvane::data {

// Why a read ended as it did.
enum class ReadStatus {
  kRead,            // the grid was released and refilled (it may hold no cells: a 0 x 0 file)
  kCannotOpen,      // the file could not be opened; ReadOutcome::error holds errno
  kFolder,          // the name is a folder
  kNotRegularFile,  // a FIFO, a device, a socket ...
  kNotThisKind,     // not a file of the reader's kind (an MS2 kind line other than 1 or 2, no "BM")
  kCutInHeader,     // the source ended inside the header
  kFormNotRead,     // a form of the kind that is not read; detail says which
  kOverLimit,       // the size read is more cells than HeightGrid::MaxCells(); the grid is empty
  kOverMemory,      // more bytes than the memory available, or storage not to be had; grid empty
  kStoppedEarly,    // the cells ended before the grid was full (MS2: a run missing or unreadable);
                    // line and run say where, detail what was found
  kUnknownKind,     // the name is of no kind that is read
  kReadError,       // reading the file failed (an I/O error, not its end); error holds errno.
                    // The grid is empty
  kSuperseded,      // work run at a pump released or refilled the grid (ReadHost::Pump said
                    // false); the reader stopped there and left the grid as that work left it
  kOutOfMemory,     // memory ran out while the file was read (std::bad_alloc); the grid is empty
};

struct ReadOutcome {
  ReadStatus status = ReadStatus::kRead;
  int error = 0;  // errno, where the system gave one
  // The size the file declares (before any limit), and the size the grid holds now.
  std::int64_t declaredNx = 0;
  std::int64_t declaredNy = 0;
  std::int32_t nx = 0;
  std::int32_t ny = 0;
  // Every step-th cell of each row and column was read (a raster read at reduced resolution);
  // 1 for a full read.
  std::int32_t step = 1;
  // A raster's: read from one of its overviews (made by nearest resampling) rather than at every
  // step-th cell of the full raster; the band read and how many the raster has (0: not a raster).
  bool fromOverview = false;
  std::int32_t band = 0;
  std::int32_t bands = 0;
  // For kOverLimit and kOverMemory: what the grid would need and what there was.
  std::int64_t bytesNeeded = 0;
  std::int64_t bytesAvailable = 0;  // the limit's bytes for kOverLimit
  std::int64_t cellLimit = 0;       // for kOverLimit: HeightGrid::MaxCells() at the time
  // For kStoppedEarly: the grid line (from 0) and the run within it (from 0) where the read
  // stopped; -1 where that does not apply. fileLine: the line of the file (from 1) where the
  // conversion that failed stopped, 0 where unknown; atEnd: the bytes had ended there.
  std::int64_t line = -1;
  std::int64_t run = -1;
  std::int64_t fileLine = 0;
  bool atEnd = false;
  // A few English words for the user of a command-line tool (what was found, which form).
  std::string detail;
  // True when the caller asked to read the file again (Retry) while the read ran.
  bool retry = false;

  bool ok() const { return status == ReadStatus::kRead; }
};

// What a read needs from whoever asked for it. The calls come on the reading thread, in the
// order the read makes them.
class ReadHost {
 public:
  virtual ~ReadHost() = default;
  // The file's size is known (before the grid is allocated).
  virtual void SizeKnown(std::int64_t nx, std::int64_t ny) {
    (void)nx;
    (void)ny;
  }
  // Now and then while cells are stored: a place where the caller may run its pending work.
  // Whether the read goes on: false when that work superseded it (released or refilled the
  // grid, or asked the read to stop); the reader then stops at once with kSuperseded and
  // touches the grid no more. Like a progress callback's answer.
  virtual bool Pump() { return true; }
  // The read has failed in a way the user may retry (the cells ended early, or a read of the
  // file failed), at the moment where the caller may ask; true to try again. For cells that
  // ended early the grid holds what was read so far, and the outcome says where (status, line,
  // run; detail and fileLine are filled in after); after a failed read the grid is empty.
  virtual bool AskRetry(const ReadOutcome& outcome) {
    (void)outcome;
    return false;
  }
};

// English words for an outcome that is not kRead, naming no file: "100000 x 100000 cells is
// over the limit of 268435456 (set KORVANE_MAX_CELLS to raise it)".
std::string DescribeOutcome(const ReadOutcome& outcome);

struct Allocation;
}  // namespace korvane::data
namespace korvane::platform {
class RegularFile;
}  // namespace korvane::platform
namespace korvane::data {

// Whether the file opened as the readers take it (a regular file, for reading); where it did
// not, the outcome says why and the answer is false.
bool TellOpenProblem(const platform::RegularFile& file, ReadOutcome& outcome);

// Where the grid could not be had (allocation not ok): the status, the bytes and the limit that
// the outcome reports; negativeSize is the detail for sizes below 0.
void TellAllocation(ReadOutcome& outcome, const Allocation& allocation,
                    const std::string& negativeSize);

}  // namespace korvane::data
