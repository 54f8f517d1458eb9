// Pictures through Qt: PNG encoding for saving, and the image that the clipboard takes.
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

namespace korvane::platform::qt {

// width * height * 3 bytes of RGB, row 0 at the top, as an image of its own.
QImage ImageFromRgb(int width, int height, const std::vector<std::uint8_t>& rgb);

// The PNG file's bytes of that picture; nothing if it cannot be encoded.
std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace korvane::platform::qt
