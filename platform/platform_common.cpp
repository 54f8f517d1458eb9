/*
 * Holds per-thread state for handler calls: a nesting depth that is only read here, and a callback
 * that runs once.
 */
#include "platform/dispatch.h"

namespace korvane::platform {

namespace detail {
thread_local int handlerDepth = 0;
}

int HandlerDepth() {
  return detail::handlerDepth;
}

namespace {
thread_local void (*beforeHandlerFn)(void*) = nullptr;
thread_local void* beforeHandlerContext = nullptr;
}  // namespace

void SetBeforeHandler(void (*fn)(void*), void* context) {
  beforeHandlerFn = fn;
  beforeHandlerContext = context;
}

void RunBeforeHandler() {
  void (*fn)(void*) = beforeHandlerFn;
  void* context = beforeHandlerContext;
  if (fn == nullptr) return;
  // Cleared before the call, so that fn may set a new callback that survives.
  beforeHandlerFn = nullptr;
  beforeHandlerContext = nullptr;
  fn(context);
}

}  // namespace korvane::platform
