// What a read does to the main dialog: the size boxes, the pump, the warning boxes, and the Retry
// loop that takes the file name from box 1000 again at every attempt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/height_grid.h"
#include "data/read_by_kind.h"
#include "platform/window.h"

namespace korvane::ui {

// The file name is at most this many bytes of box 1000, cut at a character boundary.
constexpr std::size_t kFileNameBytes = 254;

// The dialog as a reader's host: the size boxes 1028 and 1029, the dialog's pump, and the
// "mesh read failed" box with Retry and Cancel.
class DialogReadHost : public data::ReadHost {
 public:
  DialogReadHost(platform::Window& window, const data::HeightGrid& grid)
      : window_(window), grid_(grid) {}
  void SizeKnown(std::int64_t nx, std::int64_t ny) override;
  // Runs the pending messages; the read goes on unless one of them released or refilled the
  // grid (a Display of another file at a tick, say).
  bool Pump() override;
  bool AskRetry(const data::ReadOutcome& outcome) override;

 private:
  platform::Window& window_;
  const data::HeightGrid& grid_;
};

// The read of the Display command once it has the name from box 1000, with the kind of that
// name. An MS2 read selects box 1000 and takes the name from it at every attempt, shows "file
// not found" (Retry / Cancel) where it cannot be opened and "bad file" (OK) where its kind line
// is wrong, and tries again while the answer is Retry. A BMP is read once, silently; a name of
// no kind reads nothing. Returns the name the last attempt read.
std::string ReadIntoDialog(platform::Window& window, data::HeightGrid& grid, data::FileKind kind,
                           const std::string& fileName, const data::ReadOptions& options = {});

}  // namespace korvane::ui
