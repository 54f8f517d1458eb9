/*
 * Cuts at the byte limit, then steps back to the start of a split sequence.
 */
#include "platform/utf8.h"

namespace korvane::platform {

std::string CutUtf8(const std::string& text, std::size_t maxBytes) {
  if (maxBytes >= text.size()) return text;
  // "aé" is 61 C3 A9: a limit of 2 steps back to 1.
  std::size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

}  // namespace korvane::platform
