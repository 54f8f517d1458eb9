// The application: runs the main dialog modally and ends when it closes.
#pragma once

#include <string>
#include <utility>

#include "platform/window.h"
#include "render/colour_options.h"
#include "ui/picture_file.h"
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

  // Before InitInstance: the file named on the command line (empty: the start name), and the
  // encoder through which the picture is saved.
  void SetStartFile(const std::string& fileName) { startFile_ = fileName; }
  void SetPngEncoder(ui::PngEncoder encoder) { encodePng_ = std::move(encoder); }
  // The colours and legend the command line asks for (the picture menu changes them later).
  void SetColours(render::ColourChoice colour) { state_.colour = std::move(colour); }

 private:
  ui::ProgramState& state_;
  std::string startFile_;
  ui::PngEncoder encodePng_;
};

}  // namespace korvane::app
