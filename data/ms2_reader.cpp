#include <algorithm>
#include <new>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/grid_pages.h"
#include "data/ms2_scanner.h"
#include "data/readers.h"
#include "platform/alloc_hook.h"
#include "platform/bounded_queue.h"
#include "platform/work_pool.h"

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

  explicit LineBlock(HeightGrid& grid) : grid_(grid) {}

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

  // Cells x0 .. x1 - 1 of the line get height (0 <= x0 < x1 <= nx).
  void Put(std::int32_t x0, std::int32_t x1, float height) {
    if (direct_) {
      for (std::int32_t x = x0; x < x1; ++x) grid_.SetCell(x, y_, height);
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
  std::vector<float> cells_;  // cell (x, first_ + i) at i * nx_ + x
  float* line_ = nullptr;     // the current line's cell 0
  std::int32_t lines_ = 0;
  std::int32_t first_ = 0;
  std::int32_t nx_ = 0;
  std::int32_t y_ = 0;
  bool direct_ = false;
  std::int32_t lastExtent_ = 0;  // cells 0 .. lastExtent_ - 1 of the last line were read
};

// The runs of the grid lines, scanned ahead by a task on a helper of the pool while this
// thread stores cells and pumps, and handed over in blocks through a queue; the blocks read go
// back to the task through a second queue, so that nothing is allocated once it runs. The
// scanner's answers depend on the file alone, never on the grid, so they are the same whichever
// thread asks and however far ahead; runs scanned beyond where the read stops are dropped. The
// scan ends with the first answer that converts nothing. For a small grid, without a pool, or
// when no helper of the pool is free, the runs are scanned here, one at a time, as they are
// needed.
//
// The task waits only for this thread to take blocks, and this thread may run a draw in a pump
// meanwhile: the draw's WorkPool::Run never counts on the helper the task holds, so the two never
// wait for each other.
class RunPipe {
 public:
  RunPipe(Ms2Scanner& scanner, std::int64_t cells, const ReadOptions& options)
      : scanner_(scanner) {
    if (options.pool == nullptr || options.pool->size() < 2 || cells < options.scanAheadCells)
      return;
    try {
      full_.emplace(kBlocks);
      spare_.emplace(kBlocks + 1);
      for (std::size_t i = 0; i < kBlocks + 1; ++i) {
        Block block;
        platform::CheckAllocation();
        block.runs.resize(kBlockRuns);
        spare_->Push(std::move(block));
      }
    } catch (const std::exception&) {
      return;  // no room for the blocks: scanned here
    }
    task_ = options.pool->Start([this] {
      try {
        Produce();
      } catch (...) {
        full_->Close();  // the blocks scanned still come, then Take hears the end
        throw;
      }
    });
  }
  ~RunPipe() {
    if (!task_) return;
    full_->Close(true);  // a task that waits for room or for a spare block ends
    spare_->Close(true);
  }  // task_ waits for it
  RunPipe(const RunPipe&) = delete;
  RunPipe& operator=(const RunPipe&) = delete;

  // Ends the scan: once this returns the task is done with the scanner, and what it threw
  // (std::bad_alloc) is thrown here. Next answers -1 from then on.
  void End() {
    if (!task_) return;
    full_->Close(true);
    spare_->Close(true);
    current_.size = 0;
    at_ = 0;
    task_.Wait();
  }

  // The next run, as Ms2Scanner::ScanRun answers it.
  int Next(std::int32_t& count, float& height) {
    if (!task_) return scanner_.ScanRun(count, height);
    if (at_ == current_.size && !Take()) return -1;
    const Run& run = current_.runs[at_];
    if (run.fields >= 1) ++at_;  // the last answer stays
    count = run.count;
    if (run.fields == 2) height = run.height;
    return run.fields;
  }

 private:
  struct Run {
    std::int32_t count;
    float height;
    std::int32_t fields;
  };
  struct Block {
    std::vector<Run> runs;  // kBlockRuns of them
    std::size_t size = 0;   // those that hold answers
  };
  static constexpr std::size_t kBlocks = 8;  // scanned ahead at most
  static constexpr std::size_t kBlockRuns = 4096;

  // On the helper: fills spare blocks with answers until one converts nothing.
  void Produce() {
    for (bool last = false; !last;) {
      Block block;
      if (spare_->Pop(block) != platform::BoundedQueue<Block>::Popped::kItem) return;
      std::size_t i = 0;
      while (i < kBlockRuns && !last) {
        Run& run = block.runs[i++];
        run.count = 0;
        run.height = 0.0f;
        run.fields = scanner_.ScanRun(run.count, run.height);
        last = run.fields < 1;
      }
      block.size = i;
      if (!full_->Push(std::move(block))) return;
    }
  }

  // Gives the block read back to the task and takes the next; false where none comes (the
  // task failed, or the scan was ended), which ends the read as an answer that converts nothing.
  bool Take() {
    if (started_ && !current_.runs.empty()) spare_->Push(std::move(current_));
    started_ = true;
    at_ = 0;
    current_.size = 0;
    return full_->Pop(current_) == platform::BoundedQueue<Block>::Popped::kItem &&
           current_.size > 0;
  }

  Ms2Scanner& scanner_;
  std::optional<platform::BoundedQueue<Block>> full_;   // scanned, in file order
  std::optional<platform::BoundedQueue<Block>> spare_;  // read, for the task to fill again
  Block current_;
  std::size_t at_ = 0;
  bool started_ = false;
  platform::WorkPool::Task task_;  // last: waited for before the queues go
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
  std::optional<RunPipe> runs;
  runs.emplace(scanner, std::int64_t{grid.nx()} * grid.ny(), options_);
  // The pages of a large grid come in while the first runs are scanned.
  if (!BringInPages(grid, host, options_)) {
    outcome.status = ReadStatus::kSuperseded;
    return;
  }
  bool failed = false;
  LineBlock block(grid);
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
    std::int64_t x = 0;  // a run's count may take it far past nx: stop at nx
    std::int64_t run = 0;
    do {
      std::int32_t count = 0;
      float height = 0.0f;
      const int fields = runs->Next(count, height);
      if (fields < 1) {
        runs->End();  // the scan is over: its failure, if any, is known (and thrown) now
        outcome.line = y;
        outcome.run = run;
        if (scanner.error() != 0) {
          // Nothing read before a failed read is shown as the file, not even while asking.
          grid.Release();
          outcome.status = ReadStatus::kReadError;
          outcome.error = scanner.error();
        } else {
          block.Flush();
          outcome.status = ReadStatus::kStoppedEarly;
        }
        outcome.retry = host.AskRetry(outcome);
        failed = true;
        break;
      }
      ++run;
      if (fields == 2) lastHeight_ = height;
      if (count > 0) {
        const std::int64_t end = std::min<std::int64_t>(x + count, grid.nx());
        if (x < end)
          block.Put(static_cast<std::int32_t>(x), static_cast<std::int32_t>(end), lastHeight_);
        x += count;
      }
    } while (x < grid.nx());
  }
  if (!failed) block.Flush();
  runs->End();
  runs.reset();
  const std::int64_t stoppedAt = scanner.Offset();
  scanner.Close();
  if (outcome.status == ReadStatus::kReadError) {
    grid.Release();  // the question's messages may have drawn into it meanwhile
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
