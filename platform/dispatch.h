// Every message that reaches a dialog handler passes through here, so that handlers running
// inside each other's message pumps stay within a fixed depth.
#pragma once

namespace korvane::platform {

// A message that arrives while this many handlers are already running is not delivered.
constexpr int kMaxHandlerDepth = 8;

int HandlerDepth();

// Runs fn as a message handler; false (and fn not run) when the depth bound is reached.
template <typename Fn>
bool Deliver(Fn&& fn);

namespace detail {
extern int handlerDepth;
}

template <typename Fn>
bool Deliver(Fn&& fn) {
  if (detail::handlerDepth >= kMaxHandlerDepth) return false;
  ++detail::handlerDepth;
  struct Leave {
    ~Leave() { --detail::handlerDepth; }
  } leave;
  fn();
  return true;
}

}  // namespace korvane::platform
