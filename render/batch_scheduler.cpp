#include "render/batch_scheduler.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <limits>
#include <memory>

#include "platform/dispatch.h"
#include "platform/work_pool.h"
#include "render/mesh_cells.h"

namespace korvane::render::detail {

// A batch of consecutive columns is drawn by all threads at once, each column by one thread
// into that thread's buffer. Then the pumps of those columns run on this thread, in column
// order, with the loop counters as the single-threaded draw would leave them. When nothing ran
// in them, the buffers are combined into the canvas: of all writes to a pixel the one of the
// latest column wins, which is the write the single-threaded order leaves last. When a handler
// is about to run in the pump after column k, or the hidden-lines option has changed there,
// the batch's columns up to k are drawn again on this thread straight into the canvas (which
// holds exactly the earlier batches), and the rest is dropped; then the handler runs. The next
// batch starts after column k and takes everything afresh, as the single-threaded draw does
// after a pump.

namespace {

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

// The batch's columns up to the one now pumped, on this thread, straight into the canvas.
void RedrawBatch(void* context) {
  Batch& b = *static_cast<Batch*>(context);
  b.redrawn = true;
  CanvasSink sink{b.run->canvas};
  for (std::int64_t k = 0; k <= b.pumped; ++k) DrawBatchColumn(b, k, sink);
}

// Of all writes to a pixel in this batch, the one of the latest column, into the canvas.
void CombineBatch(DrawRun& run, std::uint32_t firstStamp) {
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
      run.canvas.SetPixelV(mine.ColumnOf(i), mine.RowOf(i),
                           platform::ColourFromPixel(mine.PixelAt(i)));
    }
  }
}

}  // namespace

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
      std::max<std::int64_t>(1, run.threading.batchCells / std::max<std::int32_t>(grid.ny(), 1));
  b.count = std::min({count, perBatch, run.batchColumns});
  if (terrain) b.hidden = run.host.HiddenLines();
  const std::int32_t rowsLeft = layered ? LayeredRowsLeft(loop) : PlainRowsLeft(grid);

  Parallel& par = *run.parallel;
  const std::uint32_t firstStamp = par.nextStamp;
  par.nextStamp += static_cast<std::uint32_t>(b.count);
  // Every buffer, also one that a smaller share of threads leaves out, starts the batch clean.
  for (PixelBuffer& buffer : par.buffers) buffer.BeginBatch(firstStamp);
  std::atomic<std::int64_t> next{0};
  const bool dealt = run.threading.dealt;
  const std::function<void(int, int)> job = [&](int t, int n) {
    PixelBuffer& buffer = par.buffers[static_cast<std::size_t>(t)];
    if (dealt) {
      for (std::int64_t k = t; k < b.count; k += n) {
        buffer.BeginColumn(firstStamp + static_cast<std::uint32_t>(k));
        DrawBatchColumn(b, k, buffer);
      }
      return;
    }
    const std::int64_t chunk = std::max<std::int64_t>(1, b.count / (8 * n));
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
  run.threading.pool->Run(run.threads, job);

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
    if (!b.redrawn && terrain && run.host.HiddenLines() != b.hidden) RedrawBatch(&b);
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
  if (run.threads < 2 || run.threading.pool == nullptr) return false;
  const data::HeightGrid& grid = run.grid;
  // The stamps of both passes must fit 32 bits: grids of 2^30 columns or more are drawn alone.
  if (!grid.hasStorage() || std::int64_t{grid.nx()} * grid.ny() < run.threading.minCells ||
      grid.nx() >= (std::int32_t{1} << 30))
    return false;
  if (!run.parallel) {
    try {
      run.parallel = std::make_unique<Parallel>(run.threads, run.viewport);
    } catch (const std::exception&) {  // no buffers to be had: draw alone
      run.threads = 1;
      return false;
    }
  }
  return true;
}

}  // namespace korvane::render::detail
