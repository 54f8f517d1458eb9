// "All cores" are the cores the process may run on: with the calling thread's affinity narrowed
// to one CPU, then two, platform::UsableCores, korvane-render's default -j and the viewer's draw
// threads all count those and not every CPU of the machine.
#include "platform/usable_cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tools/render_options.h"
#include "ui/dialog_draw.h"

namespace korvane::platform {
namespace {

// The CPUs the calling thread may run on now.
std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0) << std::strerror(errno);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

// Keeps the calling thread on the given CPUs while it lives, then gives it its mask back.
class ThreadPinnedTo {
 public:
  explicit ThreadPinnedTo(const std::vector<int>& cpus) {
    CPU_ZERO(&saved_);
    EXPECT_EQ(sched_getaffinity(0, sizeof saved_, &saved_), 0) << std::strerror(errno);
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    pinned_ = sched_setaffinity(0, sizeof set, &set) == 0;
    EXPECT_TRUE(pinned_) << std::strerror(errno);
  }
  ~ThreadPinnedTo() {
    if (pinned_) {
      EXPECT_EQ(sched_setaffinity(0, sizeof saved_, &saved_), 0) << std::strerror(errno);
    }
  }
  ThreadPinnedTo(const ThreadPinnedTo&) = delete;
  ThreadPinnedTo& operator=(const ThreadPinnedTo&) = delete;

 private:
  cpu_set_t saved_;
  bool pinned_ = false;
};

int DefaultJobs() {
  const char* argv[] = {"korvane-render", "-o", "out.png", "in.ms2"};
  tools::Options options;
  std::string error;
  EXPECT_EQ(tools::ParseOptions(4, argv, options, error), tools::ParseResult::kRun) << error;
  return options.jobs;
}

TEST(UsableCores, AreTheCpusOfTheAffinityMask) {
  const std::vector<int> allowed = AllowedCpus();
  ASSERT_FALSE(allowed.empty());
  EXPECT_EQ(UsableCores(), static_cast<int>(allowed.size()));
  for (int count : {1, 2}) {
    SCOPED_TRACE(std::to_string(count) + " CPU(s)");
    if (static_cast<int>(allowed.size()) < count) {
      GTEST_SKIP() << "this process may run on " << allowed.size() << " CPU(s) only";
    }
    const std::vector<int> cpus(allowed.begin(), allowed.begin() + count);
    ThreadPinnedTo pinned(cpus);
    EXPECT_EQ(AllowedCpus(), cpus);
    EXPECT_EQ(UsableCores(), count);
    EXPECT_EQ(DefaultJobs(), count);
    // The viewer's pool: a draw thread per core, and one more for a read's helpers.
    ui::DialogDrawer drawer;
    EXPECT_EQ(drawer.Pool().size(), count + 1);
  }
  EXPECT_EQ(UsableCores(), static_cast<int>(allowed.size()));
}

}  // namespace
}  // namespace korvane::platform
