#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/ms2_scanner.h"
#include "data/readers.h"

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
// pump, a message box, the end of the read). They are kept x by x, so that the block goes into
// the grid column by column, each column's cells for these lines side by side, instead of one
// cell per column per line. Grids too wide for the block are written directly.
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
      if (cells_.size() < static_cast<std::size_t>(kLines) * nx) cells_.resize(kLines * nx);
    }
    line_ = nx > 0 ? cells_.data() + lines_ : nullptr;  // no cells to put in a line of none
    ++lines_;
    lastExtent_ = 0;
  }

  // Cells x0 .. x1 - 1 of the line get height (0 <= x0 < x1 <= nx).
  void Put(std::int32_t x0, std::int32_t x1, float height) {
    if (direct_) {
      for (std::int32_t x = x0; x < x1; ++x) grid_.SetCell(x, y_, height);
      return;
    }
    float* cell = line_ + static_cast<std::size_t>(x0) * kLines;
    for (std::int32_t x = x0; x < x1; ++x, cell += kLines) *cell = height;
    lastExtent_ = x1;
  }

  // Writes what was gathered into the grid.
  void Flush() {
    if (lines_ == 0) return;
    const float* column = cells_.data();
    for (std::int32_t x = 0; x < nx_; ++x, column += kLines) {
      const std::int32_t lines = x < lastExtent_ ? lines_ : lines_ - 1;
      for (std::int32_t i = 0; i < lines; ++i) grid_.SetCell(x, first_ + i, column[i]);
    }
    lines_ = 0;
  }

 private:
  HeightGrid& grid_;
  std::vector<float> cells_;  // cell (x, first_ + i) at x * kLines + i
  float* line_ = nullptr;     // the current line's cell 0
  std::int32_t lines_ = 0;
  std::int32_t first_ = 0;
  std::int32_t nx_ = 0;
  std::int32_t y_ = 0;
  bool direct_ = false;
  std::int32_t lastExtent_ = 0;  // cells 0 .. lastExtent_ - 1 of the last line were read
};

// The runs of the grid lines, scanned ahead on a thread of their own while this thread stores
// cells and pumps. The scanner's answers depend on the file alone, never on the grid, so they
// are the same whichever thread asks and however far ahead; runs scanned beyond where the read
// stops are dropped. The scan ends with the first answer that converts nothing. For a small
// grid, or without a thread to be had, the runs are scanned here, one at a time, as they are
// needed: starting a thread would cost more than it saves.
class RunPipe {
 public:
  RunPipe(Ms2Scanner& scanner, std::int64_t cells, std::int64_t aheadCells) : scanner_(scanner) {
    if (cells < aheadCells) return;
    try {
      for (Block& block : blocks_) block.runs.resize(kBlockRuns);
      thread_ = std::thread([this] { Produce(); });
    } catch (const std::exception&) {
      thread_ = std::thread();
    }
  }
  ~RunPipe() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    space_.notify_one();
    thread_.join();
  }
  RunPipe(const RunPipe&) = delete;
  RunPipe& operator=(const RunPipe&) = delete;

  // The next run, as Ms2Scanner::ScanRun answers it.
  int Next(std::int32_t& count, float& height) {
    if (!thread_.joinable()) return scanner_.ScanRun(count, height);
    if (at_ == current_.size) Take();
    const Run& run = blocks_[current_.index].runs[at_];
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
    std::vector<Run> runs;
    std::size_t size = 0;
  };
  static constexpr std::size_t kBlocks = 8;
  static constexpr std::size_t kBlockRuns = 4096;

  void Produce() {
    for (std::uint64_t n = 0;; ++n) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        space_.wait(lock, [&] { return stop_ || n - taken_ < kBlocks; });
        if (stop_) return;
      }
      Block& block = blocks_[n % kBlocks];
      bool last = false;
      std::size_t i = 0;
      while (i < kBlockRuns && !last) {
        Run& run = block.runs[i++];
        run.count = 0;
        run.height = 0.0f;
        run.fields = scanner_.ScanRun(run.count, run.height);
        last = run.fields < 1;
      }
      block.size = i;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++made_;
      }
      ready_.notify_one();
      if (last) return;
    }
  }

  // Gives the block read to the scanning thread and waits for the next.
  void Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (started_) {
      ++taken_;
      space_.notify_one();
    }
    started_ = true;
    ready_.wait(lock, [&] { return made_ > taken_; });
    current_.index = taken_ % kBlocks;
    current_.size = blocks_[current_.index].size;
    at_ = 0;
  }

  Ms2Scanner& scanner_;
  Block blocks_[kBlocks];
  struct {
    std::size_t index = 0;
    std::size_t size = 0;
  } current_;
  std::size_t at_ = 0;
  bool started_ = false;
  std::mutex mutex_;
  std::condition_variable space_;
  std::condition_variable ready_;
  std::uint64_t made_ = 0;   // blocks scanned
  std::uint64_t taken_ = 0;  // blocks given back
  bool stop_ = false;
  std::thread thread_;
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
  Ms2Scanner& scanner = scanner_;
  scanner.Open(source);
  grid.Release();
  if (!ReadKind(scanner)) {
    scanner.Close();
    outcome.status = ReadStatus::kNotThisKind;
    outcome.detail = "not a readable MS2 mesh file (line 1: expected the kind, 1 or 2)";
    return outcome;
  }
  scanner.ScanReals();
  std::int32_t nx = 0, ny = 0;
  scanner.ScanSizes(nx, ny);
  outcome.declaredNx = nx;
  outcome.declaredNy = ny;
  host.SizeKnown(nx, ny);
  const Allocation allocation = grid.Allocate(nx, ny);
  bool failed = false;
  LineBlock block(grid);
  std::optional<RunPipe> runs;
  runs.emplace(scanner, std::int64_t{grid.nx()} * grid.ny(), options_.scanAheadCells);
  // Messages may run at the pump and inside the failure question, and may release or refill
  // the grid: its sizes are taken afresh at every test, and the cells read are in the grid
  // before either.
  for (std::int32_t y = 0; !failed && y < grid.ny(); ++y) {
    if (y % LineBlock::kLines == 0) {
      block.Flush();
      host.Pump();
    }
    block.StartLine(y);
    std::int64_t x = 0;  // a run's count may take it far past nx: stop at nx
    std::int64_t run = 0;
    do {
      std::int32_t count = 0;
      float height = 0.0f;
      const int fields = runs->Next(count, height);
      if (fields < 1) {
        block.Flush();
        outcome.status = ReadStatus::kStoppedEarly;
        outcome.line = y;
        outcome.run = run;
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
  block.Flush();
  runs.reset();  // the scanning thread is done with the file
  const std::int64_t stoppedAt = scanner.Offset();
  scanner.Close();
  grid.UpdateRange();
  if (failed) {
    Locate(source, stoppedAt, outcome);
  } else if (!allocation.ok()) {
    outcome.bytesNeeded = allocation.bytesNeeded;
    outcome.bytesAvailable = allocation.bytesAvailable;
    switch (allocation.status) {
      case Allocation::kNegativeSize:
        outcome.status = ReadStatus::kFormNotRead;
        outcome.detail = "the sizes " + std::to_string(nx) + " x " + std::to_string(ny) +
                         " are not both 0 or more";
        break;
      case Allocation::kOverLimit:
        outcome.status = ReadStatus::kOverLimit;
        outcome.cellLimit = HeightGrid::MaxCells();
        break;
      default:
        outcome.status = ReadStatus::kOverMemory;
        break;
    }
  }
  outcome.nx = grid.nx();
  outcome.ny = grid.ny();
  return outcome;
}

}  // namespace korvane::data
