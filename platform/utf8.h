// Cutting UTF-8 text to a number of bytes.
#pragma once

#include <cstddef>
#include <string>

namespace korvane::platform {

// At most maxBytes bytes of text, never cutting a UTF-8 sequence in two.
std::string CutUtf8(const std::string& text, std::size_t maxBytes);

}  // namespace korvane::platform
