// The window and dialog operations that the viewer calls, and the handler through which a dialog
// receives its messages. Two backends implement them: platform/qt (real widgets) and
// platform/headless (in memory, scripted).
//
// The codes, the file time, the text cut and the application title have headers of their own;
// this one includes them all, for the files that take them through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_title.h"
#include "platform/canvas.h"
#include "platform/dialog_template.h"
#include "platform/file_time.h"
#include "platform/utf8.h"
#include "platform/window_codes.h"

namespace korvane::platform {

constexpr int kIconSize = 32;  // the standard icon's width and height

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
  // The client area now has width x height pixels (the window was resized or maximised); the
  // backing image has grown with it, keeping what was drawn.
  virtual void OnSize(int width, int height) {
    (void)width;
    (void)height;
  }
};

// A dialog window as seen by its handler: its controls (named by id), timer, message pump,
// drawing context and the modal boxes that it owns.
class Window {
 public:
  virtual ~Window() = default;

  // Controls, named by id; an id that names no control of the kind asked reads as empty or
  // unchecked.
  // The whole text of a control, as UTF-8.
  virtual std::string Text(int id) = 0;
  virtual void SetWindowText(int id, const std::string& text) = 0;
  // Selects the whole text of an edit box and scrolls its caret into view.
  virtual void SelectAll(int id) = 0;
  // Whether a check box or radio button is checked.
  virtual bool IsChecked(int id) = 0;
  // Checks or clears that check box or radio button alone (its radio group is left as it is);
  // no command is raised.
  virtual void SetChecked(int id, bool checked) = 0;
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
  // An item of the picture's right-click menu: choosing it sends command to OnCommand.
  virtual void AppendPictureMenuItem(int command, const std::string& text) = 0;
  virtual void SetIcons() = 0;
  virtual bool IsIconic() = 0;
  // Minimise, restore, close ... A close request queues the Cancel command (IDCANCEL) behind the
  // messages already pending: it reaches the handler after the current handler has returned.
  virtual void DefaultSysCommand(unsigned command) = 0;
  virtual void DefaultPaint() = 0;
  virtual void GetClientSize(int& width, int& height) = 0;
  // How much the client area has grown since the window was first shown: (0, 0) at its first
  // size, which is the template's or, where a translation needed room, wider.
  virtual void GetClientGrowth(int& dx, int& dy) = 0;
  // Paints the minimised window: erases its background, then draws the icon at (x, y).
  virtual void PaintIcon(int x, int y) = 0;
  virtual bool OpenHelp(unsigned context) = 0;  // the guide at that section; false if it fails

 protected:
  // Starts or restarts a timer; intervalMs is already within 10 .. 0x7FFFFFFF.
  virtual void ArmTimer(unsigned id, unsigned intervalMs) = 0;
};

// Runs a top-level modal dialog; returns its result, or -1 if it could not be created.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual int RunModal(const DialogTemplate& dialog, DialogHandler& handler) = 0;
};

}  // namespace korvane::platform
