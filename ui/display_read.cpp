/*
 * Carries a file into the grid while the dialog stays responsive. ReadIntoDialog picks a single
 * read or the MS2 retry loop, and the reader calls back into DialogReadHost to show the size, pump
 * messages and ask about a retry.
 */
#include "ui/display_read.h"

#include "platform/utf8.h"
#include "res/control_ids.h"
#include "res/resources.h"

namespace korvane::ui {

namespace {

constexpr unsigned kRetryStyle = platform::MB_ICONWARNING | platform::MB_RETRYCANCEL;

bool CannotOpen(data::ReadStatus status) {
  return status == data::ReadStatus::kCannotOpen || status == data::ReadStatus::kFolder ||
         status == data::ReadStatus::kNotRegularFile;
}

}  // namespace

void DialogReadHost::SizeKnown(std::int64_t nx, std::int64_t ny) {
  window_.SetWindowText(res::kEditMeshX, std::to_string(nx));
  window_.SetWindowText(res::kEditMeshY, std::to_string(ny));
}

bool DialogReadHost::Pump() {
  // A changed id after the pump means a handler replaced the storage being filled, so the read has
  // to stop.
  const std::uint64_t id = grid_.storageId();
  window_.PumpMessages();
  return grid_.storageId() == id;
}

bool DialogReadHost::AskRetry(const data::ReadOutcome&) {
  return window_.MessageBox(res::kMsgMeshReadFailed, kRetryStyle) == platform::IDRETRY;
}

std::string ReadIntoDialog(platform::Window& window, data::HeightGrid& grid, data::FileKind kind,
                           const std::string& fileName, const data::ReadOptions& options) {
  DialogReadHost host(window, grid);
  data::FileReader reader(options);
  if (kind != data::FileKind::kMs2) {
    if (kind != data::FileKind::kNone) reader.Read(kind, fileName, grid, host);
    return fileName;
  }
  std::string name;
  for (;;) {
    window.SelectAll(res::kEditFileName);
    name = platform::CutUtf8(window.Text(res::kEditFileName), kFileNameBytes);
    const data::ReadOutcome outcome = reader.Read(kind, name, grid, host);
    // A Retry already given through AskRetry arrives in outcome.retry. The two statuses below
    // replace it with their own box's answer; the OK box cannot answer Retry, so a wrong kind ends
    // the loop.
    int answer = outcome.retry ? platform::IDRETRY : 0;
    if (CannotOpen(outcome.status)) {
      answer = window.MessageBox(res::kMsgFileNotFound, kRetryStyle);
    } else if (outcome.status == data::ReadStatus::kNotThisKind) {
      answer = window.MessageBox(res::kMsgBadFile, platform::MB_ICONWARNING | platform::MB_OK);
    }
    if (answer != platform::IDRETRY) return name;
  }
}

}  // namespace korvane::ui
