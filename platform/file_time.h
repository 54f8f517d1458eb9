// A file's last-write time in local calendar fields, as the viewer compares it.
#pragma once

#include <cstdint>
#include <string>

namespace korvane::platform {

// Local calendar time, field for field as the viewer compares it.
struct LocalTime {
  std::uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0;
  std::uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
  bool operator==(const LocalTime&) const = default;
};

// The last-write time of a file in local calendar fields. False when the file cannot be opened
// for this (missing, not readable, not a regular file, or open for writing by some process where
// that can be told) or its time cannot be read.
bool GetFileLastWriteTime(const std::string& path, LocalTime& out);

}  // namespace korvane::platform
