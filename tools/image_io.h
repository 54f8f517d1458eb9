// Writing pictures: PNG (8-bit RGB, zlib) and binary PPM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::tools {

// rgb holds width * height * 3 bytes, row 0 at the top. False if the file cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);
bool WritePpm(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace korvane::tools
