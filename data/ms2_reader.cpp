#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/grid_pages.h"
#include "data/ms2_runs.h"
#include "data/ms2_scanner.h"
#include "data/readers.h"
#include "platform/alloc_hook.h"

namespace korvane::data {

namespace {

constexpr std::int64_t kLongestKindToken = 255;  // what the kind number's buffer holds

// The first token as the kind number: 1 and 2 are the kinds there are, read alike.
bool ReadKind(Ms2Scanner& scanner) {
  std::string head;
  std::int64_t length = 0;
  if (scanner.ScanToken(head, length) != 1 || length > kLongestKindToken) return false;
  const std::int32_t kind = Ms2Scanner::LeadingNumber(head);
  return kind == 1 || kind == 2;
}

// The range of the cells of a grid read to its end, folded from the cells as each block of lines
// goes into the grid (while they are in the cache), equal to what HeightGrid::UpdateRange finds
// by going through the cells in storage order (column by column): a height not below the
// greatest so far becomes the greatest and one not above the least the least, from the first
// cell on. So NaN changes nothing unless it is the first cell, where it is the answer; and of
// equal heights the cell last in storage order gives its own, which only tells 0 from -0 apart:
// that zero is looked for from the last cell back once the read is done.
class CellRange {
 public:
  // Folds count cells in any order.
  void Fold(const float* cells, std::size_t count) {
    std::size_t i = 0;
    if (count >= 16) {
      // Each lane keeps the least and greatest of its cells; MINPS and MAXPS give their second
      // operand, the lane so far, where the cell is NaN. Four of each, not to wait on one.
      __m128 lo[4], hi[4];
      for (int k = 0; k < 4; ++k) {
        lo[k] = _mm_set1_ps(lo_);
        hi[k] = _mm_set1_ps(hi_);
      }
      for (; i + 16 <= count; i += 16) {
        for (int k = 0; k < 4; ++k) {
          const __m128 v = _mm_loadu_ps(cells + i + 4 * k);
          lo[k] = _mm_min_ps(v, lo[k]);
          hi[k] = _mm_max_ps(v, hi[k]);
        }
      }
      float lows[4][4], highs[4][4];
      for (int k = 0; k < 4; ++k) {
        _mm_storeu_ps(lows[k], lo[k]);
        _mm_storeu_ps(highs[k], hi[k]);
      }
      for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j) {
          lo_ = lows[k][j] < lo_ ? lows[k][j] : lo_;
          hi_ = highs[k][j] > hi_ ? highs[k][j] : hi_;
        }
    }
    for (; i < count; ++i) One(cells[i]);
  }
  void One(float height) {
    lo_ = height < lo_ ? height : lo_;
    hi_ = height > hi_ ? height : hi_;
  }

  // Sets the range of the grid, all of whose cells were folded. A large grid (between not
  // null) calls between() after every `chunk` cells the zero is looked for through; false from
  // it ends the work at once, the range left as it was, and false is returned.
  bool Set(HeightGrid& grid, const std::function<bool()>& between, std::size_t chunk) const {
    const float* cells = grid.MutableColumn(0);
    const float first = cells[0];
    if (std::isnan(first)) {
      grid.SetRange(first, first);
      return true;
    }
    float lo = lo_, hi = hi_;
    if (lo == 0.0f || hi == 0.0f) {
      std::size_t i = static_cast<std::size_t>(grid.nx()) * static_cast<std::size_t>(grid.ny());
      for (;;) {
        const std::size_t stop = between && i > chunk ? i - chunk : 0;
        while (i > stop && cells[i - 1] != 0.0f) --i;
        if (i > stop || i == 0) break;  // found (cell i - 1), or none (a broken promise)
        if (!between()) return false;
      }
      if (i > 0) {
        if (lo == 0.0f) lo = cells[i - 1];
        if (hi == 0.0f) hi = cells[i - 1];
      }
    }
    grid.SetRange(lo, hi);
    return true;
  }

 private:
  float lo_ = std::numeric_limits<float>::infinity();
  float hi_ = -std::numeric_limits<float>::infinity();
};

// The cells of the grid lines read between two message pumps, gathered as the runs come and
// written into the grid when the block is done, before anything else can look at the grid (the
// pump, a message box, the end of the read). A run fills its cells of the line side by side; the
// block then goes into the column-major grid a tile at a time, every column's cells for these
// lines together (one cache line of the grid for a full block), instead of one cell per column
// per line. Grids too wide for the block are written directly.
class LineBlock {
 public:
  static constexpr std::int32_t kLines = 16;  // the grid lines between two pumps
  static constexpr std::int32_t kWidestGathered = std::int32_t{1} << 16;
  static constexpr std::int64_t kStreamedBytes = std::int64_t{32} << 20;

  LineBlock(HeightGrid& grid, CellRange& range) : grid_(grid), range_(range) {}

  // Begins grid line y. Lines come in rising order, each read up to nx before the next begins
  // (only the last may end early), and the grid does not change until the next Flush.
  void StartLine(std::int32_t y) {
    const std::int32_t nx = grid_.nx();
    if (lines_ > 0 && (nx != nx_ || y != first_ + lines_ || lines_ == kLines)) Flush();
    y_ = y;
    direct_ = nx > kWidestGathered;
    if (direct_) return;
    if (lines_ == 0) {
      nx_ = nx;
      first_ = y;
      if (cells_.size() < static_cast<std::size_t>(kLines) * nx) {
        platform::CheckAllocation();
        cells_.resize(static_cast<std::size_t>(kLines) * nx);
      }
    }
    // No cells to put in a line of none.
    line_ = nx > 0 ? cells_.data() + static_cast<std::size_t>(lines_) * nx : nullptr;
    ++lines_;
    lastExtent_ = 0;
  }

  // From cell x of the line on, one cell a run while the runs are of one cell: how many runs
  // were taken (at most n, and none past the line's end). Each of the n runs has a height.
  std::size_t PutSingles(const Ms2Runs::Run* runs, std::size_t n, std::int32_t x) {
    if (direct_) return 0;
    const std::size_t most = std::min<std::size_t>(n, static_cast<std::size_t>(nx_ - x));
    float* const to = line_ + x;
    std::size_t k = 0;
    for (; k < most && runs[k].count == 1; ++k) to[k] = runs[k].height();
    if (k > 0) lastExtent_ = x + static_cast<std::int32_t>(k);
    return k;
  }

  // Cells x0 .. x1 - 1 of the line get height (0 <= x0 < x1 <= nx).
  void Put(std::int32_t x0, std::int32_t x1, float height) {
    if (direct_) {
      for (std::int32_t x = x0; x < x1; ++x) grid_.SetCell(x, y_, height);
      range_.One(height);
      return;
    }
    std::fill(line_ + x0, line_ + x1, height);
    lastExtent_ = x1;
  }

  // Writes what was gathered into the grid.
  void Flush() {
    if (lines_ == 0) return;
    const std::int32_t lines = lines_;
    lines_ = 0;
    // The cells read: every line but the last in full, and the last one's up to its extent.
    range_.Fold(cells_.data(), static_cast<std::size_t>(lines - 1) * nx_ + lastExtent_);
    if (nx_ != grid_.nx() || first_ + lines > grid_.ny()) {
      // Not the grid the lines were gathered for (the caller broke its word): what fits, cell by
      // cell.
      for (std::int32_t i = 0; i < lines; ++i) {
        const std::int32_t extent = i + 1 < lines ? nx_ : lastExtent_;
        for (std::int32_t x = 0; x < extent; ++x)
          grid_.SetCell(x, first_ + i, cells_[static_cast<std::size_t>(i) * nx_ + x]);
      }
      return;
    }
    // Column by column, each column's cells of every line; the next column's cells sit beside
    // them in the same cache lines of the block, so that a tile of 16 columns is read from
    // memory once.
    const std::size_t stride = static_cast<std::size_t>(nx_);
    const float* cells = cells_.data();
    std::int32_t x = 0;
    if (lines == kLines) {
      // Four columns at a time: four lines' cells of them, turned in registers, four times.
      // In a grid larger than the caches, where every column's cells of the block lie on 16-byte
      // bounds (the grid's lines a multiple of four cells long), they are streamed past the
      // caches: a cache line written whole need not be read first, and would not stay.
      const std::int64_t gridBytes =
          std::int64_t{grid_.nx()} * grid_.ny() * std::int64_t{sizeof(float)};
      const bool stream =
          gridBytes >= kStreamedBytes && grid_.ny() % 4 == 0 &&
          reinterpret_cast<std::uintptr_t>(grid_.MutableColumn(0) + first_) % 16 == 0;
      auto tiles = [&](auto store) {
        for (; x + 4 <= lastExtent_; x += 4) {
          float* columns[4];
          for (int c = 0; c < 4; ++c) columns[c] = grid_.MutableColumn(x + c) + first_;
          for (std::int32_t i = 0; i < kLines; i += 4) {
            const float* from = cells + i * stride + x;
            __m128 a = _mm_loadu_ps(from), b = _mm_loadu_ps(from + stride),
                   c = _mm_loadu_ps(from + 2 * stride), d = _mm_loadu_ps(from + 3 * stride);
            _MM_TRANSPOSE4_PS(a, b, c, d);
            store(columns[0] + i, a);
            store(columns[1] + i, b);
            store(columns[2] + i, c);
            store(columns[3] + i, d);
          }
        }
      };
      if (stream) {
        tiles([](float* to, __m128 v) { _mm_stream_ps(to, v); });
        _mm_sfence();  // the streamed stores before any later one, as other threads see them
      } else {
        tiles([](float* to, __m128 v) { _mm_storeu_ps(to, v); });
      }
      for (; x < lastExtent_; ++x) {
        float* column = grid_.MutableColumn(x) + first_;
        for (std::int32_t i = 0; i < kLines; ++i) column[i] = cells[i * stride + x];
      }
    }
    for (; x < nx_; ++x) {
      float* column = grid_.MutableColumn(x) + first_;
      const std::int32_t count = x < lastExtent_ ? lines : lines - 1;
      for (std::int32_t i = 0; i < count; ++i) column[i] = cells[i * stride + x];
    }
  }

 private:
  HeightGrid& grid_;
  CellRange& range_;  // of every cell stored
  std::vector<float> cells_;  // cell (x, first_ + i) at i * nx_ + x
  float* line_ = nullptr;     // the current line's cell 0
  std::int32_t lines_ = 0;
  std::int32_t first_ = 0;
  std::int32_t nx_ = 0;
  std::int32_t y_ = 0;
  bool direct_ = false;
  std::int32_t lastExtent_ = 0;  // cells 0 .. lastExtent_ - 1 of the last line were read
};

// Where a scan stopped, told from the bytes before offset: the line of the file (from 1), and
// the text from there to the end of that line (a few bytes of it, printable).
void Locate(ByteSource& source, std::int64_t offset, ReadOutcome& outcome) {
  constexpr std::size_t kFoundBytes = 24;
  std::uint8_t buffer[1 << 14];
  source.Seek(0);
  std::int64_t line = 1, done = 0;
  bool lastWasBreak = true;
  while (done < offset) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(offset - done, sizeof buffer));
    const std::size_t got = source.Read(buffer, want);
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) line += buffer[i] == '\n';
    lastWasBreak = buffer[got - 1] == '\n';
    done += static_cast<std::int64_t>(got);
  }
  std::string found;
  const std::size_t got = source.Read(buffer, kFoundBytes + 1);
  std::size_t i = 0;
  for (; i < got && buffer[i] != '\n' && buffer[i] != '\r' && i < kFoundBytes; ++i)
    found += buffer[i] >= 0x20 && buffer[i] < 0x7F ? static_cast<char>(buffer[i]) : '?';
  if (i == kFoundBytes && i < got && buffer[i] != '\n' && buffer[i] != '\r') found += "...";
  outcome.atEnd = got == 0;
  // At the end the bytes stopped after the last line, not on a line of their own.
  outcome.fileLine = outcome.atEnd && lastWasBreak && line > 1 ? line - 1 : line;
  const std::string where = "grid line " + std::to_string(outcome.line + 1) + " of " +
                            std::to_string(outcome.declaredNy) + ", run " +
                            std::to_string(outcome.run + 1);
  const std::string expected = "expected \"count,height\" (" + where + ")";
  if (outcome.atEnd)
    outcome.detail = "the file ends after line " + std::to_string(outcome.fileLine) + ": " + expected;
  else
    outcome.detail = "line " + std::to_string(outcome.fileLine) + ": " + expected + ", found \"" +
                     found + "\"";
}

}  // namespace

ReadOutcome Ms2Reader::Read(ByteSource& source, HeightGrid& grid, ReadHost& host) {
  ReadOutcome outcome;
  try {
    Attempt(source, grid, host, outcome);
  } catch (const std::bad_alloc&) {
    scanner_.Close();
    grid.Release();
    ReadOutcome failed;
    failed.status = ReadStatus::kOutOfMemory;
    failed.declaredNx = outcome.declaredNx;
    failed.declaredNy = outcome.declaredNy;
    outcome = failed;
  }
  return outcome;
}

void Ms2Reader::Attempt(ByteSource& source, HeightGrid& grid, ReadHost& host,
                        ReadOutcome& outcome) {
  Ms2Scanner& scanner = scanner_;
  scanner.Open(source);
  grid.Release();
  // A read of the file that failed ends the attempt with an empty grid, wherever it happened,
  // and asks whether to try again as a run that cannot be read does.
  auto readFailed = [&] {
    if (scanner.error() == 0) return false;
    grid.Release();
    outcome.status = ReadStatus::kReadError;
    outcome.error = scanner.error();
    scanner.Close();
    outcome.retry = host.AskRetry(outcome);
    return true;
  };
  if (!ReadKind(scanner)) {
    if (readFailed()) return;
    scanner.Close();
    outcome.status = ReadStatus::kNotThisKind;
    outcome.detail = "not a readable MS2 mesh file (line 1: expected the kind, 1 or 2)";
    return;
  }
  scanner.ScanReals();
  std::int32_t nx = 0, ny = 0;
  scanner.ScanSizes(nx, ny);
  if (readFailed()) return;
  outcome.declaredNx = nx;
  outcome.declaredNy = ny;
  host.SizeKnown(nx, ny);
  const Allocation allocation = grid.Allocate(nx, ny);
  // The pages of a large grid come in before the first cells are stored: brought in by this
  // thread and the helper that then scans the runs ahead, and any other helper free.
  const std::uint64_t gridBytes = grid.StorageBytes();
  std::shared_ptr<PageFill> fill;
  if (grid.hasStorage() && gridBytes > 0 && gridBytes >= options_.pageFillBytes)
    fill = grid.NewPageFill(options_.pageFillWay);
  std::optional<Ms2Runs> runs;
  runs.emplace(scanner, source, std::int64_t{grid.nx()} * grid.ny(), options_, fill);
  if (!BringInPages(grid, host, options_, runs->chunked() ? fill : nullptr)) {
    outcome.status = ReadStatus::kSuperseded;
    return;
  }
  bool failed = false;
  CellRange range;
  LineBlock block(grid, range);
  // The height of the last run that had one, kept here while the cells are stored (where the
  // grid's writes cannot touch it) and given back to the reader however the attempt ends.
  struct LastHeight {
    float& kept;
    float value;
    ~LastHeight() { kept = value; }
  } last{lastHeight_, lastHeight_};
  // The grid is this read's until a pump says otherwise; only the failure question may run
  // messages that change it, and the read writes no cell after that question.
  for (std::int32_t y = 0; !failed && y < grid.ny(); ++y) {
    if (y % LineBlock::kLines == 0) {
      block.Flush();
      if (!host.Pump()) {
        outcome.status = ReadStatus::kSuperseded;
        return;
      }
    }
    block.StartLine(y);
    const std::int64_t nx = grid.nx();
    std::int64_t x = 0;  // a run's count may take it far past nx: stop at nx
    std::int64_t run = 0;
    do {
      // The answers of the chunk being taken, as many as the line takes, in a loop without a
      // call (so that its state stays in registers); the first one that converts nothing, and
      // the answers of the reader's own scanner, go the way below.
      if (const Ms2Runs::Pending pending = runs->Taken(); pending.size > 0) {
        float height = last.value;
        std::size_t i = 0;
        while (i < pending.size && x < nx) {
          // The common runs, a cell each, in a loop of their own.
          const std::size_t singles =
              i < pending.twoFields ? block.PutSingles(pending.runs + i, pending.twoFields - i,
                                                       static_cast<std::int32_t>(x))
                                    : 0;
          if (singles > 0) {
            i += singles;
            x += static_cast<std::int64_t>(singles);
            height = pending.runs[i - 1].height();
            continue;
          }
          const Ms2Runs::Run& r = pending.runs[i];
          const int fields = r.fields();
          if (fields < 1) break;
          ++i;
          if (fields == 2) height = r.height();
          if (r.count > 0) {
            const std::int64_t end = std::min<std::int64_t>(x + r.count, nx);
            if (x < end)
              block.Put(static_cast<std::int32_t>(x), static_cast<std::int32_t>(end), height);
            x += r.count;
          }
        }
        runs->Skip(i);
        run += static_cast<std::int64_t>(i);
        last.value = height;
        if (i > 0) continue;
      }
      std::int32_t count = 0;
      float height = 0.0f;
      const int fields = runs->Next(count, height);
      if (fields < 1) {
        runs->End();  // the scan is over: its failure, if any, is known (and thrown) now
        outcome.line = y;
        outcome.run = run;
        if (runs->error() != 0) {
          // Nothing read before a failed read is shown as the file, not even while asking.
          grid.Release();
          outcome.status = ReadStatus::kReadError;
          outcome.error = runs->error();
        } else {
          block.Flush();
          outcome.status = ReadStatus::kStoppedEarly;
        }
        outcome.retry = host.AskRetry(outcome);
        failed = true;
        break;
      }
      ++run;
      if (fields == 2) last.value = height;
      if (count > 0) {
        const std::int64_t end = std::min<std::int64_t>(x + count, grid.nx());
        if (x < end)
          block.Put(static_cast<std::int32_t>(x), static_cast<std::int32_t>(end), last.value);
        x += count;
      }
    } while (x < grid.nx());
  }
  if (!failed) block.Flush();
  runs->End();
  const int readError = runs->error();
  const std::int64_t stoppedAt = runs->Offset();
  runs.reset();
  scanner.Close();
  if (!failed && readError != 0) {
    // A read of the file failed where the runs were scanned ahead, past those the grid took:
    // the read fails as a whole, as one that failed before the end would.
    grid.Release();
    outcome.status = ReadStatus::kReadError;
    outcome.error = readError;
    outcome.retry = host.AskRetry(outcome);
    failed = true;
  }
  if (outcome.status == ReadStatus::kReadError) {
    grid.Release();  // the question's messages may have drawn into it meanwhile
  } else if (!failed && grid.nx() > 0 && grid.ny() > 0) {
    // Every cell was written from the runs, and nothing else.
    const bool large = grid.StorageBytes() >= options_.pageFillBytes;
    if (!range.Set(grid, large ? std::function<bool()>([&] { return host.Pump(); }) : nullptr,
                   options_.rangeChunkCells != 0 ? options_.rangeChunkCells : kRangeChunkCells))
      outcome.status = ReadStatus::kSuperseded;
  } else if (!UpdateRangePumping(grid, host, options_)) {
    // Whatever grid there is gets its range as its cells were written, with pumps for a large one.
    if (!failed) outcome.status = ReadStatus::kSuperseded;
  }
  if (outcome.status == ReadStatus::kStoppedEarly) {
    Locate(source, stoppedAt, outcome);
  } else if (!failed && !allocation.ok()) {
    TellAllocation(outcome, allocation,
                   "the sizes " + std::to_string(nx) + " x " + std::to_string(ny) +
                       " are not both 0 or more");
  }
  outcome.nx = grid.nx();
  outcome.ny = grid.ny();
}

}  // namespace korvane::data
