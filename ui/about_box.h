// The About box that the main dialog's system menu opens. The application provides it.
#pragma once

#include "platform/window.h"

namespace korvane::ui {

// Runs the About box modally over its owner and returns when it has closed.
void RunAboutBox(platform::Window& owner);

}  // namespace korvane::ui
