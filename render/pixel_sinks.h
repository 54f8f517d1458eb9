// Where the pixels of a draw go: straight into the canvas, or into one thread's buffer.
#pragma once

#include <algorithm>
#include <bit>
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

// For a draw that goes near to far: each pixel takes only its first write, which is the write
// the far-to-near order leaves last, straight into the canvas. Which pixels are written is kept
// a bit each, viewport column by column, so that a box of them is tested a word at a time;
// threads that draw bands of columns of their own share one sink, each touching only the bits,
// spans and pixels of its own columns.
class FirstWriteSink {
 public:
  // Everything a layered draw can touch: the viewport's columns, its rows and the one below;
  // with seaDots, the dots of the water too, kept apart until SeaDotsIn.
  FirstWriteSink(platform::Canvas& canvas, Viewport viewport, bool seaDots = false)
      : canvas_(&canvas),
        rows_(static_cast<std::size_t>(viewport.height) + 1),
        words_((rows_ + 63) / 64),
        bits_((platform::CheckAllocation(), static_cast<std::size_t>(viewport.width) * words_),
              0),
        spans_((platform::CheckAllocation(), static_cast<std::size_t>(viewport.width)),
               kNoSpan),
        earlier_((platform::CheckAllocation(), spans_.size()), kNoSpan),
        sea_((platform::CheckAllocation(), seaDots ? bits_.size() : 0), 0),
        seaSpans_((platform::CheckAllocation(), seaDots ? spans_.size() : 0), kNoSpan) {}

  void Dot(int px, int py, platform::Colour colour) {
    std::uint64_t& word = bits_[Word(px, py >> 6)];
    const std::uint64_t bit = std::uint64_t{1} << (py & 63);
    if ((word & bit) != 0) return;
    word |= bit;
    Put(px, py, colour);
    Widen(px, py, py);
  }
  // A dot of the water, kept apart: the terrain drawn with it wins wherever it writes the pixel,
  // before or after, and all water dots have one colour, so that which comes first among them
  // does not matter.
  bool KeepsSeaDots() const { return !sea_.empty(); }
  void SeaDot(int px, int py) {
    sea_[Word(px, py >> 6)] |= std::uint64_t{1} << (py & 63);
    Widen(seaSpans_[static_cast<std::size_t>(px)], py, py, [&](int k) {
      const std::size_t w = Word(px, k);
      return bits_[w] | sea_[w];
    });
  }
  // For each viewport column, as spans() keeps them, rows that are all written or hold a dot of
  // the water.
  const std::uint32_t* seaSpans() const { return seaSpans_.data(); }
  // The water's dots of columns c0 .. c1 put where nothing else is written.
  void SeaDotsIn(int c0, int c1, platform::Colour colour) {
    for (int c = c0; c <= c1; ++c) {
      for (std::size_t k = 0; k < words_; ++k) {
        std::uint64_t& word = bits_[Word(c, static_cast<int>(k))];
        std::uint64_t fresh = sea_[Word(c, static_cast<int>(k))] & ~word;
        word |= fresh;
        for (; fresh != 0; fresh &= fresh - 1)
          Put(c, static_cast<int>(64 * k) + std::countr_zero(fresh), colour);
      }
    }
  }
  // Segment(px, from, to) and then Dot(px, to, colour) (to a row of the viewport), with the
  // span widened once.
  void SegmentAndDot(int px, int from, int to, platform::Colour colour) {
    std::uint64_t& word = bits_[Word(px, to >> 6)];
    const std::uint64_t bit = std::uint64_t{1} << (to & 63);
    const bool fresh = (word & bit) == 0;
    if (fresh) {
      word |= bit;
      Put(px, to, colour);
    }
    if (from == to) {
      if (fresh) Widen(px, to, to);
      return;
    }
    if (from < to) {
      SetRows(px, from, to - 1);
      Widen(px, from, to);
    } else {
      SetRows(px, to + 1, from);
      Widen(px, to, from);
    }
  }
  // Rows from .. to of column px, the end row left out, black where still unwritten.
  void Segment(int px, int from, int to) {
    if (from < to) {
      Rows(px, from, to - 1);
    } else if (from > to) {
      Rows(px, to + 1, from);
    }
  }

  // Whether every pixel of columns c0 .. c1 and rows r0 .. r1 is written (true when none is in
  // the box).
  bool Written(int c0, int c1, int r0, int r1) const {
    // The spans first, a word a column: where each holds the rows, they are written.
    int c = c0;
    while (c <= c1 && InSpan(c, r0, r1)) ++c;
    for (; c <= c1; ++c) {
      for (int k = r0 >> 6; k <= r1 >> 6; ++k) {
        const std::uint64_t mask = RowMask(k, r0, r1);
        if ((bits_[Word(c, k)] & mask) != mask) return false;
      }
    }
    return true;
  }
  // The written bits: `words` for each column, bit r % 64 of word r / 64 for row r.
  const std::uint64_t* bits() const { return bits_.data(); }
  std::size_t words() const { return words_; }
  // For each viewport column, rows first .. last that are all written, as first | last << 16
  // (kNoSpan: none known); the span of the rows written last, widened over the written rows
  // next to it. Rows stay written, so a span stays true whatever is written after it.
  static constexpr std::uint32_t kNoSpan = 0xFFFF;
  const std::uint32_t* spans() const { return spans_.data(); }
  // For each column, as spans() keeps them, the span it had before rows apart from it were
  // written (kNoSpan: none): a gap in the written rows, such as water seen between the
  // terrain, then leaves the rows on both sides known.
  const std::uint32_t* earlierSpans() const { return earlier_.data(); }
  // Whether rows lo .. hi of column px lie within its span or its earlier span.
  bool InSpan(int px, int lo, int hi) const {
    const std::size_t c = static_cast<std::size_t>(px);
    return Within(spans_[c], lo, hi) || Within(earlier_[c], lo, hi);
  }

 private:
  std::size_t Word(int px, int k) const {
    return static_cast<std::size_t>(px) * words_ + static_cast<std::size_t>(k);
  }
  static bool Within(std::uint32_t span, int lo, int hi) {
    return lo >= static_cast<int>(span & 0xFFFF) && hi <= static_cast<int>(span >> 16);
  }
  // The bits of word k that stand for rows r0 .. r1.
  static std::uint64_t RowMask(int k, int r0, int r1) {
    const int low = std::max(r0 - 64 * k, 0);
    const int high = std::min(r1 - 64 * k, 63);
    return (~std::uint64_t{0} >> (63 - high)) & (~std::uint64_t{0} << low);
  }
  void Put(int px, int py, platform::Colour colour) { canvas_->SetPixelV(px, py, colour); }
  // Black where still unwritten. The viewport's rows are black already (the draw clears them
  // first, and each pixel unwritten here is still as cleared): only the row below it is put.
  void Rows(int px, int r0, int r1) {
    SetRows(px, r0, r1);
    Widen(px, r0, r1);
  }
  void SetRows(int px, int r0, int r1) {
    const int cleared = static_cast<int>(rows_) - 1;
    for (int k = r0 >> 6; k <= r1 >> 6; ++k) {
      std::uint64_t& word = bits_[Word(px, k)];
      const std::uint64_t fresh = RowMask(k, r0, r1) & ~word;
      word |= fresh;
      if ((cleared >> 6) == k && ((fresh >> (cleared & 63)) & 1) != 0)
        Put(px, cleared, platform::kBlack);
    }
  }
  void Widen(int px, int r0, int r1) {
    const std::size_t c = static_cast<std::size_t>(px);
    Widen(spans_[c], r0, r1, [&](int k) { return bits_[Word(px, k)]; }, &earlier_[c]);
  }
  // Rows r0 .. r1 of a column are written now: its span takes them in, joined to the span it
  // had where they meet or overlap it, else in its place (the span it had then kept in
  // *earlier, where given), and widened up and down over the rows already written next to it
  // (word k of the column: written(k)).
  template <typename Written>
  void Widen(std::uint32_t& span, int r0, int r1, Written written,
             std::uint32_t* earlier = nullptr) {
    int first = static_cast<int>(span & 0xFFFF);
    int last = static_cast<int>(span >> 16);
    if (first == static_cast<int>(kNoSpan) || r1 + 1 < first || r0 > last + 1) {
      if (earlier != nullptr && first != static_cast<int>(kNoSpan)) *earlier = span;
      first = r0;
      last = r1;
    } else {
      first = std::min(first, r0);
      last = std::max(last, r1);
    }
    // Up: rows first - 1, first - 2, ... while written.
    while (first > 0) {
      const int r = first - 1;
      const std::uint64_t open = ~written(r >> 6) & (~std::uint64_t{0} >> (63 - (r & 63)));
      if (open != 0) {
        first = (r & ~63) + 64 - std::countl_zero(open);
        break;
      }
      first = r & ~63;
    }
    // Down: rows last + 1, last + 2, ... while written (rows past the last are never written).
    const int rows = static_cast<int>(rows_);
    while (last + 1 < rows) {
      const int r = last + 1;
      const std::uint64_t open = ~written(r >> 6) & (~std::uint64_t{0} << (r & 63));
      if (open != 0) {
        last = (r & ~63) + std::countr_zero(open) - 1;
        break;
      }
      last = std::min((r & ~63) + 63, rows - 1);
    }
    span = static_cast<std::uint32_t>(first) | static_cast<std::uint32_t>(last) << 16;
  }

  platform::Canvas* canvas_;
  std::size_t rows_;
  std::size_t words_;
  std::vector<std::uint64_t> bits_;
  std::vector<std::uint32_t> spans_;
  std::vector<std::uint32_t> earlier_;
  std::vector<std::uint64_t> sea_;  // SeaDot's, or none
  std::vector<std::uint32_t> seaSpans_;
};

}  // namespace korvane::render::detail
