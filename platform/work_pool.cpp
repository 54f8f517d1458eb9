#include "platform/work_pool.h"

#include <algorithm>

namespace korvane::platform {

struct WorkPool::TaskState {
  std::function<void()> job;
  bool done = false;  // under the pool's mutex
  std::exception_ptr failure;
};

WorkPool::WorkPool(int helpers, const StartCheck& check) {
  try {
    threads_.reserve(static_cast<std::size_t>(std::max(helpers, 0)));
  } catch (const std::exception&) {
    return;  // no room for the threads: the calling thread alone
  }
  for (int i = 0; i < helpers; ++i) {
    try {
      if (check) check(i);
      threads_.emplace_back([this](std::stop_token stop) { Loop(stop); });
    } catch (const std::exception&) {
      break;  // fewer helpers; those that run stay
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++free_;
  }
}

WorkPool::~WorkPool() {
  for (std::jthread& t : threads_) t.request_stop();
  {
    // Taken so that no helper misses the stop between its check and its wait.
    std::lock_guard<std::mutex> lock(mutex_);
  }
  wake_.notify_all();
  threads_.clear();  // joins
}

void WorkPool::Run(int parts, const std::function<void(int t, int n)>& job) {
  int n = 1;
  if (parts > 1) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sharing_ == std::thread::id()) n = std::min(parts, 1 + free_);
    if (n > 1) {
      sharing_ = std::this_thread::get_id();
      free_ -= n - 1;  // promised to this job's parts
      job_ = &job;
      parts_ = n;
      next_ = 1;
      pending_ = n - 1;
      failure_ = nullptr;
    }
  }
  if (n == 1) {
    job(0, 1);
    return;
  }
  wake_.notify_all();
  std::exception_ptr mine;
  try {
    job(0, n);
  } catch (...) {
    mine = std::current_exception();
  }
  // Never return while a helper still runs a part: the job and what it refers to live on the
  // caller's stack. Every part was promised to a helper that was free, so each is taken.
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return pending_ == 0; });
  job_ = nullptr;
  parts_ = next_ = 0;
  sharing_ = std::thread::id();
  if (!mine) mine = std::exchange(failure_, nullptr);
  failure_ = nullptr;
  lock.unlock();
  if (mine) std::rethrow_exception(mine);
}

WorkPool::Task WorkPool::Start(std::function<void()> job) noexcept {
  try {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (free_ == 0) return Task();
    }
    auto state = std::make_shared<TaskState>();
    state->job = std::move(job);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (free_ == 0) return Task();  // taken meanwhile (by a Run on another thread)
      tasks_.push_back(state);
      --free_;
    }
    wake_.notify_all();
    return Task(this, std::move(state));
  } catch (...) {
    return Task();  // no memory to hand the job over: the caller does it
  }
}

void WorkPool::Loop(std::stop_token stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // What was promised to a helper is run even once the pool is stopping.
    if (!wake_.wait(lock, stop, [this] { return next_ < parts_ || !tasks_.empty(); })) return;
    if (next_ < parts_) {
      const std::function<void(int, int)>* job = job_;
      const int t = next_++;
      const int n = parts_;
      lock.unlock();
      std::exception_ptr failed;
      try {
        (*job)(t, n);
      } catch (...) {
        failed = std::current_exception();
      }
      lock.lock();
      if (failed && !failure_) failure_ = failed;
      ++free_;
      if (--pending_ == 0) done_.notify_one();
      continue;
    }
    std::shared_ptr<TaskState> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    try {
      task->job();
    } catch (...) {
      task->failure = std::current_exception();
    }
    task->job = nullptr;  // what it holds goes before its starter hears that it is done
    lock.lock();
    task->done = true;
    ++free_;
    finished_.notify_all();
  }
}

WorkPool::Task::Task(Task&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), state_(std::move(other.state_)) {}

WorkPool::Task& WorkPool::Task::operator=(Task&& other) noexcept {
  if (this != &other) {
    WaitDone();
    pool_ = std::exchange(other.pool_, nullptr);
    state_ = std::move(other.state_);
  }
  return *this;
}

WorkPool::Task::~Task() {
  WaitDone();
}

void WorkPool::Task::WaitDone() {
  if (!state_) return;
  std::unique_lock<std::mutex> lock(pool_->mutex_);
  pool_->finished_.wait(lock, [this] { return state_->done; });
}

void WorkPool::Task::Wait() {
  WaitDone();
  const std::shared_ptr<TaskState> state = std::exchange(state_, nullptr);
  pool_ = nullptr;
  if (state && state->failure) std::rethrow_exception(state->failure);
}

}  // namespace korvane::platform
