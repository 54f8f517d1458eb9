// The run-length codes of BMP images (4 and 8 bits per index), walked code by code. Shared by the
// BMP reader, which walks a stream twice (once to check it, once to fill the grid), and by the
// fuzz target, which walks streams held in memory.
#pragma once

#include <algorithm>
#include <cstdint>

namespace korvane::data::bmp {

// Walks a run-length stream of an image of width by rows pixels, rows in file order. bits is 8
// (one index a byte) or 4 (two indices a byte, high half first). next() gives the stream's next
// byte, or -1 at its end. rowAt(y) gives the width bytes of row y to put the row's pixels into
// (y never falls from one call to the next), or null to put nothing; a pixel of index i is put as
// levels[i]. Pixels a delta skips and pixels after the end of a cut stream are not put.
//
// The answer is null when the stream ends (with its end-of-bitmap code or by running out), or the
// reason why it points outside the image: a run or a literal past the end of its row as stored
// (its padding to a multiple of 4 bytes counts as part of the row, and is dropped, since writers
// code whole stored rows), a delta outside the image, a pixel below the last row, a second
// end-of-line after the last row.
template <class Next, class RowAt>
const char* WalkRle(int bits, std::int64_t width, std::int64_t rows, const std::uint8_t* levels,
                    Next&& next, RowAt&& rowAt) {
  const std::int64_t rowEnd = (width * bits + 31) / 32 * 32 / bits;
  constexpr const char* kPastRow = "a run-length code runs past the end of its row";
  constexpr const char* kPastImage = "a run-length code points below the last row";
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::uint8_t* out = nullptr;
  std::int64_t outY = -1;
  auto row = [&]() {
    if (outY != y) {
      out = rowAt(y);
      outY = y;
    }
    return out;
  };
  for (;;) {
    const int count = next();
    if (count < 0) return nullptr;
    const int second = next();
    if (second < 0) return nullptr;
    if (count > 0) {  // a run: count pixels of one index (two alternating for 4 bits)
      if (y >= rows) return kPastImage;
      if (x + count > rowEnd) return kPastRow;
      if (std::uint8_t* o = row()) {
        const std::int64_t end = std::min(x + count, width);
        if (bits == 8) {
          // Most runs are short: a call to memset would cost more than the loop.
          const std::uint8_t v = levels[second];
          for (std::int64_t i = x; i < end; ++i) o[i] = v;
        } else {
          const std::uint8_t pair[2] = {levels[second >> 4], levels[second & 15]};
          for (std::int64_t i = x; i < end; ++i) o[i] = pair[(i - x) & 1];
        }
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
        std::uint8_t* o = row();
        const int bytes = bits == 8 ? n : (n + 1) / 2;
        for (int i = 0; i < bytes; ++i) {
          const int b = next();
          if (b < 0) return nullptr;
          if (o == nullptr) continue;
          if (bits == 8) {
            if (x + i < width) o[x + i] = levels[b];
          } else {
            const std::int64_t at = x + 2 * i;
            if (at < width) o[at] = levels[b >> 4];
            if (2 * i + 1 < n && at + 1 < width) o[at + 1] = levels[b & 15];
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
