// Which file and which azimuth each frame of a run has.
#pragma once

#include <cstdint>

namespace korvane::tools {

// A run of files x framesPerFile frames, numbered from 0 across the files in their order.
struct FramePlan {
  std::int64_t files = 1;
  std::int64_t framesPerFile = 1;
  double azimuth = 30.0;  // of frame 0
  double turn = 0.0;      // added from each frame to the next

  std::int64_t total() const { return files * framesPerFile; }
  std::int64_t FileOf(std::int64_t frame) const { return frame / framesPerFile; }
  std::int64_t FirstFrameOf(std::int64_t file) const { return file * framesPerFile; }
  // One sum and one product for every frame, never a running total: frame j's azimuth is what
  // a single picture drawn with --azimuth set to this very number gets.
  // The part-th (from 1) of parts equal shares of the run: frames [begin, end), whose sizes
  // differ by one at most, drawn from files [firstFile, endFile).
  struct Share {
    std::int64_t begin, end;
    std::int64_t firstFile, endFile;
  };
  Share ShareOf(std::int64_t part, std::int64_t parts) const {
    const std::int64_t begin = (part - 1) * total() / parts;
    const std::int64_t end = part * total() / parts;
    if (begin == end) return {begin, end, files, files};
    return {begin, end, FileOf(begin), FileOf(end - 1) + 1};
  }
  double AzimuthOf(std::int64_t frame) const { return azimuth + static_cast<double>(frame) * turn; }
};

}  // namespace korvane::tools
