// Pictures as file bytes: PNG (libdeflate or zlib), binary PPM, and an animated lossless WebP
// (libwebp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/work_pool.h"

namespace korvane::tools {

using Bytes = std::vector<std::uint8_t>;

// rgb holds width * height * 3 bytes, row 0 at the top. False (with the reason) on failure.
// With a pool, the slabs of rows of a large picture are compressed on a free helper too.
bool EncodePng(int width, int height, const Bytes& rgb, Bytes& out, std::string& error,
               platform::WorkPool* pool = nullptr);
Bytes EncodePpm(int width, int height, const Bytes& rgb);

// One animated WebP, frame after frame, each shown for 1/fps seconds, looping forever; every
// frame lossless. The encoded frames are kept in memory until Finish.
class WebpAnimation {
 public:
  // effort: 0 (fastest) to 9 (smallest file), as libwebp's lossless presets.
  WebpAnimation(int width, int height, double fps, int effort);
  ~WebpAnimation();
  WebpAnimation(const WebpAnimation&) = delete;
  WebpAnimation& operator=(const WebpAnimation&) = delete;

  bool Add(const Bytes& rgb, std::string& error);
  // The file's bytes; the animation takes no more frames afterwards.
  bool Finish(Bytes& out, std::string& error);

 private:
  int TimestampMs(std::int64_t frame) const;

  struct State;
  std::unique_ptr<State> state_;
  int width_;
  int height_;
  double fps_;
  std::int64_t frames_ = 0;
};

}  // namespace korvane::tools
