// Shared by the fuzz targets: the bound on the header's claim of cells, and one headless main
// window for the whole run of the drawing's target.
#pragma once

#include <cstdint>

#include "platform/headless/headless_window.h"
#include "res/control_ids.h"
#include "res/resources.h"

namespace korvane::fuzz {

// Inputs whose header claims more cells than this are left alone: reading them costs time and
// memory in proportion to the claim, not to the input, and the readers' limits are the unit
// tests' business.
inline constexpr std::int64_t kMaxClaimedCells = std::int64_t{1} << 20;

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
