// Threads made once and kept, that run one job at a time next to the calling thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace korvane::platform {

class WorkPool {
 public:
  // Called before helper `index` (from 0) is started; what it throws counts as a failed start
  // (a test's way to make thread creation fail).
  using StartCheck = std::function<void(int index)>;

  // Starts up to `helpers` threads. A thread that cannot be started leaves the pool smaller, down
  // to none: the calling thread then does all the work.
  explicit WorkPool(int helpers, const StartCheck& check = nullptr);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // The calling thread plus the helpers that started.
  int size() const { return static_cast<int>(threads_.size()) + 1; }

  // Runs job(t, n) for t = 0 .. n - 1, with n = min(parts, size()), and returns once every part
  // has returned: t = 0 on the calling thread, the others on helpers. A part that throws does not
  // stop the others; once all have returned, the first exception is thrown again here. A job
  // started while another runs on this pool (from inside a part) runs all on the calling thread.
  void Run(int parts, const std::function<void(int t, int n)>& job);

 private:
  void Loop(std::stop_token stop, int id);

  std::vector<std::jthread> threads_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable done_;
  const std::function<void(int, int)>* job_ = nullptr;
  int parts_ = 0;    // of the job that runs now
  int pending_ = 0;  // helper parts not yet returned
  std::uint64_t generation_ = 0;
  std::exception_ptr failure_;
  std::mutex running_;  // held by the Run that uses the helpers
};

}  // namespace korvane::platform
