// A way for tests to make a chosen large allocation fail, as memory running out would: every
// grid, read buffer and draw buffer is allocated after CheckAllocation, which throws
// std::bad_alloc where the hook that a test set says so. Without a hook it does nothing.
#pragma once

namespace korvane::platform {

// Called once for each such allocation, on whichever thread makes it; true: that one fails.
using AllocationHook = bool (*)();

// Sets the hook (null: none) for every thread.
void SetAllocationHook(AllocationHook hook);

// Throws std::bad_alloc when the hook says this allocation fails.
void CheckAllocation();

}  // namespace korvane::platform
