// A main dialog opened on the headless backend, with a temporary folder for the files it reads.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/about_dialog.h"
#include "platform/headless/headless_window.h"
#include "res/resources.h"
#include "tests/test_files.h"
#include "ui/main_dialog.h"
#include "ui/program_state.h"

namespace korvane::testing {

using test::TempDir;

// Seconds since the epoch of a local calendar time.
inline std::time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

inline void SetWriteTime(const std::string& path, std::time_t seconds, long nanoseconds = 0) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

inline platform::LocalTime StampOf(int year, int month, int day, int hour, int minute, int second) {
  platform::LocalTime t;
  t.year = static_cast<std::uint16_t>(year);
  t.month = static_cast<std::uint16_t>(month);
  t.day = static_cast<std::uint16_t>(day);
  t.hour = static_cast<std::uint16_t>(hour);
  t.minute = static_cast<std::uint16_t>(minute);
  t.second = static_cast<std::uint16_t>(second);
  return t;
}

// Compares the fields the viewer compares.
inline bool SameSecond(const platform::LocalTime& a, const platform::LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

// An MS2 mesh of nx by ny cells; grid line y holds height base + y in one run.
inline std::string Ms2Text(int nx, int ny, int base = 1) {
  std::string text = "1\n0.0,0.0\n" + std::to_string(nx) + "," + std::to_string(ny) + "\n";
  for (int y = 0; y < ny; ++y) text += std::to_string(nx) + "," + std::to_string(base + y) + ".0\n";
  return text;
}

// An 8-bit BMP of width by height pixels; pixel (x, y) holds level + x + y.
inline std::string BmpBytes(int width, int height, int level = 10) {
  const int stride = (width + 3) & ~3;
  const std::uint32_t offset = 14 + 40 + 1024;
  std::string bytes(offset + static_cast<std::size_t>(stride) * height, '\0');
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, static_cast<std::uint32_t>(bytes.size()));
  put32(10, offset);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(width));
  put32(22, static_cast<std::uint32_t>(height));
  bytes[26] = 1;
  bytes[28] = 8;
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) bytes[54 + 4 * i + c] = static_cast<char>(i);
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bytes[offset + static_cast<std::size_t>(y) * stride + x] =
          static_cast<char>((level + x + y) & 0xFF);
    }
  }
  return bytes;
}

class MainDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { window.Open(dialog); }

  // Draws since the dialog opened: every draw ends by re-arming timer 1.
  int Draws() const {
    int sets = 0;
    for (const auto& [id, interval] : window.timerSets) {
      (void)interval;
      if (id == 1) ++sets;
    }
    return sets - 1;  // the start of timer 1 by the dialog itself
  }

  // Puts the name into the file-name box and runs Display.
  void Display(const std::string& name) {
    window.SetWindowText(1000, name);
    window.PostCommand(1002);
    window.Run();
  }

  const render::ViewState& view() const { return state.scene.view; }
  const data::HeightGrid& grid() const { return state.scene.grid; }

  TempDir dir;
  ui::ProgramState state;
  ui::MainDialog dialog{state, app::RunAboutBox};
  platform::headless::HeadlessWindow window{res::MainDialogTemplate()};
};

}  // namespace korvane::testing
