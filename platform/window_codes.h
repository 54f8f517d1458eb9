// The numbers that pass between a window and its handler: message-box styles and answers, system
// commands, the commands of the window's own keys and the wheel's unit.
#pragma once

namespace korvane::platform {

// Message-box styles and answers.
enum : unsigned { MB_OK = 0x0, MB_RETRYCANCEL = 0x5, MB_ICONWARNING = 0x30 };
enum : int { IDOK = 1, IDCANCEL = 2, IDRETRY = 4 };

// System commands.
enum : unsigned { SC_MINIMIZE = 0xF020, SC_CLOSE = 0xF060, SC_RESTORE = 0xF120 };

constexpr int kCommandHelp = 0xE146;  // ID_HELP
// Keys of the main window that act on the picture: Ctrl+S saves it, Ctrl+C copies it.
constexpr int kCommandSavePicture = 0xE104;
constexpr int kCommandCopyPicture = 0xE122;
// F (outside the file-name box), or the picture's right-click menu: the zoom that fits the grid.
constexpr int kCommandFitZoom = 0xE1F0;

// One notch of a mouse wheel, in the units that wheel messages count.
constexpr int kWheelNotch = 120;

}  // namespace korvane::platform
