// The main window of the viewer: the file-name box and its two commands, the option boxes, the
// view buttons, the read-only boxes and the viewport, with the timer that keeps the view fresh.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf8.h"
#include "platform/window.h"
#include "ui/dialog_draw.h"
#include "ui/picture_file.h"
#include "ui/program_state.h"

namespace korvane::ui {

// A control of a dialog, named by its id; bound once the dialog's window exists.
class Control {
 public:
  void Bind(platform::Window& window, int id) {
    window_ = &window;
    id_ = id;
  }

 protected:
  platform::Window* window_ = nullptr;
  int id_ = 0;
};

// An edit box.
class Edit : public Control {
 public:
  // At most maxBytes bytes of the text, cut at a character boundary.
  std::string Text(std::size_t maxBytes) const {
    return platform::CutUtf8(window_->Text(id_), maxBytes);
  }
  void SetText(const std::string& text) const { window_->SetWindowText(id_, text); }
  // Selects the whole text and scrolls the caret into view.
  void SelectAllAndScroll() const { window_->SelectAll(id_); }
};

// A check box or radio button.
class Button : public Control {
 public:
  bool IsChecked() const { return window_->IsChecked(id_); }
  void SetChecked(bool checked) const { window_->SetChecked(id_, checked); }
};

class MainDialog : public platform::DialogHandler {
 public:
  // Steps of the view commands and of auto rotate.
  static constexpr double kTurnStep = 10.0;
  static constexpr double kEnlarge = 1.2;
  static constexpr double kReduce = 0.8333333333333334;  // the double nearest 5/6
  static constexpr double kResetValue = 1.0;
  static constexpr double kAutoRotateStep = 4.0;

  // After the window is resized, the picture is drawn again at the viewport's new size once
  // this long has passed without another resize.
  static constexpr unsigned kResizeTimerId = 2;
  static constexpr unsigned kResizeSettleMs = 100;
  // Degrees of view per pixel of a drag: azimuth -0.5 per pixel right, elevation +0.5 per pixel
  // down, as the buttons "右回転" and "下" turn.
  static constexpr double kDragDegreesPerPixel = 0.5;

  // Runs the About box modally over its owner; the application provides it (an empty one opens
  // nothing).
  using AboutRunner = std::function<void(platform::Window& owner)>;

  explicit MainDialog(ProgramState& state, AboutRunner runAbout = {});
  ~MainDialog() override = default;
  MainDialog(const MainDialog&) = delete;
  MainDialog& operator=(const MainDialog&) = delete;

  // Before the dialog opens: the name put into the file-name box ("Data05.ms2" unless set), and
  // the PNG encoder through which Ctrl+S writes the picture.
  void SetStartFile(const std::string& fileName) { startFile_ = fileName; }
  void SetPngEncoder(PngEncoder encoder) { encodePng_ = std::move(encoder); }

  // Messages.
  void OnInitDialog(platform::Window& window) override;
  void OnCommand(int id) override;
  void OnTimer(unsigned id) override;
  void OnSysCommand(unsigned command) override;
  void OnPaint() override;
  void OnDestroy() override;
  void OnDropFile(const std::string& path) override;
  // Mouse movement while a read or a draw runs is added up and applied in one draw when it ends.
  void OnMouseDrag(int dx, int dy) override;
  void OnMouseWheel(int delta) override;
  void OnSize(int width, int height) override;
  // The picture's right-click menu: the colour maps (none, the presets, a colour file),
  // hillshading, the legend, each checked as it stands, and the zoom that fits.
  std::vector<platform::MenuItem> PictureMenu() override;

  // Commands.
  void OnDisplay();
  void OnSelectFile();
  void OnRotateLeft();
  void OnRotateRight();
  void OnTiltUp();
  void OnTiltDown();
  void OnZoomIn();
  void OnZoomOut();
  void OnZoomReset();
  void OnFitZoom();
  void OnEmphasisUp();
  void OnEmphasisDown();
  void OnEmphasisReset();
  void OnOptionChanged();
  void OnOK();
  void OnCancel();
  void OnHelp();
  // Ctrl+S and Ctrl+C; asked during a read or a draw, they run once it has ended.
  void OnSavePicture();
  void OnCopyPicture();
  // The picture menu's items: each changes state().colour and draws again.
  void OnColourNone();
  void OnColourPreset(int index);
  void OnColourFile();
  void OnHillshade();
  void OnLegend();

  // Takes the file's last-write time as the stamp; keeps the old stamp when it cannot be had.
  void RecordFileStamp(const std::string& fileName);
  // Clears the viewport and draws the grid with the current view and option boxes.
  void DrawMesh(double azimuth, double elevation);

  // True while a read or a draw runs.
  bool busy() const { return busyDepth_ > 0; }

  // One command of the message map.
  struct CommandEntry {
    int id;
    void (MainDialog::*handler)();
  };

 private:
  void DoDataExchange();
  // Prepares scene.colours from the colour choice for scene.grid (after every read and every
  // change of the choice).
  void PrepareColours();
  void RecolourAndDraw();
  // Around every read and draw: the first begin tells the window the program is busy; the last
  // end applies what the mouse did meanwhile, runs a save or copy asked for meanwhile, and tells
  // the window the program is idle.
  void BeginBusy();
  void EndBusy();
  // Applies the movement added up so far to the view; false when there was none.
  bool TakeMovement();
  // TakeMovement, and a resize not yet drawn: true when either asks for a draw.
  bool TakeRedraw();
  std::vector<std::uint8_t> CurrentPicture();
  void SavePicture();
  void CopyPicture();

  ProgramState& state_;
  AboutRunner runAbout_;
  platform::Window* window_ = nullptr;

  Edit editRedrawTiming_;
  Button checkAutoRotate_;
  Button checkAutoRefresh_;
  Button checkWater_;
  Button radioIsometric_;
  Edit editFileName_;

  std::string startFile_;
  PngEncoder encodePng_;
  std::string displayedFile_;  // the name last read by Display
  DialogDrawer drawer_;
  int busyDepth_ = 0;
  bool ending_ = false;  // OK or Cancel has ended the dialog
  long long dragX_ = 0;  // pixels dragged and not yet applied
  long long dragY_ = 0;
  int wheelUnits_ = 0;  // wheel units not yet applied, less than a notch once applied
  bool saveAsked_ = false;
  bool copyAsked_ = false;
  bool resized_ = false;  // the viewport changed size and is not yet drawn at it
};

}  // namespace korvane::ui
