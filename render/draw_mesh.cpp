#include "render/draw_mesh.h"

#include <locale.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch.h"
#include "render/projection.h"
#include "res/control_ids.h"

namespace korvane::render {

namespace {

// printf formatting as in the "C" locale, whatever locale the program runs in: a decimal point,
// never a comma.
template <typename... Args>
void FormatInCLocale(char* text, std::size_t size, const char* format, Args... args) {
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const locale_t previous = ::uselocale(c);
  std::snprintf(text, size, format, args...);
  ::uselocale(previous);
}

using platform::Canvas;
using platform::Colour;

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr Colour kWaterColour = platform::kBlue;
constexpr Colour kLandColour = platform::kGreen;
constexpr int kFootMaxRow = kViewBottom + 1;  // a foot or a dot clamped below the viewport

bool IsChecked(platform::Window& window, int id) {
  return window.SendMessage(id, platform::BM_GETCHECK, 0, 0) == platform::BST_CHECKED;
}

// a / b as IEEE arithmetic gives it, without ever dividing by zero.
double Quotient(double a, double b) {
  if (b != 0.0) return a / b;
  if (a == 0.0 || std::isnan(a)) return std::numeric_limits<double>::quiet_NaN();
  return std::signbit(a) == std::signbit(b) ? std::numeric_limits<double>::infinity()
                                            : -std::numeric_limits<double>::infinity();
}

// ---- Where the pixels go ----

// Straight into the window's drawing context, operation by operation.
struct CanvasSink {
  Canvas& canvas;
  void Dot(int px, int py, Colour colour) { canvas.SetPixelV(px, py, colour); }
  // The default pen from (px, from) to (px, to), the end pixel left out.
  void Segment(int px, int from, int to) {
    platform::PixelImage* image = canvas.image();
    if (canvas.trace() != nullptr || image == nullptr) {
      canvas.MoveTo(px, from);
      canvas.LineTo(px, to);
      return;
    }
    // The same pixels as the pen sets: (px, from) up to, not including, (px, to).
    canvas.MoveTo(px, to);
    if (px < 0 || px >= image->width) return;
    const int step = from < to ? 1 : -1;
    const std::uint32_t black = platform::PixelFromColour(platform::kBlack);
    for (int r = from; r != to; r += step)
      if (r >= 0 && r < image->height)
        image->pixels[static_cast<std::size_t>(r) * static_cast<std::size_t>(image->width) +
                      static_cast<std::size_t>(px)] = black;
  }
};

// Everything a layered draw can touch: the viewport's columns, rows 12 to 454.
constexpr int kBufferColumns = kViewRight - kViewLeft + 1;
constexpr int kBufferRows = kFootMaxRow - kViewTop + 1;
constexpr std::size_t kBufferSize = std::size_t{kBufferColumns} * kBufferRows;

// One thread's pixels: for each pixel its last write and the stamp (the place in the draw's
// column order, counted from 1) of the column that wrote it. A batch of columns records which
// pixels it touched first, so that combining the threads' buffers costs only those.
class PixelBuffer {
 public:
  PixelBuffer() : words_(kBufferSize, 0) { touched_.reserve(kBufferSize); }

  void BeginBatch(std::uint32_t firstStamp) {
    batchFirst_ = firstStamp;
    touched_.clear();
  }
  void BeginColumn(std::uint32_t stamp) { stamp_ = std::uint64_t{stamp} << 32; }

  void Dot(int px, int py, Colour colour) {
    Write(Index(px, py), platform::PixelFromColour(colour));
  }
  void Segment(int px, int from, int to) {
    const std::uint32_t black = platform::PixelFromColour(platform::kBlack);
    std::size_t i = Index(px, from);
    if (from < to) {
      for (int r = from; r < to; ++r) Write(i++, black);
    } else {
      for (int r = from; r > to; --r) Write(i--, black);
    }
  }

  std::uint32_t StampAt(std::size_t i) const { return static_cast<std::uint32_t>(words_[i] >> 32); }
  std::uint32_t PixelAt(std::size_t i) const { return static_cast<std::uint32_t>(words_[i]); }
  const std::vector<std::uint32_t>& touched() const { return touched_; }

  static int ColumnOf(std::size_t i) { return kViewLeft + static_cast<int>(i / kBufferRows); }
  static int RowOf(std::size_t i) { return kViewTop + static_cast<int>(i % kBufferRows); }

 private:
  static std::size_t Index(int px, int py) {
    return static_cast<std::size_t>(px - kViewLeft) * kBufferRows +
           static_cast<std::size_t>(py - kViewTop);
  }
  void Write(std::size_t i, std::uint32_t pixel) {
    if ((words_[i] >> 32) < batchFirst_) touched_.push_back(static_cast<std::uint32_t>(i));
    words_[i] = stamp_ | pixel;
  }

  std::vector<std::uint64_t> words_;
  std::vector<std::uint32_t> touched_;
  std::uint32_t batchFirst_ = 1;
  std::uint64_t stamp_ = 0;
};

// Helper threads that each run one job per batch, next to the calling thread.
class Workers {
 public:
  explicit Workers(int helpers) {
    threads_.reserve(static_cast<std::size_t>(helpers));
    for (int i = 0; i < helpers; ++i) threads_.emplace_back([this, i] { Loop(i + 1); });
  }
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  int count() const { return static_cast<int>(threads_.size()) + 1; }

  // job(0) on the calling thread, job(1 .. helpers) on the helpers; returns when all are done.
  void Run(const std::function<void(int)>& job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      pending_ = threads_.size();
      ++generation_;
    }
    wake_.notify_all();
    job(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    job_ = nullptr;
  }

 private:
  void Loop(int id) {
    std::uint64_t seen = 0;
    for (;;) {
      const std::function<void(int)>* job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        job = job_;
      }
      (*job)(id);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(int)>* job_ = nullptr;
  std::size_t pending_ = 0;
  std::uint64_t generation_ = 0;
  bool stop_ = false;
};

// The threads and buffers of a draw that shares its columns.
struct Parallel {
  explicit Parallel(int threads)
      : workers(threads - 1), buffers(static_cast<std::size_t>(threads)) {}
  Workers workers;
  std::vector<PixelBuffer> buffers;
  std::uint32_t nextStamp = 1;
};

// Everything one draw keeps for its whole length.
struct DrawRun {
  platform::Window& window;
  const data::HeightGrid& grid;  // scene.grid, or a grid shared by several draws
  Scene& scene;
  Canvas canvas;
  ViewAngles view;
  bool gradient = false;
  bool pumps = true;  // false for a draw started inside another draw
  double azimuth = 0.0;
  int threads = 1;  // 1: the calling thread alone
  std::unique_ptr<Parallel> parallel;
  // The most columns the next batch may take: a batch cut short by a handler after k columns
  // lets the next take 2k, and each batch that runs through doubles it again, so that pumps
  // that run handlers again and again waste no more than a share of the work.
  std::int64_t batchColumns = std::numeric_limits<std::int64_t>::max();
};

void Pump(DrawRun& run) {
  if (run.pumps) run.window.PumpMessages();
}

// What the cells of a column are drawn with: the grid, the zoom and the least height as they
// stand, and for the layered drawing the order of y.
struct ColumnInputs {
  const float* storage = nullptr;
  std::int32_t nx = 0;
  std::int32_t ny = 0;
  double zoom = 1.0;
  float minHeight = 0.0f;
  std::int64_t yStart = 0;
  std::int64_t yEnd = 0;
  std::int64_t yStep = 1;
};

ColumnInputs TakeInputs(const DrawRun& run) {
  const data::HeightGrid& grid = run.grid;
  const RenderLoopState& loop = run.scene.loop;
  ColumnInputs in;
  in.storage = grid.hasStorage() && grid.nx() > 0 && grid.ny() > 0 ? grid.Column(0) : nullptr;
  in.nx = grid.nx();
  in.ny = grid.ny();
  in.zoom = run.scene.view.zoom;
  in.minHeight = grid.minHeight();
  in.yStart = loop.yStart;
  in.yEnd = loop.yEnd;
  in.yStep = loop.yStep;
  return in;
}

// ---- Plain dot plot ----

template <typename Sink>
void PlainCells(const DrawRun& run, const ColumnInputs& in, std::int32_t x, Sink& sink) {
  if (x < 0 || x >= in.nx || in.ny <= 0 || in.storage == nullptr) return;
  const ColumnProjection column(run.view, x, in.nx, in.ny, in.zoom, in.minHeight);
  const float* cells = in.storage + static_cast<std::size_t>(x) * static_cast<std::size_t>(in.ny);
  std::int64_t lo = 0;
  std::int64_t hi = in.ny;
  column.VisibleRows(lo, hi);
  for (std::int64_t y = lo; y < hi; ++y) {
    const float h = cells[y];
    if (!std::isfinite(h)) continue;  // a height that is no finite number gets no dot
    const double vx = column.OffsetX(y);
    if (!InViewX(vx)) continue;
    const double vy = column.OffsetY(column.DepthCosE(y), column.HeightTerm(h));
    if (!InViewY(vy)) continue;
    sink.Dot(PixelX(vx), static_cast<int>(PixelY(vy)), kLandColour);
  }
}

std::int32_t PlainRowsLeft(const data::HeightGrid& grid) {
  return grid.ny() > 0 ? grid.ny() : 0;
}

// ---- Layered drawing ----

// True when counter stands on or beyond end, seen in the direction of step.
bool RunOver(std::int64_t counter, std::int64_t end, std::int64_t step) {
  if (step > 0) return counter >= end;
  if (step < 0) return counter <= end;
  return true;
}

double ReduceAzimuth(double azimuth) {
  double a = std::fmod(azimuth + 360.0, 360.0);
  if (a < 0.0) a += 360.0;
  return a;
}

struct CellOrder {
  bool xDescends;
  bool yDescends;
};

// Far to near for the reduced azimuth a.
CellOrder OrderFor(double a) {
  if (a > 90.0 && a <= 180.0) return {true, false};
  if (a > 180.0 && a < 270.0) return {false, false};
  if (a >= 270.0 && a < 360.0) return {false, true};
  // 0 to 90; also 360, which the reduction gives for the tiniest negative azimuths and which
  // looks the same way as 0.
  return {true, true};
}

struct PassSetup {
  int pass;
  Colour colour;
  float waterLevel;
};

// The y run of a layered column as the loop leaves it.
std::int32_t LayeredRowsLeft(const RenderLoopState& loop) {
  return RunOver(loop.yStart, loop.yEnd, loop.yStep) ? loop.yStart : loop.yEnd;
}

// The cells of column x in one pass. hidden() answers box 1024; it is asked only when a cell
// gets to the hidden-line step.
template <typename Sink, typename Hidden>
void LayeredCells(const DrawRun& run, const PassSetup& pass, const ColumnInputs& in, std::int32_t x,
                  Hidden&& hidden, Sink& sink) {
  const std::int32_t nx = in.nx;
  const std::int32_t ny = in.ny;
  // The run's indices as a half-open interval; a run already on or beyond its end is empty.
  const bool descending = in.yStep < 0;
  if (RunOver(in.yStart, in.yEnd, in.yStep) || x < 0 || x >= nx || ny <= 0 || in.storage == nullptr)
    return;
  std::int64_t lo = descending ? in.yEnd + 1 : in.yStart;
  std::int64_t hi = descending ? in.yStart + 1 : in.yEnd;
  // Never outside the grid as it is now.
  lo = std::max<std::int64_t>(lo, 0);
  hi = std::min<std::int64_t>(hi, ny);
  if (lo >= hi) return;

  const ColumnProjection column(run.view, x, nx, ny, in.zoom, in.minHeight);
  column.VisibleRows(lo, hi);
  const float* cells = in.storage + static_cast<std::size_t>(x) * static_cast<std::size_t>(ny);
  const float w = pass.waterLevel;

  if (pass.pass == 0) {
    auto waterCell = [&](std::int64_t y) {
      const float h = cells[y];
      if (!(h < w) || !std::isfinite(h)) return;
      const double vx = column.OffsetX(y);
      if (!InViewX(vx)) return;
      const double vy = column.OffsetY(column.DepthCosE(y), column.HeightTerm(h));
      if (!InViewY(vy)) return;
      sink.Dot(PixelX(vx), static_cast<int>(PixelY(vy)), pass.colour);
    };
    if (descending) {
      for (std::int64_t y = hi - 1; y >= lo; --y) waterCell(y);
    } else {
      for (std::int64_t y = lo; y < hi; ++y) waterCell(y);
    }
    return;
  }

  // The cells go in runs: first everything is projected without a branch on the outcome, so
  // that the divisions of one cell overlap those of the next; then the segments and dots are
  // set in the drawing order.
  struct Projected {
    std::int32_t px;
    std::int32_t py;  // put into kViewTop - 1 .. kFootMaxRow + 1
    std::int32_t pf;
    std::uint8_t reach;    // finite height and a dot column inside the viewport
    std::uint8_t row;      // a row at all
    std::uint8_t terrain;  // not water
    Colour colour;
  };
  constexpr std::int64_t kRun = 256;
  Projected run_[kRun];
  const bool gradient = run.gradient;
  const Colour* shades = run.scene.palette.entries.data();
  auto project = [&](std::int64_t y, Projected& p) {
    const float h = cells[y];
    const double vx = column.OffsetX(y);
    const bool inX = InViewX(vx);
    const double depthCosE = column.DepthCosE(y);
    const double vy = column.OffsetY(depthCosE, column.HeightTerm(h));
    const bool row = std::fabs(vy) < kOffsetLimit;
    p.reach = std::isfinite(h) && inX;
    p.row = row;
    p.terrain = !(h < w);
    p.px = PixelX(inX ? vx : 0.0);
    p.py = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(PixelY(row ? vy : 0.0), kViewTop - 1, kFootMaxRow + 1));
    p.pf = column.FootRow(depthCosE);
    const float shade = std::isfinite(h) ? std::clamp(h, 0.0f, 255.0f) : 0.0f;
    p.colour = gradient ? shades[static_cast<int>(shade)] : kLandColour;
  };
  auto place = [&](const Projected& p) {
    if (!p.reach) return;  // left of the viewport: finished; right of it: no dot either
    const bool hide = hidden();
    if (!hide && !p.terrain) return;
    if (!p.row) return;
    int py = p.py;
    if (hide) {
      py = std::clamp(py, kViewTop, kFootMaxRow);
      sink.Segment(p.px, p.pf, py);
    }
    if (!p.terrain || py < kViewTop || py > kViewBottom) return;
    sink.Dot(p.px, py, p.colour);
  };
  if (descending) {
    for (std::int64_t top = hi; top > lo;) {
      const std::int64_t n = std::min(kRun, top - lo);
      for (std::int64_t i = 0; i < n; ++i) project(top - 1 - i, run_[i]);
      for (std::int64_t i = 0; i < n; ++i) place(run_[i]);
      top -= n;
    }
  } else {
    for (std::int64_t bottom = lo; bottom < hi;) {
      const std::int64_t n = std::min(kRun, hi - bottom);
      for (std::int64_t i = 0; i < n; ++i) project(bottom + i, run_[i]);
      for (std::int64_t i = 0; i < n; ++i) place(run_[i]);
      bottom += n;
    }
  }
}

// One column drawn on the calling thread, straight into the window, with what stands now; box
// 1024 is asked at most once.
void LayeredColumn(DrawRun& run, const PassSetup& pass, std::int32_t x) {
  RenderLoopState& loop = run.scene.loop;
  const ColumnInputs in = TakeInputs(run);
  loop.y = LayeredRowsLeft(loop);
  bool asked = false;
  bool hidden = false;
  auto askHidden = [&] {
    if (!asked) {
      hidden = IsChecked(run.window, res::kCheckHiddenLines);
      asked = true;
    }
    return hidden;
  };
  CanvasSink sink{run.canvas};
  LayeredCells(run, pass, in, x, askHidden, sink);
}

void PlainColumn(DrawRun& run, std::int32_t x) {
  run.scene.loop.y = PlainRowsLeft(run.grid);
  CanvasSink sink{run.canvas};
  PlainCells(run, TakeInputs(run), x, sink);
}

// After the pump of a layered column: the next x from counter, step and bound as they stand (a
// draw that ran inside the pump has left its own there). False when the run is over.
bool AdvanceLayered(RenderLoopState& loop) {
  const std::int64_t next = std::int64_t{loop.x} + loop.xStep;
  if (RunOver(next, loop.xEnd, loop.xStep) || next < std::numeric_limits<std::int32_t>::min() ||
      next > std::numeric_limits<std::int32_t>::max()) {
    loop.x = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        next, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    return false;
  }
  loop.x = static_cast<std::int32_t>(next);
  return true;
}

// After the pump of a plain column: the shared x as it stands after the pump, plus 1.
bool AdvancePlain(RenderLoopState& loop, const data::HeightGrid& grid) {
  const std::int64_t next = std::int64_t{loop.x} + 1;
  loop.x = static_cast<std::int32_t>(
      std::min<std::int64_t>(next, std::numeric_limits<std::int32_t>::max()));
  return next < grid.nx();
}

// ---- Columns shared between threads ----
//
// A batch of consecutive columns is drawn by all threads at once, each column by one thread
// into that thread's buffer. Then the pumps of those columns run on this thread, in column
// order, with the loop counters as the single-threaded draw would leave them. When nothing ran
// in them, the buffers are combined into the window: of all writes to a pixel the one of the
// latest column wins, which is the write the single-threaded order leaves last. When a handler
// is about to run in the pump after column k, or box 1024 has changed there, the batch's columns
// up to k are drawn again on this thread straight into the window (which holds exactly the
// earlier batches), and the rest is dropped; then the handler runs. The next batch starts
// after column k and takes everything afresh, as the single-threaded draw does after a pump.

struct Batch {
  DrawRun* run;
  const PassSetup* pass;  // nullptr for the plain dot plot
  ColumnInputs in;
  bool hidden;
  std::int32_t x0;
  std::int32_t step;
  std::int64_t count;
  std::int64_t pumped = -1;  // the column whose pump runs now
  bool redrawn = false;
};

void DrawBatchColumn(const Batch& b, std::int64_t k, auto& sink) {
  const auto x = static_cast<std::int32_t>(b.x0 + k * b.step);
  if (b.pass == nullptr) {
    PlainCells(*b.run, b.in, x, sink);
  } else {
    LayeredCells(
        *b.run, *b.pass, b.in, x, [h = b.hidden] { return h; }, sink);
  }
}

// The batch's columns up to the one now pumped, on this thread, straight into the window.
void RedrawBatch(void* context) {
  Batch& b = *static_cast<Batch*>(context);
  b.redrawn = true;
  CanvasSink sink{b.run->canvas};
  for (std::int64_t k = 0; k <= b.pumped; ++k) DrawBatchColumn(b, k, sink);
}

void CombineBatch(DrawRun& run, std::uint32_t firstStamp) {
  platform::PixelImage* image = run.canvas.image();
  std::vector<PixelBuffer>& buffers = run.parallel->buffers;
  for (std::size_t t = 0; t < buffers.size(); ++t) {
    const PixelBuffer& mine = buffers[t];
    for (const std::uint32_t i : mine.touched()) {
      const std::uint32_t stamp = mine.StampAt(i);
      bool latest = true;
      for (std::size_t u = 0; u < buffers.size() && latest; ++u) {
        if (u == t) continue;
        const std::uint32_t other = buffers[u].StampAt(i);
        if (other >= firstStamp && other > stamp) latest = false;
      }
      if (!latest) continue;
      const int px = PixelBuffer::ColumnOf(i);
      const int py = PixelBuffer::RowOf(i);
      if (px < image->width && py < image->height)
        image->pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(image->width) +
                      static_cast<std::size_t>(px)] = mine.PixelAt(i);
    }
  }
}

enum class BatchEnd { kGoOn, kRunOver };

// A batch from the shared x on: drawn by all threads, pumped, combined (or, after a handler,
// finished on this thread). kRunOver when the x run has ended.
BatchEnd RunBatch(DrawRun& run, const PassSetup* pass) {
  RenderLoopState& loop = run.scene.loop;
  const data::HeightGrid& grid = run.grid;
  Batch b{&run, pass, TakeInputs(run), false, loop.x, 1, 0};
  const bool layered = pass != nullptr;
  const bool terrain = layered && pass->pass == 1;
  if (layered) b.step = loop.xStep;
  // Columns up to the end of the run, as the single-threaded loop would take them.
  const std::int64_t end = layered ? loop.xEnd : std::max<std::int64_t>(grid.nx(), 1);
  std::int64_t count = (end - b.x0) * b.step;
  if (count < 1) count = 1;
  const std::int64_t perBatch =
      std::max<std::int64_t>(1, Threading().batchCells / std::max<std::int32_t>(grid.ny(), 1));
  b.count = std::min({count, perBatch, run.batchColumns});
  if (terrain) b.hidden = IsChecked(run.window, res::kCheckHiddenLines);
  const std::int32_t rowsLeft = layered ? LayeredRowsLeft(loop) : PlainRowsLeft(grid);

  Parallel& par = *run.parallel;
  const std::uint32_t firstStamp = par.nextStamp;
  par.nextStamp += static_cast<std::uint32_t>(b.count);
  std::atomic<std::int64_t> next{0};
  const std::int64_t chunk = std::max<std::int64_t>(1, b.count / (8 * par.workers.count()));
  const bool dealt = Threading().dealt;
  const std::function<void(int)> job = [&](int t) {
    PixelBuffer& buffer = par.buffers[static_cast<std::size_t>(t)];
    buffer.BeginBatch(firstStamp);
    if (dealt) {
      for (std::int64_t k = t; k < b.count; k += par.workers.count()) {
        buffer.BeginColumn(firstStamp + static_cast<std::uint32_t>(k));
        DrawBatchColumn(b, k, buffer);
      }
      return;
    }
    for (;;) {
      const std::int64_t k0 = next.fetch_add(chunk, std::memory_order_relaxed);
      if (k0 >= b.count) return;
      const std::int64_t k1 = std::min(b.count, k0 + chunk);
      for (std::int64_t k = k0; k < k1; ++k) {
        buffer.BeginColumn(firstStamp + static_cast<std::uint32_t>(k));
        DrawBatchColumn(b, k, buffer);
      }
    }
  };
  par.workers.Run(job);

  struct Disarm {
    ~Disarm() { platform::SetBeforeHandler(nullptr, nullptr); }
  } disarm;
  for (std::int64_t k = 0; k < b.count; ++k) {
    loop.x = static_cast<std::int32_t>(b.x0 + k * b.step);
    loop.y = rowsLeft;
    b.pumped = k;
    platform::SetBeforeHandler(&RedrawBatch, &b);
    Pump(run);
    platform::SetBeforeHandler(nullptr, nullptr);
    if (!b.redrawn && terrain && IsChecked(run.window, res::kCheckHiddenLines) != b.hidden)
      RedrawBatch(&b);
    const bool goOn = layered ? AdvanceLayered(loop) : AdvancePlain(loop, grid);
    if (!goOn && k + 1 < b.count && !b.redrawn) RedrawBatch(&b);  // the run ended early
    if (b.redrawn) {
      run.batchColumns = 2 * (k + 1);
      return goOn ? BatchEnd::kGoOn : BatchEnd::kRunOver;
    }
    if (!goOn) {
      CombineBatch(run, firstStamp);
      return BatchEnd::kRunOver;
    }
  }
  CombineBatch(run, firstStamp);
  if (run.batchColumns < std::numeric_limits<std::int64_t>::max() / 2) run.batchColumns *= 2;
  return BatchEnd::kGoOn;
}

// Whether the columns from here on are shared between threads; sets them up on first use.
bool Shared(DrawRun& run) {
  if (run.threads < 2) return false;
  const data::HeightGrid& grid = run.grid;
  // The stamps of both passes must fit 32 bits: grids of 2^30 columns or more are drawn alone.
  if (!grid.hasStorage() || std::int64_t{grid.nx()} * grid.ny() < Threading().minCells ||
      grid.nx() >= (std::int32_t{1} << 30))
    return false;
  if (!run.parallel) {
    try {
      run.parallel = std::make_unique<Parallel>(run.threads);
    } catch (const std::exception&) {  // no threads or no buffers to be had: draw alone
      run.threads = 1;
      return false;
    }
  }
  return true;
}

void DrawPlain(DrawRun& run) {
  RenderLoopState& loop = run.scene.loop;
  loop.x = 0;
  if (run.grid.nx() <= 0) return;
  for (;;) {
    // Asked afresh at every batch: a handler in a pump may have changed the grid.
    if (Shared(run)) {
      const BatchEnd end = RunBatch(run, nullptr);
      if (end == BatchEnd::kRunOver) return;
      continue;
    }
    PlainColumn(run, loop.x);
    Pump(run);
    if (!AdvancePlain(loop, run.grid)) return;
  }
}

void DrawLayered(DrawRun& run) {
  RenderLoopState& loop = run.scene.loop;
  const data::HeightGrid& grid = run.grid;
  loop.pass = 0;
  for (;;) {
    PassSetup pass{loop.pass, loop.pass == 0 ? kWaterColour : kLandColour, grid.minHeight() + 2.0f};

    const double a = ReduceAzimuth(run.azimuth);
    char text[64];
    FormatInCLocale(text, sizeof text, "%5.1f", a);
    run.window.SetWindowText(res::kEditAzimuth, text);

    const CellOrder order = OrderFor(a);
    const std::int32_t nx = grid.nx();
    const std::int32_t ny = grid.ny();
    loop.x = order.xDescends ? nx - 1 : 0;
    loop.xEnd = order.xDescends ? -1 : nx;
    loop.xStep = order.xDescends ? -1 : 1;
    loop.yStart = order.yDescends ? ny - 1 : 0;
    loop.yEnd = order.yDescends ? -1 : ny;
    loop.yStep = order.yDescends ? -1 : 1;

    if (nx > 0) {
      for (;;) {
        if (Shared(run)) {
          const BatchEnd end = RunBatch(run, &pass);
          if (end == BatchEnd::kRunOver) break;
          continue;
        }
        LayeredColumn(run, pass, loop.x);
        Pump(run);
        if (!AdvanceLayered(loop)) break;
      }
    }
    ++loop.pass;
    if (loop.pass >= 2) return;
  }
}

// ---- Closing steps ----

void CloseDraw(DrawRun& run) {
  const std::string text = run.window.GetWindowText(res::kEditRedrawTiming, 10);
  const unsigned interval = RedrawInterval(text);
  run.window.KillTimer(kRedrawTimer);
  run.window.SetTimer(kRedrawTimer, interval);
}

}  // namespace

DrawThreading& Threading() {
  static DrawThreading threading;
  return threading;
}

unsigned RedrawInterval(const std::string& text) {
  // Only the first 9 characters take part, as the box is read into 10 with the terminator.
  const std::size_t n = std::min<std::size_t>(text.size(), 9);
  std::size_t i = 0;
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < n && space(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t value = 0;  // at most 9 digits: no overflow
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  const std::int32_t number = static_cast<std::int32_t>(negative ? -value : value);
  return static_cast<unsigned>(number);  // as the platform takes it: unsigned
}

void DrawMesh(platform::Window& window, Scene& scene, double azimuth, double elevation) {
  DrawMesh(window, scene.grid, scene, azimuth, elevation);
}

void DrawMesh(platform::Window& window, const data::HeightGrid& grid, Scene& scene, double azimuth,
              double elevation) {
  // A draw inside another draw runs to its end without letting further messages in, so draws
  // nest at most two deep.
  const bool nested = scene.drawDepth > 0;
  ++scene.drawDepth;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{scene.drawDepth};

  DrawRun run{window, grid, scene, window.GetDC(), {}, false, !nested, azimuth, 1, nullptr};
  if (run.canvas.trace() == nullptr && run.canvas.image() != nullptr) {
    const int threads = Threading().threads > 0
                            ? Threading().threads
                            : static_cast<int>(std::thread::hardware_concurrency());
    run.threads = std::clamp(threads, 1, 8);
  }
  struct Release {
    DrawRun& run;
    ~Release() { run.window.ReleaseDC(run.canvas); }
  } release{run};

  const double a = azimuth * kDegreesToRadians;
  const double e = elevation * kDegreesToRadians;
  run.gradient = IsChecked(window, res::kCheckGradient);
  run.view.cosA = std::cos(a);
  run.view.sinA = std::sin(a);
  run.view.cosE = std::cos(e);
  run.canvas.FillSolidRect(kViewLeft, kViewTop, kViewWidth, kViewHeight, platform::kBlack);
  const double range =
      static_cast<double>(grid.maxHeight()) - static_cast<double>(grid.minHeight());
  run.view.d = Quotient(range, std::sin(e) * scene.view.emphasis * 120.0);

  try {
    if (IsChecked(window, res::kCheckWater)) {
      DrawLayered(run);
    } else {
      DrawPlain(run);
    }
  } catch (...) {
    CloseDraw(run);
    throw;
  }
  CloseDraw(run);
}

}  // namespace korvane::render
