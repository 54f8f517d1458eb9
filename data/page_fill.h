// Bringing the pages of a new grid into memory on another thread, while the reader goes on.
//
// A grid of a few hundred MiB comes from the system as pages that exist only once written; the
// first write of each costs a fault and the zeroing of the page. An MS2 or BMP read writes every
// column from its first block of lines on, so that block alone would fault in the whole grid on
// the reading thread, with no pump in between. A PageFill takes that work to helper threads,
// one chunk at a time, in address order (several threads may take chunks of one fill at once);
// the reader pumps until it is done, and then stores into pages that are there.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace korvane::data {

class PageFill {
 public:
  // How the pages are brought in: asked of the kernel at once (MADV_POPULATE_WRITE, Linux 5.14
  // and later), or, where the kernel refuses that, by touching one byte of each page.
  enum class Way { kPopulate, kTouch };

  // The pages of the bytes begin .. begin + bytes, which stay allocated until Stop has returned
  // and hold zeros until Done (nothing else writes them meanwhile).
  PageFill(void* begin, std::size_t bytes, Way way = Way::kPopulate);
  PageFill(const PageFill&) = delete;
  PageFill& operator=(const PageFill&) = delete;

  // Brings the pages in, first to last, until no chunk is left to take or Stop is called. On a
  // helper; other threads may run it (or RunOne) at the same time, each taking the next chunk.
  void Run();
  // Brings the next chunk in on this thread; false where none is left to take or the fill was
  // stopped.
  bool RunOne();
  // Once this returns no chunk is being brought in and none will be: the owner may free the
  // bytes. From the owner's thread, at any time (before, during or after Run).
  void Stop();

  // Every chunk is in (none was left out by Stop).
  bool done() const { return done_.load(std::memory_order_acquire); }
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }

 private:
  bool Populate(char* from, std::size_t bytes);

  char* begin_;
  std::size_t bytes_;
  std::mutex lock_;  // what follows
  std::condition_variable idle_;
  Way way_;
  std::uintptr_t next_;  // the first byte of the next chunk to take
  int busy_ = 0;         // chunks being brought in now
  std::atomic<bool> stopped_{false};
  std::atomic<bool> done_{false};
};

// Runs job(t, n) for t = 0 .. n - 1, n = min(parts, the threads that can be had), and returns
// once every part has returned: part 0 on the calling thread, the others on helpers. (The shape
// of the shared worker pool's Run.)
using PartsRunner = std::function<void(int parts, const std::function<void(int t, int n)>& job)>;

// A PartsRunner with one helper thread made for the call (none where no thread can be had).
void RunWithOwnThread(int parts, const std::function<void(int t, int n)>& job);

}  // namespace korvane::data
