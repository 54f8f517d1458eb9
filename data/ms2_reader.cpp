#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/readers.h"
#include "res/control_ids.h"
#include "res/resources.h"

namespace korvane::data {

namespace {

// A regular file opened for reading; anything else (missing, a directory, a FIFO ...) counts as
// a file that cannot be opened. Opening never blocks.
std::FILE* OpenRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "r");
  if (file == nullptr) ::close(fd);
  return file;
}

// The kind number from the first token: leading digits with an optional sign, as atoi does.
bool ReadKind(std::FILE* file) {
  char* token = nullptr;
  int start = 0, end = 0;
  const int got = std::fscanf(file, " %n%ms%n\n", &start, &token, &end);
  bool ok = false;
  if (got == 1 && end - start <= 255) {
    const int kind = std::atoi(token);
    ok = kind == 1 || kind == 2;
  }
  std::free(token);
  return ok;
}

}  // namespace

void Ms2Reader::Read(platform::Window& dialog, HeightGrid& grid, std::string& fileName) {
  using platform::IDRETRY;
  float lastHeight = 0.0f;  // height of the last run that had one, in this call
  for (;;) {
    int answer = 0;
    dialog.SendMessage(res::kEditFileName, platform::EM_SETSEL, 0, -1);
    dialog.SendMessage(res::kEditFileName, platform::EM_SCROLLCARET, 0, 0);
    fileName = dialog.GetWindowText(res::kEditFileName, 255);

    std::FILE* file = OpenRegularFile(fileName);
    if (file == nullptr) {
      answer = dialog.MessageBox(res::kMsgFileNotFound,
                                 platform::MB_ICONWARNING | platform::MB_RETRYCANCEL);
    } else {
      grid.Release();
      if (!ReadKind(file)) {
        std::fclose(file);
        answer = dialog.MessageBox(res::kMsgBadFile, platform::MB_ICONWARNING | platform::MB_OK);
      } else {
        double unused0 = 0.0, unused1 = 0.0;
        (void)std::fscanf(file, "%lf,%lf\n", &unused0, &unused1);
        int nx = 0, ny = 0;
        (void)std::fscanf(file, "%d,%d\n", &nx, &ny);
        dialog.SetWindowText(res::kEditMeshX, std::to_string(nx));
        dialog.SetWindowText(res::kEditMeshY, std::to_string(ny));
        grid.Allocate(nx, ny);
        for (std::int32_t y = 0; y < grid.ny(); ++y) {
          if (y % 16 == 0) dialog.PumpMessages();
          std::int64_t x = 0;
          bool failed = false;
          for (;;) {
            int count = 0;
            float height = 0.0f;
            const int got = std::fscanf(file, "%d,%f\n", &count, &height);
            if (got < 1) {
              answer = dialog.MessageBox(res::kMsgMeshReadFailed,
                                         platform::MB_ICONWARNING | platform::MB_RETRYCANCEL);
              failed = true;
              break;
            }
            if (got == 2) lastHeight = height;
            if (count > 0) {
              const std::int64_t end = std::min<std::int64_t>(x + count, grid.nx());
              for (std::int64_t i = x; i < end; ++i)
                grid.SetCell(static_cast<std::int32_t>(i), y, lastHeight);
              x += count;
            }
            if (x >= grid.nx()) break;
          }
          if (failed) break;
        }
        std::fclose(file);
        grid.UpdateRange();
      }
    }
    if (answer != IDRETRY) return;
  }
}

}  // namespace korvane::data
