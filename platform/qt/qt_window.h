// The Qt 6 backend: a dialog template built into real widgets, run modally in its own event loop.
// QtWindow's members are defined by concern: qt_window.cpp (life, controls, timers, pump, modal
// run), dialog_builder.cpp (widgets from the template), translated_layout.cpp (room for
// translated texts), modal_boxes.cpp (message boxes, the
// open-file dialog), system_menu.cpp (system menu, system commands, icons), guide.cpp (help) and
// picture_input.cpp (the mouse in the viewport, Ctrl+S and Ctrl+C, the busy cursor).
//
// Every message that reaches a DialogHandler goes through platform::Deliver. Drawing goes into a
// backing image of the client area; an overlay over the viewport shows it, so a repaint of the
// window shows the last picture.
#pragma once

#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch.h"
#include "platform/window.h"

class QAbstractButton;
class QDialog;
class QEventLoop;
class QMenu;
class QPainter;
class QTimer;
class QWidget;

namespace korvane::platform::qt {

class QtPlatform;
class DialogWidget;

// While a draw pumps messages, the viewport is repainted at most once in this many milliseconds.
constexpr int kProgressFrameMs = 16;

// The font that stands in for the templates' own.
inline constexpr const char* kDialogFontFamily = "IPAPGothic";
constexpr int kDialogFontPoints = 9;

class QtWindow : public Window {
 public:
  // owner: the window whose modal child this is, or nothing for a top-level dialog.
  QtWindow(const DialogTemplate& dialog, DialogHandler& handler, QtPlatform* platform,
           QtWindow* owner);
  ~QtWindow() override;
  QtWindow(const QtWindow&) = delete;
  QtWindow& operator=(const QtWindow&) = delete;

  // Opens the dialog (OnInitDialog, shown centred, focus on the first tab stop), runs its loop
  // until EndDialog, then destroys it (timers stopped, OnDestroy, widgets deleted). Returns the
  // result given to EndDialog.
  int Run();

  // Window.
  std::string Text(int id) override;
  void SetWindowText(int id, const std::string& text) override;
  void SelectAll(int id) override;
  bool IsChecked(int id) override;
  void SetChecked(int id, bool checked) override;
  void SetFocus(int id) override;
  void KillTimer(unsigned id) override;
  void PumpMessages() override;
  Canvas GetDC() override;
  void ReleaseDC(Canvas& canvas) override;
  int MessageBox(const std::string& text, unsigned style) override;
  std::optional<std::string> OpenFileDialog(const std::string& filter) override;
  int RunModalChild(const DialogTemplate& dialog, DialogHandler& handler) override;
  void EndDialog(int result) override;
  void AppendSystemMenuSeparator() override;
  void AppendSystemMenuItem(unsigned command, const std::string& text) override;
  void SetIcons() override;
  bool IsIconic() override;
  void DefaultSysCommand(unsigned command) override;
  void DefaultPaint() override {}
  void GetClientSize(int& width, int& height) override;
  void GetClientGrowth(int& dx, int& dy) override;
  void PaintIcon(int x, int y) override;
  bool OpenHelp(unsigned context) override;
  std::optional<std::string> SaveFileDialog(const std::string& filter,
                                            const std::string& proposedName) override;
  bool CopyPicture(int width, int height, const std::vector<std::uint8_t>& rgb) override;
  void SetBusy(bool busy) override;

  // The widgets, for the backend and for tests. Nothing once the window is destroyed.
  QDialog* widget() const;
  QWidget* control(int id) const;                 // first control with that id
  QWidget* controlAt(std::size_t index) const;    // in template order
  QWidget* viewport() const { return overlay_; }  // the overlay; nothing without a black frame
  // A window with a viewport (a black frame) can be resized and maximised, never below the
  // template's size; the viewport takes what the window gains.
  bool resizable() const;
  const PixelImage& image() const { return image_; }
  QtWindow* owner() const { return owner_; }
  const QTimer* timer(unsigned id) const;  // nothing if never set
  bool ended() const { return endResult_.has_value(); }

  // The system menu: the standard items, then what the handler appended (command 0 = separator).
  // Each action's data holds its system command.
  std::unique_ptr<QMenu> BuildSystemMenu();
  // Shows the system menu at globalPos; the chosen item goes to OnSysCommand.
  void OpenSystemMenu(const QPoint& globalPos);

  // Called by the dialog widget.
  void OnButtonClicked(int id);
  void OnCloseRequest();
  void OnEscape();
  void OnHelpKey();
  void OnFileDropped(const std::string& path);
  void OnWidgetPaint(QWidget* widget);
  void OnWidgetResized();
  // Called by the picture input (picture_input.cpp).
  void OnViewportDrag(int dx, int dy);
  void OnViewportWheel(int delta);
  // A right click on the viewport: the handler's picture menu at that place of the screen; the
  // item chosen reaches the handler as its command.
  void OnViewportMenu(const QPoint& globalPos);
  // Ctrl+S or Ctrl+C; clipboardText goes on the clipboard beside the picture.
  void OnPictureKey(int command, const QString& clipboardText);
  // The picture's right-click menu, at a point of the screen.

 protected:
  void ArmTimer(unsigned id, unsigned intervalMs) override;

 private:
  // dialog_builder.cpp: Build makes the backing image and calls the four others in turn.
  void Build();
  void BuildWindow();     // the top-level widget: flags, caption, font, fixed size, drops
  void BuildControls();   // the controls in template order: radio groups, clicks, tab order
  void BuildViewport();   // frames and group boxes lowered; the overlay over the black frame
  void BuildShortcuts();  // F1 and Alt+Space
  // Every control where it stands with the client area grown by (dx, dy) over the template's
  // size, the overlay over the grown viewport.
  void PlaceForSize(int dx, int dy);
  // The window at the size of image_: no smaller where it can grow, else fixed.
  void SetFirstSize();
  // translated_layout.cpp: where a translation made a text longer than the template's room, a
  // tall button turns it, a button takes room from the scroll bar beside it, and the controls
  // column widens (the window with it). Nothing changes where every text is the template's.
  void FitTranslatedTexts();
  void CentreOnOpen();
  void Destroy();
  void RestoreActivation();
  void InstallPictureInput();  // picture_input.cpp; for a window with a viewport
  template <typename Fn>
  void ToHandler(Fn&& fn) {
    platform::Deliver(std::forward<Fn>(fn));
  }

  const DialogTemplate& template_;
  DialogHandler& handler_;
  QtPlatform* platform_;
  QtWindow* owner_;
  DialogWidget* dialog_ = nullptr;  // owned; deleted by Destroy
  QWidget* overlay_ = nullptr;
  std::vector<QWidget*> controls_;  // template order
  // Where each control stands at the first size (the template's place, or where a translation
  // moved it), and that size: a resize places the controls from these.
  std::vector<QRect> firstRects_;
  int firstWidth_ = 0;
  int firstHeight_ = 0;
  std::map<int, QWidget*> byId_;
  std::map<unsigned, QTimer*> timers_;
  std::vector<std::pair<unsigned, std::string>> systemMenu_;
  PixelImage image_;
  QEventLoop* loop_ = nullptr;
  std::optional<int> endResult_;
  std::optional<int> focusId_;
  QPainter* painter_ = nullptr;  // while a paint of the dialog is delivered
  QElapsedTimer sinceRepaint_;   // since the viewport was last scheduled for a repaint
  bool shown_ = false;
  QTimer* busyTimer_ = nullptr;  // shows the busy cursor once a read or draw has lasted
  QString clipboardText_;        // the edit box's selection, copied with the picture
};

// Runs dialogs as real windows. Needs a QApplication.
class QtPlatform : public Platform {
 public:
  QtPlatform();
  int RunModal(const DialogTemplate& dialog, DialogHandler& handler) override;

  // Runs on every window (the main one and its modal children) once it is shown, before its
  // loop starts.
  std::function<void(QtWindow&)> onOpen;
};

}  // namespace korvane::platform::qt
