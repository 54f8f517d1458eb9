#include "platform/work_pool.h"

#include <algorithm>

namespace korvane::platform {

WorkPool::WorkPool(int helpers, const StartCheck& check) {
  try {
    threads_.reserve(static_cast<std::size_t>(std::max(helpers, 0)));
  } catch (const std::exception&) {
    return;  // no room for the threads: the calling thread alone
  }
  for (int i = 0; i < helpers; ++i) {
    try {
      if (check) check(i);
      threads_.emplace_back([this, i](std::stop_token stop) { Loop(stop, i + 1); });
    } catch (const std::exception&) {
      break;  // fewer helpers; those that run stay
    }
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
  std::unique_lock<std::mutex> owner(running_, std::try_to_lock);
  const int n = owner.owns_lock() ? std::clamp(parts, 1, size()) : 1;
  if (n == 1) {
    job(0, 1);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job;
    parts_ = n;
    pending_ = n - 1;
    failure_ = nullptr;
    ++generation_;
  }
  wake_.notify_all();
  std::exception_ptr mine;
  try {
    job(0, n);
  } catch (...) {
    mine = std::current_exception();
  }
  // Never return while a helper still runs a part: the job and what it refers to live on the
  // caller's stack.
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return pending_ == 0; });
  job_ = nullptr;
  if (!mine) mine = std::exchange(failure_, nullptr);
  failure_ = nullptr;
  lock.unlock();
  if (mine) std::rethrow_exception(mine);
}

void WorkPool::Loop(std::stop_token stop, int id) {
  std::uint64_t seen = 0;
  for (;;) {
    const std::function<void(int, int)>* job = nullptr;
    int n = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!wake_.wait(lock, stop, [&] { return generation_ != seen; })) return;
      seen = generation_;
      if (id >= parts_) continue;  // not needed for this job
      job = job_;
      n = parts_;
    }
    std::exception_ptr failed;
    try {
      (*job)(id, n);
    } catch (...) {
      failed = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed && !failure_) failure_ = failed;
    if (--pending_ == 0) done_.notify_one();
  }
}

}  // namespace korvane::platform
