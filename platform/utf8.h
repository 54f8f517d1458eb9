// Cutting UTF-8 text to a number of bytes.
#pragma once

#include <string>

namespace korvane::platform {

// At most maxCount - 1 bytes of text, never cutting a UTF-8 sequence in two.
std::string CutUtf8(const std::string& text, int maxCount);

}  // namespace korvane::platform
