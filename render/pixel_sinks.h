// Where the pixels of a draw go: straight into the canvas, or into one thread's buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/alloc_hook.h"
#include "platform/canvas.h"
#include "render/draw_mesh.h"

namespace korvane::render::detail {

// Straight into the canvas, operation by operation.
struct CanvasSink {
  platform::Canvas& canvas;
  void Dot(int px, int py, platform::Colour colour) { canvas.SetPixelV(px, py, colour); }
  // The default pen from (px, from) to (px, to), the end pixel left out.
  void Segment(int px, int from, int to) { canvas.VerticalRun(px, from, to); }
};

// One thread's pixels: for each pixel its last write and the stamp (the place in the draw's
// column order, counted from 1) of the column that wrote it. A batch of columns records which
// pixels it touched first, so that combining the threads' buffers costs only those.
class PixelBuffer {
 public:
  // Everything a layered draw can touch: the viewport's columns, its rows and the one below.
  explicit PixelBuffer(Viewport viewport)
      : rows_(static_cast<std::size_t>(viewport.height) + 1),
        words_((platform::CheckAllocation(), static_cast<std::size_t>(viewport.width) * rows_),
               0) {
    touched_.reserve(words_.size());
  }

  void BeginBatch(std::uint32_t firstStamp) {
    batchFirst_ = firstStamp;
    touched_.clear();
  }
  void BeginColumn(std::uint32_t stamp) { stamp_ = std::uint64_t{stamp} << 32; }

  void Dot(int px, int py, platform::Colour colour) {
    Write(Index(px, py), platform::PixelFromColour(colour));
  }
  void Segment(int px, int from, int to) {
    const std::uint32_t black = platform::PixelFromColour(platform::kBlack);
    std::size_t i = Index(px, from);
    if (from < to) {
      for (int r = from; r < to; ++r) Write(i++, black);
    } else {
      for (int r = from; r > to; --r) Write(i--, black);
    }
  }

  std::uint32_t StampAt(std::size_t i) const { return static_cast<std::uint32_t>(words_[i] >> 32); }
  std::uint32_t PixelAt(std::size_t i) const { return static_cast<std::uint32_t>(words_[i]); }
  const std::vector<std::uint32_t>& touched() const { return touched_; }

  int ColumnOf(std::size_t i) const { return static_cast<int>(i / rows_); }
  int RowOf(std::size_t i) const { return static_cast<int>(i % rows_); }

 private:
  std::size_t Index(int px, int py) const {
    return static_cast<std::size_t>(px) * rows_ + static_cast<std::size_t>(py);
  }
  void Write(std::size_t i, std::uint32_t pixel) {
    if ((words_[i] >> 32) < batchFirst_) touched_.push_back(static_cast<std::uint32_t>(i));
    words_[i] = stamp_ | pixel;
  }

  std::size_t rows_;
  std::vector<std::uint64_t> words_;
  std::vector<std::uint32_t> touched_;
  std::uint32_t batchFirst_ = 1;
  std::uint64_t stamp_ = 0;
};

}  // namespace korvane::render::detail
