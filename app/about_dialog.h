// The About box: the program's name and version over an OK button.
#pragma once

#include "platform/window.h"

namespace korvane::app {

// Runs on dialog template 100. OK and Enter, Cancel and Escape end it; F1 asks for its help.
class AboutDialog : public platform::DialogHandler {
 public:
  void OnInitDialog(platform::Window& window) override { window_ = &window; }
  void OnCommand(int id) override;
  void OnSysCommand(unsigned command) override;
  void OnPaint() override;

 private:
  platform::Window* window_ = nullptr;
};

// Runs the About box modally over its owner and returns when it has closed. The application
// hands it to the main dialog, which opens it from its system menu.
void RunAboutBox(platform::Window& owner);

}  // namespace korvane::app
