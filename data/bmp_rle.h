// The run-length codes of BMP images (4 and 8 bits per index), walked code by code. Shared by the
// BMP reader, which walks a stream twice (once to check it, once to fill the grid), and by the
// fuzz target, which walks streams held in memory.
#pragma once

#include <cstdint>

namespace korvane::data::bmp {

// Walks a run-length stream of an image of width by rows pixels, rows in file order. bits is 8
// (one index a byte) or 4 (two indices a byte, high half first). next() gives the stream's next
// byte, or -1 at its end. put(x, y, index) is called for every pixel the stream sets, with
// 0 <= x < width and 0 <= y < rows, y never falling. Pixels a delta skips and pixels after the end
// of a cut stream are not put.
//
// The answer is null when the stream ends (with its end-of-bitmap code or by running out), or the
// reason why it points outside the image: a run or a literal past the end of its row as stored
// (its padding to a multiple of 4 bytes counts as part of the row, and is dropped), a delta outside
// the image, a pixel below the last row, a second end-of-line after the last row.
template <class Next, class Put>
const char* WalkRle(int bits, std::int64_t width, std::int64_t rows, Next&& next, Put&& put) {
  // Writers code whole rows as stored, padding included: runs may reach into the padding, whose
  // pixels are dropped.
  const std::int64_t rowEnd = (width * bits + 31) / 32 * 32 / bits;
  auto keep = [&](std::int64_t at, std::int64_t y, int index) {
    if (at < width) put(at, y, index);
  };
  std::int64_t x = 0;
  std::int64_t y = 0;
  constexpr const char* kPastRow = "a run-length code runs past the end of its row";
  constexpr const char* kPastImage = "a run-length code points below the last row";
  for (;;) {
    const int count = next();
    if (count < 0) return nullptr;
    const int second = next();
    if (second < 0) return nullptr;
    if (count > 0) {  // a run: count pixels of one index (two alternating for 4 bits)
      if (y >= rows) return kPastImage;
      if (x + count > rowEnd) return kPastRow;
      if (bits == 8) {
        for (int i = 0; i < count; ++i) keep(x + i, y, second);
      } else {
        const int hi = second >> 4, lo = second & 15;
        for (int i = 0; i < count; ++i) keep(x + i, y, (i & 1) ? lo : hi);
      }
      x += count;
      continue;
    }
    switch (second) {
      case 0:  // end of line
        if (y >= rows) return kPastImage;
        x = 0;
        ++y;
        break;
      case 1:  // end of bitmap
        return nullptr;
      case 2: {  // delta: right and down
        const int dx = next();
        if (dx < 0) return nullptr;
        const int dy = next();
        if (dy < 0) return nullptr;
        if (x + dx > rowEnd || y + dy > rows) return "a run-length delta points outside the image";
        x += dx;
        y += dy;
        break;
      }
      default: {  // literal: second indices, padded to a whole number of 16-bit words
        const int n = second;
        if (y >= rows) return kPastImage;
        if (x + n > rowEnd) return kPastRow;
        const int bytes = bits == 8 ? n : (n + 1) / 2;
        for (int i = 0; i < bytes; ++i) {
          const int b = next();
          if (b < 0) return nullptr;
          if (bits == 8) {
            keep(x + i, y, b);
          } else {
            keep(x + 2 * i, y, b >> 4);
            if (2 * i + 1 < n) keep(x + 2 * i + 1, y, b & 15);
          }
        }
        if (bytes & 1) {
          if (next() < 0) return nullptr;
        }
        x += n;
        break;
      }
    }
  }
}

}  // namespace korvane::data::bmp
