#include <algorithm>
#include <cstdint>
#include <string>

#include "data/ms2_scanner.h"
#include "data/readers.h"
#include "res/control_ids.h"
#include "res/resources.h"

namespace korvane::data {

namespace {

constexpr std::int64_t kLongestKindToken = 255;  // what the kind number's buffer holds

// The first token as the kind number: 1 and 2 are the kinds there are, read alike.
bool ReadKind(Ms2Scanner& scanner) {
  std::string head;
  std::int64_t length = 0;
  if (scanner.ScanToken(head, length) != 1 || length > kLongestKindToken) return false;
  const std::int32_t kind = Ms2Scanner::LeadingNumber(head);
  return kind == 1 || kind == 2;
}

}  // namespace

void Ms2Reader::Read(platform::Window& dialog, HeightGrid& grid, std::string& fileName) {
  constexpr unsigned kRetryStyle = platform::MB_ICONWARNING | platform::MB_RETRYCANCEL;
  float lastHeight = 0.0f;  // the height of the last run that had one, in this call
  Ms2Scanner scanner;
  for (;;) {
    int answer = 0;
    dialog.SendMessage(res::kEditFileName, platform::EM_SETSEL, 0, -1);
    dialog.SendMessage(res::kEditFileName, platform::EM_SCROLLCARET, 0, 0);
    fileName = dialog.GetWindowText(res::kEditFileName, 255);

    if (!scanner.Open(fileName)) {
      answer = dialog.MessageBox(res::kMsgFileNotFound, kRetryStyle);
    } else {
      grid.Release();
      if (!ReadKind(scanner)) {
        scanner.Close();
        answer = dialog.MessageBox(res::kMsgBadFile, platform::MB_ICONWARNING | platform::MB_OK);
      } else {
        scanner.ScanReals();
        std::int32_t nx = 0, ny = 0;
        scanner.ScanSizes(nx, ny);
        dialog.SetWindowText(res::kEditMeshX, std::to_string(nx));
        dialog.SetWindowText(res::kEditMeshY, std::to_string(ny));
        grid.Allocate(nx, ny);
        bool failed = false;
        // Messages may run at the pump and inside the failure box, and may release or refill
        // the grid: its sizes are taken afresh at every test.
        for (std::int32_t y = 0; !failed && y < grid.ny(); ++y) {
          if (y % 16 == 0) dialog.PumpMessages();
          std::int64_t x = 0;  // a run's count may take it far past nx: stop at nx
          do {
            std::int32_t count = 0;
            float height = 0.0f;
            const int fields = scanner.ScanRun(count, height);
            if (fields < 1) {
              answer = dialog.MessageBox(res::kMsgMeshReadFailed, kRetryStyle);
              failed = true;
              break;
            }
            if (fields == 2) lastHeight = height;
            if (count > 0) {
              const std::int64_t end = std::min<std::int64_t>(x + count, grid.nx());
              for (std::int64_t i = x; i < end; ++i)
                grid.SetCell(static_cast<std::int32_t>(i), y, lastHeight);
              x += count;
            }
          } while (x < grid.nx());
        }
        scanner.Close();
        grid.UpdateRange();
      }
    }
    if (answer != platform::IDRETRY) return;
  }
}

}  // namespace korvane::data
