// Where a producer and a consumer on different threads meet: at most `capacity` items wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace korvane::platform {

// The room for the items is taken once, when the queue is made: Push and Pop move items and
// allocate nothing, so that a producer has no failure of its own to report.
template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t capacity) : slots_(capacity < 1 ? 1 : capacity) {}

  // Waits for room; false (item dropped) once the queue is closed.
  bool Push(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return closed_ || size_ < slots_.size(); });
    if (closed_) return false;
    slots_[(first_ + size_) % slots_.size()] = std::move(item);
    ++size_;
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
    if (drop) {
      for (; size_ > 0; --size_, first_ = (first_ + 1) % slots_.size()) slots_[first_] = T();
    }
    ready_.notify_all();
    room_.notify_all();
  }

 private:
  Popped Take(T& item, const std::chrono::milliseconds* wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto any = [&] { return closed_ || size_ > 0; };
    if (wait == nullptr) {
      ready_.wait(lock, any);
    } else if (!ready_.wait_for(lock, *wait, any)) {
      return Popped::kTimedOut;
    }
    if (size_ == 0) return Popped::kClosed;
    item = std::move(slots_[first_]);
    first_ = (first_ + 1) % slots_.size();
    --size_;
    room_.notify_one();
    return Popped::kItem;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::vector<T> slots_;  // items first_ .. first_ + size_ - 1, modulo the capacity
  std::size_t first_ = 0;
  std::size_t size_ = 0;
  bool closed_ = false;
};

}  // namespace korvane::platform
