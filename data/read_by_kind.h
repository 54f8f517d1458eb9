// Reading a file with the reader of the kind its name tells, and saying what came of it.
#pragma once

#include <string>

#include "data/height_grid.h"
#include "data/readers.h"
#include "platform/window.h"

namespace korvane::data {

// What a read by kind did.
struct ReadReport {
  FileKind kind = FileKind::kNone;
  bool read = false;   // the reader of the kind took the file
  std::string reason;  // why not, in a few words (no file name), when read is false
};

// As the Display command reads: the kind from the name's last three bytes (KindOfName), then
// Ms2Reader or BmpHeightReader with this window and grid; a name of neither kind reads nothing.
// The MS2 reader takes the name from box 1000 at every attempt and shows its own message boxes,
// so callers put the name there first. Adds no message, no box and no change to the window of
// its own: the report is for callers that want to tell the user why.
ReadReport ReadByKind(platform::Window& window, HeightGrid& grid, std::string& fileName);

}  // namespace korvane::data
