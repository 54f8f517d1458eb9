// Threads made once and kept: they run the parts of one job next to the calling thread, and
// tasks of their own that run while the caller goes on.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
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
  // Every Task must have been waited for (or destroyed) first.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // The calling thread plus the helpers that started.
  int size() const { return static_cast<int>(threads_.size()) + 1; }

  // Runs job(t, n) for t = 0 .. n - 1, with n = min(parts, 1 + the helpers free now), and
  // returns once every part has returned: t = 0 on the calling thread, the others on helpers. A
  // helper that runs a Task is not free, and Run never waits for one: whatever a task waits for,
  // Run ends. A part that throws does not stop the others; once all have returned, the first
  // exception is thrown again here. A job started while another runs on this pool (from inside a
  // part) runs all on the calling thread.
  void Run(int parts, const std::function<void(int t, int n)>& job);

 private:
  struct TaskState;

 public:
  // A job that runs on one helper while its starter goes on. Waiting for it (Wait, or the
  // destructor) is the only way it ends before its helper is free again, so that nothing it
  // refers to can go first.
  class Task {
   public:
    Task() = default;
    Task(Task&& other) noexcept;
    Task& operator=(Task&& other) noexcept;
    // Waits; what the job threw is dropped.
    ~Task();

    // Whether a job was started (false: it runs nowhere, and is the caller's to do).
    explicit operator bool() const { return state_ != nullptr; }
    // Returns once the job has returned, throwing what it threw. Nothing to wait for once waited.
    void Wait();

   private:
    friend class WorkPool;
    Task(WorkPool* pool, std::shared_ptr<TaskState> state)
        : pool_(pool), state_(std::move(state)) {}
    void WaitDone();

    WorkPool* pool_ = nullptr;
    std::shared_ptr<TaskState> state_;
  };

  // Gives job to a helper that is free now and returns at once; an empty Task when none is free
  // or the job cannot be handed over. Never throws.
  Task Start(std::function<void()> job) noexcept;

 private:
  void Loop(std::stop_token stop);

  std::vector<std::jthread> threads_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable done_;      // the parts of Run's job have all returned
  std::condition_variable finished_;  // a task has returned
  // Helpers neither running anything nor promised a part or a task that waits for them.
  int free_ = 0;
  // The job that Run shares now: parts next_ .. parts_ - 1 wait for a helper.
  const std::function<void(int, int)>* job_ = nullptr;
  int parts_ = 0;
  int next_ = 0;
  int pending_ = 0;  // helper parts not yet returned
  std::exception_ptr failure_;
  std::deque<std::shared_ptr<TaskState>> tasks_;  // started, not yet taken by a helper
  // The thread whose Run shares its job with the helpers now (none: no job is shared), under
  // mutex_. A Run while it is set, from that thread (inside a part or a pump of it) or another,
  // runs alone.
  std::thread::id sharing_;
};

}  // namespace korvane::platform
