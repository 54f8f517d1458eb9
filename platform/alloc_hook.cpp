/*
 * Keeps one hook for the whole process in an atomic, so threads may allocate while it is being
 * set.
 */
#include "platform/alloc_hook.h"

#include <atomic>
#include <new>

namespace korvane::platform {

namespace {
std::atomic<AllocationHook> hook{nullptr};
}  // namespace

void SetAllocationHook(AllocationHook h) {
  hook.store(h, std::memory_order_release);
}

void CheckAllocation() {
  // Loaded once, so the pointer tested is the one called.
  const AllocationHook h = hook.load(std::memory_order_acquire);
  if (h != nullptr && h()) throw std::bad_alloc();
}

}  // namespace korvane::platform
