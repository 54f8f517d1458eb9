// Where a producer and a consumer on different threads meet: at most `capacity` items wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace korvane::platform {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

  // Waits for room; false (item dropped) once the queue is closed.
  bool Push(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    ready_.notify_one();
    return true;
  }

  enum class Popped { kItem, kClosed, kTimedOut };

  // Waits for an item; kClosed once the queue is closed and nothing waits in it.
  Popped Pop(T& item) { return Take(item, nullptr); }
  // The same, waiting at most `wait`.
  Popped PopFor(T& item, std::chrono::milliseconds wait) { return Take(item, &wait); }

  // No more pushes; what waits in the queue can still be taken, unless `drop`.
  void Close(bool drop = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    if (drop) items_.clear();
    ready_.notify_all();
    room_.notify_all();
  }

 private:
  Popped Take(T& item, const std::chrono::milliseconds* wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto any = [&] { return closed_ || !items_.empty(); };
    if (wait == nullptr) {
      ready_.wait(lock, any);
    } else if (!ready_.wait_for(lock, *wait, any)) {
      return Popped::kTimedOut;
    }
    if (items_.empty()) return Popped::kClosed;
    item = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return Popped::kItem;
  }

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace korvane::platform
