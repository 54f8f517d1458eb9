#include "data/page_fill.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <thread>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older C headers lack the name
#endif

namespace korvane::data {

namespace {

// A chunk is one huge page where the kernel gives them (one fault, about a millisecond on the
// development machine), and the wait of Stop is at most one chunk. Touching 4 KiB pages one by
// one costs far more a page, so that way takes smaller chunks.
constexpr std::uintptr_t kPopulateChunk = std::uintptr_t{2} << 20;
constexpr std::uintptr_t kTouchChunk = std::uintptr_t{256} << 10;

std::uintptr_t PageBytes() {
  const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::uintptr_t>(size) : 4096;
}

}  // namespace

PageFill::PageFill(void* begin, std::size_t bytes, Way way)
    : begin_(static_cast<char*>(begin)),
      bytes_(bytes),
      way_(way),
      next_(reinterpret_cast<std::uintptr_t>(begin)),
      done_(bytes == 0) {}

bool PageFill::Populate(char* from, std::size_t bytes) {
  // madvise takes whole pages: from is rounded down to its page, which is part of the same
  // allocation's mapping or of the allocator's page before it; either way nothing is written.
  const std::uintptr_t page = PageBytes();
  const auto start = reinterpret_cast<std::uintptr_t>(from) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(from) + bytes;
  if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) == 0) return true;
  return errno != EINVAL;  // EINVAL: a kernel without it; anything else: leave the rest alone
}

bool PageFill::RunOne() {
  const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(begin_) + bytes_;
  std::uintptr_t at, end;
  Way way;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (stopped_.load(std::memory_order_relaxed) || next_ >= last) return false;
    way = way_;
    const std::uintptr_t chunk = way == Way::kPopulate ? kPopulateChunk : kTouchChunk;
    // Chunks end on chunk boundaries, so that each populated chunk can be one huge page.
    at = next_;
    end = std::min(last, (at & ~(chunk - 1)) + chunk);
    next_ = end;
    ++busy_;
  }
  if (way == Way::kPopulate && !Populate(reinterpret_cast<char*>(at), end - at)) {
    way = Way::kTouch;  // this chunk touched, and every chunk taken from now on
    std::lock_guard<std::mutex> lock(lock_);
    way_ = Way::kTouch;
  }
  if (way == Way::kTouch) {
    // One byte of each page, read and written back as it is (the bytes hold zeros, and nothing
    // else writes them until done; each chunk is one thread's).
    const std::uintptr_t page = PageBytes();
    for (std::uintptr_t p = at; p < end; p = (p & ~(page - 1)) + page)
      std::atomic_ref<char>(*reinterpret_cast<char*>(p)).fetch_or(0, std::memory_order_relaxed);
  }
  {
    std::lock_guard<std::mutex> lock(lock_);
    --busy_;
    if (busy_ == 0 && next_ >= last && !stopped_.load(std::memory_order_relaxed))
      done_.store(true, std::memory_order_release);
  }
  idle_.notify_all();
  return true;
}

void PageFill::Run() {
  while (RunOne()) {
  }
}

void PageFill::Stop() {
  std::unique_lock<std::mutex> lock(lock_);
  stopped_.store(true, std::memory_order_release);
  idle_.wait(lock, [this] { return busy_ == 0; });
}

void RunWithOwnThread(int parts, const std::function<void(int t, int n)>& job) {
  if (parts < 2) {
    job(0, 1);
    return;
  }
  std::thread helper;
  try {
    helper = std::thread([&job] { job(1, 2); });
  } catch (const std::exception&) {
    job(0, 1);
    return;
  }
  try {
    job(0, 2);
  } catch (...) {
    helper.join();
    throw;
  }
  helper.join();
}

}  // namespace korvane::data
