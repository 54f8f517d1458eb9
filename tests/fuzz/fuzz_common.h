// Shared by the fuzz targets: the input as a file in memory, the header's claim of cells, and one
// headless main window for the whole run.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/headless/headless_window.h"
#include "res/control_ids.h"
#include "res/resources.h"

namespace korvane::fuzz {

// Inputs whose header claims more cells than this are left alone: reading them costs time and
// memory in proportion to the claim, not to the input, and the readers' limits are the unit
// tests' business.
inline constexpr std::int64_t kMaxClaimedCells = std::int64_t{1} << 20;

// The readers open files by name, so the input goes into one memory file (memfd), made once and
// rewritten for every input; the readers open it as /proc/self/fd/N, a regular file that never
// touches a disk.
class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("korvane-fuzz-input", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Makes the file hold exactly these bytes; returns its path.
  const std::string& Hold(const std::uint8_t* data, std::size_t size) {
    if (::ftruncate(fd_, 0) != 0) std::abort();
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

inline MemoryFile& Input() {
  static MemoryFile file;
  return file;
}

// The main window, built once; what it recorded for the last input is forgotten.
inline platform::headless::HeadlessWindow& MainWindow() {
  static platform::headless::HeadlessWindow window(res::MainDialogTemplate());
  window.onPump = nullptr;
  window.onMessageBox = nullptr;
  window.drawTrace = nullptr;
  window.messageBoxes.clear();
  window.timerSets.clear();
  window.timerKills.clear();
  window.pumpCount = 0;  // the pump index that onPump sees counts from each input's start
  return window;
}

}  // namespace korvane::fuzz
