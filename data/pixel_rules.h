// The two rules that turn a picture's pixels into heights, shared by the BMP and the raster
// reader.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>

namespace korvane::data {

// The height of a colour pixel: its level where red, green and blue agree, else the luma
// 0.299 R + 0.587 G + 0.114 B rounded to the nearest whole number (halves up).
template <typename T>
T Luma(T r, T g, T b) {
  if (r == g && g == b) return r;
  if constexpr (std::is_integral_v<T>) {
    return static_cast<T>((299 * r + 587 * g + 114 * b + 500) / 1000);
  } else {
    return std::floor((299 * r + 587 * g + 114 * b + 500) / 1000);
  }
}

// Whether a colour table gives gray levels: every one of its entries has red, green and blue
// alike (entry(i) returns an object with r, g and b). Heights are then each entry's level, else
// the index.
template <typename Entry>
bool IsGrayTable(std::size_t entries, Entry entry) {
  for (std::size_t i = 0; i < entries; ++i) {
    const auto e = entry(i);
    if (!(e.r == e.g && e.g == e.b)) return false;
  }
  return true;
}

}  // namespace korvane::data
