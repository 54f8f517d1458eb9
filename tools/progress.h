// A progress bar on standard error: frames done out of the total, the rate and the time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace korvane::tools {

class ProgressBar {
 public:
  // Shows nothing unless enabled (a terminal, more than one frame, not quiet).
  ProgressBar(std::FILE* out, std::int64_t total, bool enabled);
  ~ProgressBar() { Finish(); }

  // One more frame is done.
  void Step();
  // Ends the line, if anything was shown.
  void Finish();

  // The line shown after done of total frames, seconds after the start.
  static std::string Line(std::int64_t done, std::int64_t total, double seconds);

 private:
  using Clock = std::chrono::steady_clock;
  void Show(bool force);

  std::FILE* out_;
  std::int64_t total_;
  std::int64_t done_ = 0;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point lastShown_;
};

}  // namespace korvane::tools
