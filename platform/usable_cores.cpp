#include "platform/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <thread>

namespace korvane::platform {

int UsableCores() {
  // A set of CPU_SETSIZE (1024) CPUs first. The kernel refuses a set smaller than the CPUs it
  // may have (EINVAL), so a larger machine gets a set twice as large until one is taken.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(cpus);
    const bool read = sched_getaffinity(0, bytes, set) == 0;
    const int error = errno;
    const int count = read ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (count > 0) return count;
    if (read || error != EINVAL) break;
  }
  const unsigned online = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp<unsigned>(online, 1, INT_MAX));
}

}  // namespace korvane::platform
