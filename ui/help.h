// F1 in either dialog: the user guide at the section of the dialog that asked.
#pragma once

#include "platform/window.h"

namespace korvane::ui {

// Help contexts are 0x20000 plus the template id of the dialog.
constexpr unsigned kHelpContextBase = 0x20000;

// Opens the guide at the section for that dialog template; when it cannot be opened, says so in
// a warning box owned by the window.
void ShowHelp(platform::Window& window, int dialogTemplateId);

}  // namespace korvane::ui
