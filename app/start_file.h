// The FILE named on the viewer's command line: it goes into the file-name box in place of the
// start name, and the first timer tick displays it.
#pragma once

#include <string>

namespace korvane::app {

// The one line (without its newline) that korvane prints on stderr about FILE at start: that it
// does not exist yet and is shown once it appears, or that its name is longer than the file-name
// box holds. Empty when there is nothing to say.
std::string StartFileNotice(const std::string& fileName);

// Whether a window system is named: DISPLAY or WAYLAND_DISPLAY set and not empty, or a Qt
// platform plugin chosen (QT_QPA_PLATFORM or -platform). Each argument may be null.
bool DisplayNamed(const char* display, const char* waylandDisplay, const char* qtPlatform);

// What korvane says on stderr when no window system is named.
inline constexpr const char* kNoDisplayMessage =
    "korvane: no display (DISPLAY and WAYLAND_DISPLAY are not set); the window cannot open. "
    "korvane-render draws the same picture without a display.";

}  // namespace korvane::app
