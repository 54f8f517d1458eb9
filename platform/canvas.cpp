/*
 * Positions are shifted by the origin first, then recorded in the trace unclipped, and then
 * clipped while being written, so a canvas without an image still records. Lines start at the pen,
 * which is kept in image pixels, so a later SetOrigin does not move it.
 */
#include "platform/canvas.h"

#include <algorithm>
#include <cstdlib>

namespace korvane::platform {

void Canvas::FillSolidRect(int left, int top, int width, int height, Colour colour) {
  left += originX_;
  top += originY_;
  if (trace_) trace_->push_back({DrawOp::kFill, left, top, left + width, top + height, colour});
  if (!image_) return;
  const int x0 = std::max(left, 0);
  const int y0 = std::max(top, 0);
  const int x1 = std::min(left + width, image_->width);
  const int y1 = std::min(top + height, image_->height);
  const std::uint32_t p = PixelFromColour(colour);
  for (int y = y0; y < y1; ++y) {
    std::uint32_t* row = &image_->pixels[static_cast<std::size_t>(y) * image_->width];
    // A rectangle wholly outside gives x1 < x0: left 12 in an image 10 wide gives 12 and 10.
    // Taking the larger makes the range empty instead of reversed.
    std::fill(row + x0, row + std::max(x0, x1), p);
  }
}

void Canvas::LineTo(int x, int y) {
  x += originX_;
  y += originY_;
  if (trace_) trace_->push_back({DrawOp::kLine, penX_, penY_, x, y, kBlack});
  // Bresenham from the pen position; the end point itself is left out.
  int cx = penX_;
  int cy = penY_;
  const int dx = std::abs(x - cx);
  const int dy = -std::abs(y - cy);
  const int sx = cx < x ? 1 : -1;
  const int sy = cy < y ? 1 : -1;
  // From (0, 0) to (3, 1), err starts at 3 - 1 = 2 and the pixels set are (0, 0), (1, 0) and (2,
  // 1).
  int err = dx + dy;
  while (cx != x || cy != y) {
    Put(cx, cy, kBlack);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      cx += sx;
    }
    if (e2 <= dx) {
      err += dx;
      cy += sy;
    }
  }
  penX_ = x;
  penY_ = y;
}

void Canvas::VerticalRun(int x, int from, int to) {
  x += originX_;
  from += originY_;
  to += originY_;
  if (trace_) trace_->push_back({DrawOp::kLine, x, from, x, to, kBlack});
  penX_ = x;
  penY_ = to;
  // As unsigned, a negative x becomes huge, so one comparison covers both sides. The pen has
  // already moved.
  if (!image_ || static_cast<unsigned>(x) >= static_cast<unsigned>(image_->width)) return;
  const std::uint32_t black = PixelFromColour(kBlack);
  const std::size_t width = static_cast<std::size_t>(image_->width);
  const int step = from < to ? 1 : -1;
  for (int r = from; r != to; r += step)
    if (static_cast<unsigned>(r) < static_cast<unsigned>(image_->height))
      image_->pixels[static_cast<std::size_t>(r) * width + static_cast<std::size_t>(x)] = black;
}

std::uint32_t Canvas::GetPixel(int x, int y) const {
  x += originX_;
  y += originY_;
  if (!image_ || x < 0 || y < 0 || x >= image_->width || y >= image_->height) return kNotDrawn;
  const std::uint32_t p = image_->pixels[static_cast<std::size_t>(y) * image_->width + x];
  // Drawn black is stored as 0xFF000000, so 0 can still mean untouched.
  return p == 0 ? kNotDrawn : ColourFromPixel(p);
}

}  // namespace korvane::platform
