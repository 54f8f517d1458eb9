// The window and dialog operations that the viewer calls, and the handler through which a dialog
// receives its messages. Two backends implement them: platform/qt (real widgets) and
// platform/headless (in memory, scripted).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/dialog_template.h"

namespace korvane::platform {

// Messages sent to controls.
enum : unsigned {
  EM_SETSEL = 0x00B1,
  EM_SCROLLCARET = 0x00B7,
  BM_GETCHECK = 0x00F0,
  BM_SETCHECK = 0x00F1,
};
enum : int { BST_UNCHECKED = 0, BST_CHECKED = 1 };

// Message-box styles and answers.
enum : unsigned { MB_OK = 0x0, MB_RETRYCANCEL = 0x5, MB_ICONWARNING = 0x30 };
enum : int { IDOK = 1, IDCANCEL = 2, IDRETRY = 4 };

// System commands.
enum : unsigned { SC_MINIMIZE = 0xF020, SC_CLOSE = 0xF060, SC_RESTORE = 0xF120 };

constexpr int kCommandHelp = 0xE146;  // ID_HELP
// Keys of the main window that act on the picture: Ctrl+S saves it, Ctrl+C copies it.
constexpr int kCommandSavePicture = 0xE104;
constexpr int kCommandCopyPicture = 0xE122;

// One notch of a mouse wheel, in the units that wheel messages count.
constexpr int kWheelNotch = 120;

// Local calendar time, field for field as the viewer compares it.
struct LocalTime {
  std::uint16_t year = 0, month = 0, dayOfWeek = 0, day = 0;
  std::uint16_t hour = 0, minute = 0, second = 0, milliseconds = 0;
  bool operator==(const LocalTime&) const = default;
};

// The last-write time of a file in local calendar fields. False when the file cannot be opened
// for this (missing, not readable, not a regular file, or open for writing by some process where
// that can be told) or its time cannot be read.
bool GetFileLastWriteTime(const std::string& path, LocalTime& out);

constexpr int kIconSize = 32;  // the standard icon's width and height

// At most maxCount - 1 bytes of text, never cutting a UTF-8 sequence in two.
std::string CutUtf8(const std::string& text, int maxCount);

class Window;

// What a dialog does with the messages that reach it.
class DialogHandler {
 public:
  virtual ~DialogHandler() = default;
  virtual void OnInitDialog(Window& window) = 0;
  virtual void OnCommand(int id) = 0;  // a button clicked; IDOK for Enter, IDCANCEL for Escape
  virtual void OnTimer(unsigned id) { (void)id; }
  virtual void OnSysCommand(unsigned command) { (void)command; }
  virtual void OnPaint() {}
  virtual void OnDestroy() {}
  virtual void OnDropFile(const std::string& path) { (void)path; }
  // The mouse moved (dx, dy) pixels with the left button held down in the viewport.
  virtual void OnMouseDrag(int dx, int dy) {
    (void)dx;
    (void)dy;
  }
  // The wheel turned over the viewport: positive away from the user, kWheelNotch per notch
  // (high-resolution wheels send parts of a notch).
  virtual void OnMouseWheel(int delta) { (void)delta; }
};

// A dialog window as seen by its handler: its controls (named by id), timer, message pump,
// drawing context and the modal boxes that it owns.
class Window {
 public:
  virtual ~Window() = default;

  // Controls.
  // At most maxCount - 1 bytes of the text (cut at a character boundary), as UTF-8.
  std::string GetWindowText(int id, int maxCount) { return CutUtf8(ControlText(id), maxCount); }
  virtual void SetWindowText(int id, const std::string& text) = 0;
  virtual std::intptr_t SendMessage(int id, unsigned message, std::uintptr_t wParam,
                                    std::intptr_t lParam) = 0;
  virtual void SetFocus(int id) = 0;

  // Timers; an interval of 0 becomes 10 ms, one above 0x7FFFFFFF becomes 0x7FFFFFFF. Setting a
  // timer that runs restarts it with the new interval.
  void SetTimer(unsigned id, unsigned intervalMs) {
    if (intervalMs == 0) intervalMs = 10;
    if (intervalMs > 0x7FFFFFFFu) intervalMs = 0x7FFFFFFFu;
    ArmTimer(id, intervalMs);
  }
  virtual void KillTimer(unsigned id) = 0;

  // Delivers every pending message to its handler, then returns.
  virtual void PumpMessages() = 0;

  // Drawing context on the client area, in pixels; released to show what was drawn.
  virtual Canvas GetDC() = 0;
  virtual void ReleaseDC(Canvas& canvas) = 0;

  // Modal boxes owned by this window; their loops keep delivering this window's messages.
  virtual int MessageBox(const std::string& text, unsigned style) = 0;
  // The chosen file's full path, or nothing on Cancel.
  virtual std::optional<std::string> OpenFileDialog(const std::string& filter) = 0;
  virtual int RunModalChild(const DialogTemplate& dialog, DialogHandler& handler) = 0;
  // The save-file dialog with that filter, proposing that name; the chosen full path, or nothing
  // on Cancel.
  virtual std::optional<std::string> SaveFileDialog(const std::string& filter,
                                                    const std::string& proposedName) = 0;

  // Puts a picture (width * height * 3 bytes of RGB, row 0 at the top) on the clipboard as an
  // image; false when the clipboard cannot take it.
  virtual bool CopyPicture(int width, int height, const std::vector<std::uint8_t>& rgb) = 0;

  // True while the program reads or draws, false once it is idle again; the backend may show
  // that the program is busy when this lasts.
  virtual void SetBusy(bool busy) = 0;

  // Ends the modal run once the handler that asked for it (and all it interrupted) has returned.
  virtual void EndDialog(int result) = 0;

  // Chrome.
  virtual void AppendSystemMenuSeparator() = 0;
  virtual void AppendSystemMenuItem(unsigned command, const std::string& text) = 0;
  virtual void SetIcons() = 0;
  virtual bool IsIconic() = 0;
  // Minimise, restore, close ... A close request queues the Cancel command (IDCANCEL) behind the
  // messages already pending: it reaches the handler after the current handler has returned.
  virtual void DefaultSysCommand(unsigned command) = 0;
  virtual void DefaultPaint() = 0;
  virtual void GetClientSize(int& width, int& height) = 0;
  // Paints the minimised window: erases its background, then draws the icon at (x, y).
  virtual void PaintIcon(int x, int y) = 0;
  virtual bool OpenHelp(unsigned context) = 0;  // the guide at that section; false if it fails

 protected:
  // The whole text of a control, as UTF-8; empty for an unknown id.
  virtual std::string ControlText(int id) = 0;
  // Starts or restarts a timer; intervalMs is already within 10 .. 0x7FFFFFFF.
  virtual void ArmTimer(unsigned id, unsigned intervalMs) = 0;
};

// Runs a top-level modal dialog; returns its result, or -1 if it could not be created.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual int RunModal(const DialogTemplate& dialog, DialogHandler& handler) = 0;
};

// The executable's base name without its extension: the caption of every message box.
void SetApplicationTitle(const std::string& argv0);
const std::string& ApplicationTitle();

}  // namespace korvane::platform
