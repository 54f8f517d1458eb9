#include "data/grid_pages.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

namespace korvane::data {

bool BringInPages(HeightGrid& grid, ReadHost& host, const ReadOptions& options) {
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(grid.nx()) * static_cast<std::uint64_t>(grid.ny()) * sizeof(float);
  if (!grid.hasStorage() || bytes == 0 || bytes < options.pageFillBytes) return true;
  const std::shared_ptr<PageFill> fill = grid.NewPageFill(options.pageFillWay);
  const std::uint64_t id = grid.storageId();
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
    if (n < 2) return;  // no helper: nothing to wait for
    using Clock = std::chrono::steady_clock;
    // A pump at once (the release and allocation before it took their time), then every
    // kFillPumpMs while the helper works.
    host.Pump();
    auto lastPump = Clock::now();
    while (!fill->done() && !fill->stopped()) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      if (Clock::now() - lastPump >= std::chrono::milliseconds(kFillPumpMs)) {
        host.Pump();
        lastPump = Clock::now();
      }
    }
  });
  // A helper that found no thread, or a run that returned early, leaves the rest to the reader.
  return grid.storageId() == id;
}

bool UpdateRangePumping(HeightGrid& grid, ReadHost& host, const ReadOptions& options) {
  constexpr std::size_t kRangeChunkCells = std::size_t{4} << 20;  // 16 MiB, a few milliseconds
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(grid.nx()) * static_cast<std::uint64_t>(grid.ny()) * sizeof(float);
  if (!grid.hasStorage() || bytes < options.pageFillBytes) {
    grid.UpdateRange();
    return true;
  }
  const std::uint64_t id = grid.storageId();
  return grid.UpdateRange(
      [&] {
        host.Pump();
        return grid.storageId() == id;
      },
      options.rangeChunkCells != 0 ? options.rangeChunkCells : kRangeChunkCells);
}

}  // namespace korvane::data
