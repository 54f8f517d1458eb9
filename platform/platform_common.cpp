#include <algorithm>
#include <string>

#include "platform/dispatch.h"
#include "platform/window.h"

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
  beforeHandlerFn = nullptr;
  beforeHandlerContext = nullptr;
  fn(context);
}

namespace {
std::string& Title() {
  static std::string title = "korvane";
  return title;
}
}  // namespace

void SetApplicationTitle(const std::string& argv0) {
  std::string base = argv0.substr(argv0.find_last_of('/') + 1);
  const auto dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  if (!base.empty()) Title() = base;
}

std::string CutUtf8(const std::string& text, int maxCount) {
  if (maxCount <= 0) return {};
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(maxCount - 1));
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  return text.substr(0, n);
}

const std::string& ApplicationTitle() {
  return Title();
}

}  // namespace korvane::platform
