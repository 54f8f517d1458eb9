// The application: runs the main dialog modally and ends when it closes.
#pragma once

#include "platform/window.h"
#include "ui/program_state.h"

namespace korvane::app {

// The grid, view, palette and file stamp of the running program; they outlive the main dialog.
ui::ProgramState& TheProgramState();

class ViewerApp {
 public:
  // On the program-wide state.
  ViewerApp();
  explicit ViewerApp(ui::ProgramState& state) : state_(state) {}

  // Runs the main dialog on the platform until it ends. Always false: the application has no
  // message loop of its own and ends once this returns.
  bool InitInstance(platform::Platform& platform);

 private:
  ui::ProgramState& state_;
};

}  // namespace korvane::app
