#include "data/grid_pages.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace korvane::data {

bool BringInPages(HeightGrid& grid, ReadHost& host, const ReadOptions& options,
                  const std::shared_ptr<PageFill>& shared) {
  const std::uint64_t bytes = grid.StorageBytes();
  if (!grid.hasStorage() || bytes == 0 || bytes < options.pageFillBytes) return true;
  const std::shared_ptr<PageFill> fill = shared ? shared : grid.NewPageFill(options.pageFillWay);
  const std::uint64_t id = grid.storageId();
  bool goOn = true;
  PartsRunner run = options.runParts ? options.runParts : PartsRunner(RunWithOwnThread);
  if (options.pool != nullptr) {
    run = [pool = options.pool](int parts, const std::function<void(int, int)>& job) {
      pool->Run(parts, job);
    };
  }
  run(2, [&](int t, int n) {
    if (t == 1) {
      fill->Run();
      return;
    }
    if (n < 2 && !shared) return;  // no helper: nothing to wait for
    using Clock = std::chrono::steady_clock;
    // A pump at once (the release and allocation before it took their time), then every
    // kFillPumpMs while the helpers work (a chunk takes about a millisecond).
    goOn = host.Pump();
    auto lastPump = Clock::now();
    while (goOn && !fill->done() && !fill->stopped()) {
      // Without a helper of its own the fill has only the shared one: this thread takes chunks
      // too, as it does where the host's pumps show nothing. Otherwise it only pumps, so that
      // nothing long runs between two pumps.
      const bool takes = options.sharePages || (shared && n < 2);
      if (!takes || !fill->RunOne()) std::this_thread::sleep_for(std::chrono::microseconds(500));
      if (Clock::now() - lastPump >= std::chrono::milliseconds(kFillPumpMs)) {
        goOn = host.Pump();
        lastPump = Clock::now();
      }
    }
    if (goOn) return;
    fill->Stop();  // a superseded read's grid may outlive it: the helper's part ends now
  });
  // A helper that found no thread, or a run that returned early, leaves the rest to the reader.
  // Either way the helper has returned: the cells are the reader's alone again.
  if (grid.storageId() == id) grid.EndPageFill();
  return goOn;
}

bool UpdateRangePumping(HeightGrid& grid, ReadHost& host, const ReadOptions& options) {
  const std::uint64_t bytes = grid.StorageBytes();
  if (!grid.hasStorage() || bytes < options.pageFillBytes) {
    grid.UpdateRange();
    return true;
  }
  return grid.UpdateRange([&] { return host.Pump(); },
      options.rangeChunkCells != 0 ? options.rangeChunkCells : kRangeChunkCells);
}

}  // namespace korvane::data
