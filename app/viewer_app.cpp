/*
 * Runs the main dialog on a state that outlives it; InitInstance hands over the start file and the
 * encoder first, because RunModal returns only once the dialog has ended.
 */
#include "app/viewer_app.h"

#include "app/about_dialog.h"
#include "res/resources.h"
#include "ui/main_dialog.h"

namespace korvane::app {

ui::ProgramState& TheProgramState() {
  static ui::ProgramState state;
  return state;
}

ViewerApp::ViewerApp() : state_(TheProgramState()) {}

bool ViewerApp::InitInstance(platform::Platform& platform) {
  ui::MainDialog dialog(state_, RunAboutBox);
  if (!startFile_.empty()) dialog.SetStartFile(startFile_);
  dialog.SetPngEncoder(encodePng_);
  platform.RunModal(res::MainDialogTemplate(), dialog);  // IDOK, IDCANCEL or -1: all end here
  return false;
}

}  // namespace korvane::app
