#include "platform/utf8.h"

#include <algorithm>

namespace korvane::platform {

std::string CutUtf8(const std::string& text, int maxCount) {
  if (maxCount <= 0) return {};
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(maxCount - 1));
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  return text.substr(0, n);
}

}  // namespace korvane::platform
