// Every message that reaches a dialog handler passes through here, so that handlers running
// inside each other's message pumps stay within a fixed depth.
#pragma once

#include <utility>

namespace korvane::platform {

// A message that arrives while this many handlers are already running is not delivered.
constexpr int kMaxHandlerDepth = 8;

int HandlerDepth();

// Runs fn as a message handler; false (and fn not run) when the depth bound is reached.
template <typename Fn>
bool Deliver(Fn&& fn);

// Work that must be finished before any handler runs next (a draw that works ahead on other
// threads): fn(context) runs once, on this thread, right before the next handler starts, and is
// then forgotten. One at a time on each thread; SetBeforeHandler(nullptr, nullptr) forgets it
// unused.
void SetBeforeHandler(void (*fn)(void*), void* context);
// Runs and forgets the work set by SetBeforeHandler, if any. Deliver calls it; so does anything
// else that lets foreign code run in a pump.
void RunBeforeHandler();

namespace detail {
// Handlers run on the thread that pumps; each thread counts its own.
extern thread_local int handlerDepth;
}  // namespace detail

// Deliver for a paint handler, which draws only the window's own chrome and never reaches the
// grid, the view or the picture: work set with SetBeforeHandler goes on unfinished.
template <typename Fn>
bool DeliverPaint(Fn&& fn) {
  if (detail::handlerDepth >= kMaxHandlerDepth) return false;
  ++detail::handlerDepth;
  struct Leave {
    ~Leave() { --detail::handlerDepth; }
  } leave;
  fn();
  return true;
}

template <typename Fn>
bool Deliver(Fn&& fn) {
  if (detail::handlerDepth >= kMaxHandlerDepth) return false;
  RunBeforeHandler();
  return DeliverPaint(std::forward<Fn>(fn));
}

}  // namespace korvane::platform
