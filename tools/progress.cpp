/*
 * Draws a progress display by rewriting one terminal line. Step counts a frame and calls Show,
 * which skips a redraw within 100 ms of the last one unless it is forced, as the first and the
 * final one are, and prints what Line composes. shown_ records that a line is open, so that Finish
 * ends it with a single newline even when the destructor calls it again.
 */
#include "tools/progress.h"

#include <cmath>
#include <string>

namespace korvane::tools {

namespace {

// Rounds to whole seconds before splitting, so that 59.6 becomes 1:00 and not 0:60; 3725 gives
// 1:02:05.
std::string Duration(double seconds) {
  const auto s = static_cast<std::int64_t>(std::llround(seconds));
  char text[48];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  }
  return text;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* out, std::int64_t total, bool enabled)
    : out_(out), total_(total), enabled_(enabled), start_(Clock::now()) {
  lastShown_ = start_;
  if (enabled_) Show(true);
}

std::string ProgressBar::Line(std::int64_t done, std::int64_t total, double seconds) {
  constexpr int kCells = 24;
  // Rounded down: 50 of 200 fills 6 of the 24 cells. done must lie from 0 to total, since the
  // number of dots is converted to an unsigned size.
  const int filled =
      total > 0 ? static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * kCells)
                : 0;
  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kCells - filled), '.');
  line += "] ";
  line += std::to_string(done);
  line += '/';
  line += std::to_string(total);
  // With no frame done or no time passed there is no rate to divide by. 50 of 200 frames in 10 s
  // give 5.0 frames/s, and the 150 remaining take 150 / 5 = 30 s, shown as 0:30 left.
  if (done > 0 && seconds > 0.0) {
    const double rate = static_cast<double>(done) / seconds;
    char text[64];
    std::snprintf(text, sizeof text, "  %.1f frames/s", rate);
    line += text;
    if (done < total) {
      line += "  ";
      line += Duration(static_cast<double>(total - done) / rate);
      line += " left";
    } else {
      line += "  ";
      line += Duration(seconds);
      line += " in all";
    }
  }
  return line;
}

void ProgressBar::Step() {
  ++done_;
  if (enabled_) Show(done_ == total_);
}

void ProgressBar::Show(bool force) {
  const Clock::time_point now = Clock::now();
  if (!force && now - lastShown_ < std::chrono::milliseconds(100)) return;
  lastShown_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // Erase to the end of the line: the new line may be shorter than the last.
  std::fprintf(out_, "\r%s\x1b[K", Line(done_, total_, seconds).c_str());
  std::fflush(out_);
  shown_ = true;
}

void ProgressBar::Finish() {
  if (!shown_) return;
  std::fputc('\n', out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace korvane::tools
