// Times the raster reader in one process: each round reads the file through ReadGdalFile, with
// a host that watches the gaps between pumps and a pool of one helper, as the viewer reads.
// Prints the median read and the longest gap.
//   gdal_read FILE [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "data/gdal_reader.h"
#include "platform/work_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct GapHost : korvane::data::ReadHost {
  Clock::time_point last;
  double longest = 0;
  bool Pump() override {
    const auto now = Clock::now();
    longest = std::max(longest, Ms(now - last));
    last = now;
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: gdal_read FILE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc == 3 ? std::max(1, std::atoi(argv[2])) : 1;
  korvane::platform::WorkPool pool(1);
  std::vector<double> totals;
  double gap = 0;
  for (int round = 0; round < rounds; ++round) {
    korvane::data::HeightGrid grid;
    GapHost host;
    host.last = Clock::now();
    const auto start = host.last;
    const korvane::data::ReadOutcome outcome = korvane::data::ReadGdalFile(argv[1], grid, host, 1, &pool);
    const auto end = Clock::now();
    if (!outcome.ok()) {
      std::fprintf(stderr, "gdal_read: %s: %s\n", argv[1], outcome.detail.c_str());
      return 1;
    }
    totals.push_back(Ms(end - start));
    gap = std::max({gap, host.longest, Ms(end - host.last)});
  }
  std::sort(totals.begin(), totals.end());
  std::printf("read_ms=%.1f max_gap_ms=%.2f\n", totals[totals.size() / 2], gap);
  return 0;
}
