// A drawing context on a window's client area: pixels straight into a backing image.
//
// Colours are 0x00BBGGRR values. The image stores them as 0xAARRGGBB words with the alpha byte
// set on every pixel that has been drawn, so that an untouched pixel (0) shows the window's own
// background. Nothing outside the image is drawn.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace korvane::platform {

using Colour = std::uint32_t;  // 0x00BBGGRR

constexpr Colour kBlack = 0x000000;
constexpr Colour kGreen = 0x00FF00;
constexpr Colour kBlue = 0xFF0000;

// An image of 32-bit words, row after row.
struct PixelImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // width * height words, 0 = never drawn

  void Resize(int w, int h) {
    width = w;
    height = h;
    pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0u);
  }

  // w x h, keeping the pixels that lie inside both sizes; the others are never drawn.
  void ResizeKeeping(int w, int h) {
    PixelImage grown;
    grown.Resize(w, h);
    const int keptWidth = std::min(w, width);
    for (int y = 0; y < std::min(h, height); ++y) {
      std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width, keptWidth,
                  grown.pixels.begin() + static_cast<std::ptrdiff_t>(y) * w);
    }
    *this = std::move(grown);
  }
};

inline std::uint32_t PixelFromColour(Colour c) {
  return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline Colour ColourFromPixel(std::uint32_t p) {
  return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

// One recorded drawing operation, for tests that look at the order of drawing.
struct DrawOp {
  enum Kind { kFill, kPixel, kLine } kind;
  int x0, y0, x1, y1;  // fill: left, top, right (exclusive), bottom (exclusive); line: from, to
  Colour colour;
};

class Canvas {
 public:
  Canvas() = default;
  explicit Canvas(PixelImage* image, std::vector<DrawOp>* trace = nullptr)
      : image_(image), trace_(trace) {}

  // Fills left..left+width-1, top..top+height-1.
  void FillSolidRect(int left, int top, int width, int height, Colour colour);

  // Every position given to the calls below is taken relative to image pixel (x, y) from now on
  // (0, 0 at first); the trace records image pixels.
  void SetOrigin(int x, int y) {
    originX_ = x;
    originY_ = y;
  }
  int originX() const { return originX_; }
  int originY() const { return originY_; }

  void SetPixelV(int x, int y, Colour colour) {
    x += originX_;
    y += originY_;
    if (trace_) trace_->push_back({DrawOp::kPixel, x, y, x, y, colour});
    Put(x, y, colour);
  }

  // The default pen: solid, one pixel wide, black. The end point is not drawn.
  void MoveTo(int x, int y) {
    penX_ = x + originX_;
    penY_ = y + originY_;
  }
  void LineTo(int x, int y);
  // The pixels LineTo sets from (x, from) to (x, to): black, (x, to) left out; recorded as that
  // line. The pen ends on (x, to).
  void VerticalRun(int x, int from, int to);

  // 0x00BBGGRR of a drawn pixel; kNotDrawn where nothing was ever drawn or outside the image.
  static constexpr std::uint32_t kNotDrawn = 0xFFFFFFFFu;
  std::uint32_t GetPixel(int x, int y) const;

  PixelImage* image() const { return image_; }
  std::vector<DrawOp>* trace() const { return trace_; }

 private:
  void Put(int x, int y, Colour colour) {
    if (image_ && static_cast<unsigned>(x) < static_cast<unsigned>(image_->width) &&
        static_cast<unsigned>(y) < static_cast<unsigned>(image_->height)) {
      image_->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image_->width) +
                     static_cast<std::size_t>(x)] = PixelFromColour(colour);
    }
  }

  PixelImage* image_ = nullptr;
  std::vector<DrawOp>* trace_ = nullptr;
  int originX_ = 0;
  int originY_ = 0;
  int penX_ = 0;  // in image pixels
  int penY_ = 0;
};

}  // namespace korvane::platform
