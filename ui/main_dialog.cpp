/*
 * Answers the main dialog's messages by changing the view, colours or grid in the shared
 * ProgramState and then drawing the scene. OnInitDialog has to run first, since the handlers after
 * it work through window_. Reads and draws pump messages, so handlers can run inside one another;
 * BeginBusy and EndBusy count that nesting. Mouse movement, resizes and requests to save or copy
 * that arrive while busy are noted in members, and the outermost EndBusy works them off. A new
 * grid or colouring passes through PrepareColours before it is drawn, while the timer drives
 * reloads and automatic turning.
 */
#include "ui/main_dialog.h"

#include <array>
#include <new>
#include <optional>
#include <utility>

#include "data/readers.h"
#include "platform/file_time.h"
#include "render/cell_colours.h"
#include "render/color_map.h"
#include "render/draw_mesh.h"
#include "render/viewport_image.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "ui/dialog_draw.h"
#include "ui/display_read.h"
#include "ui/help.h"

namespace korvane::ui {

namespace {

// The commands of the main dialog, in the order they are mapped.
constexpr std::array<MainDialog::CommandEntry, 17> kCommandMap{{
    {res::kButtonDisplay, &MainDialog::OnDisplay},
    {res::kButtonRotateLeft, &MainDialog::OnRotateLeft},
    {res::kButtonRotateRight, &MainDialog::OnRotateRight},
    {res::kButtonTiltUp, &MainDialog::OnTiltUp},
    {res::kButtonTiltDown, &MainDialog::OnTiltDown},
    {res::kButtonZoomIn, &MainDialog::OnZoomIn},
    {res::kButtonZoomOut, &MainDialog::OnZoomOut},
    {res::kButtonZoomReset, &MainDialog::OnZoomReset},
    {res::kButtonEmphasisUp, &MainDialog::OnEmphasisUp},
    {res::kButtonEmphasisDown, &MainDialog::OnEmphasisDown},
    {res::kButtonEmphasisReset, &MainDialog::OnEmphasisReset},
    {res::kCheckWater, &MainDialog::OnOptionChanged},
    {res::kButtonSelectFile, &MainDialog::OnSelectFile},
    {res::kCheckGradient, &MainDialog::OnOptionChanged},
    {res::kCheckAutoRefresh, &MainDialog::OnOptionChanged},
    {res::kCheckAutoRotate, &MainDialog::OnOptionChanged},
    {res::kCheckHiddenLines, &MainDialog::OnOptionChanged},
}};

// The picture menu's commands (the presets' are answered by index).
constexpr std::array<MainDialog::CommandEntry, 4> kPictureMenuCommands{{
    {res::kMenuColourNone, &MainDialog::OnColourNone},
    {res::kMenuColourFile, &MainDialog::OnColourFile},
    {res::kMenuHillshade, &MainDialog::OnHillshade},
    {res::kMenuLegend, &MainDialog::OnLegend},
}};

// The commands every dialog answers: OK, Cancel and help.
constexpr std::array<MainDialog::CommandEntry, 6> kDialogCommands{{
    {platform::IDOK, &MainDialog::OnOK},
    {platform::IDCANCEL, &MainDialog::OnCancel},
    {platform::kCommandHelp, &MainDialog::OnHelp},
    {platform::kCommandSavePicture, &MainDialog::OnSavePicture},
    {platform::kCommandCopyPicture, &MainDialog::OnCopyPicture},
    {platform::kCommandFitZoom, &MainDialog::OnFitZoom},
}};

// Equal in year, month, day, hour, minute and second; the day of the week and the
// milliseconds do not count.
bool SameSecond(const platform::LocalTime& a, const platform::LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

}  // namespace

MainDialog::MainDialog(ProgramState& state, AboutRunner runAbout)
    : state_(state),
      runAbout_(std::move(runAbout)),
      startFile_(res::kStartFileName) {}

void MainDialog::DoDataExchange() {
  platform::Window& w = *window_;
  editRedrawTiming_.Bind(w, res::kEditRedrawTiming);
  checkAutoRotate_.Bind(w, res::kCheckAutoRotate);
  checkAutoRefresh_.Bind(w, res::kCheckAutoRefresh);
  checkWater_.Bind(w, res::kCheckWater);
  radioIsometric_.Bind(w, res::kRadioIsometric);
  editFileName_.Bind(w, res::kEditFileName);
}

void MainDialog::OnInitDialog(platform::Window& window) {
  // Set before DoDataExchange, which binds the controls through window_.
  window_ = &window;
  DoDataExchange();

  // The About item at the end of the system menu, then the icons.
  const std::string aboutText = res::LoadString(res::kAboutMenuStringId);
  // Without its text the About item is left out, and its separator with it.
  if (!aboutText.empty()) {
    window.AppendSystemMenuSeparator();
    window.AppendSystemMenuItem(res::kAboutMenuCommand, aboutText);
  }
  window.SetIcons();

  editFileName_.SelectAllAndScroll();
  editFileName_.SetText(startFile_);
  checkWater_.SetChecked(true);
  radioIsometric_.SetChecked(true);
  checkAutoRefresh_.SetChecked(true);
  editRedrawTiming_.SetText(kStartRedrawTiming);
  // The interval comes from the same text as the box shows, so the first tick comes after 1200,
  // like those re-armed after a draw while the box is unchanged.
  window.SetTimer(kRedrawTimer, RedrawInterval(kStartRedrawTiming));
  window.SetFocus(res::kEditFileName);
}

// The three tables are searched in turn and the first match ends the search. What is left is
// tested against the run of preset ids, one per preset name; an id outside it is ignored.
void MainDialog::OnCommand(int id) {
  for (const CommandEntry& entry : kCommandMap) {
    if (entry.id == id) {
      (this->*entry.handler)();
      return;
    }
  }
  for (const CommandEntry& entry : kDialogCommands) {
    if (entry.id == id) {
      (this->*entry.handler)();
      return;
    }
  }
  for (const CommandEntry& entry : kPictureMenuCommands) {
    if (entry.id == id) {
      (this->*entry.handler)();
      return;
    }
  }
  const int presets = static_cast<int>(render::ColorMap::PresetNames().size());
  if (id >= res::kMenuColourPreset && id < res::kMenuColourPreset + presets) {
    OnColourPreset(id - res::kMenuColourPreset);
  }
}

// Display and file selection.

void MainDialog::OnDisplay() {
  // Holds the busy state over both the read and the draw. The pair inside DrawMesh then merely
  // nests, and input that came in during the read waits for the EndBusy at the end.
  BeginBusy();
  editFileName_.SelectAllAndScroll();
  std::string fileName = editFileName_.Text(kFileNameBytes);
  if (data::KindOfName(fileName) != data::FileKind::kNone) {
    // The stamp is taken before the read. A timer tick pumped during the read then finds the file
    // unchanged and does not start it again, while a write made after this point differs from the
    // stamp and is picked up by a later tick.
    RecordFileStamp(fileName);
    displayedFile_ = fileName;
  }
  try {
    ReadIntoDialog(*window_, state_.scene.grid, data::KindOfName(fileName), fileName,
                   {.pool = &drawer_.Pool(), .band = state_.rasterBand});
    // Palette and cell colours are derived from the grid's contents, so both have to be redone
    // after a read and before the draw below.
    state_.scene.palette.Build(state_.scene.grid);
    PrepareColours();
  } catch (const std::bad_alloc&) {
    // Out of memory outside the readers (which say so in their outcome): no grid, and on.
    state_.scene.grid.Release();
    // The palette is rebuilt for the empty grid and the old cell colours are dropped, so that
    // nothing derived from the lost grid reaches the draw.
    state_.scene.palette.Build(state_.scene.grid);
    state_.scene.colours.reset();
  }
  DrawMesh(state_.scene.view.azimuth, state_.scene.view.elevation);
  EndBusy();
}

void MainDialog::RecordFileStamp(const std::string& fileName) {
  platform::LocalTime time;
  // Where the time cannot be read, the previous stamp stays.
  if (platform::GetFileLastWriteTime(fileName, time)) state_.fileStamp = time;
}

void MainDialog::OnSelectFile() {
  const std::optional<std::string> path = window_->OpenFileDialog(res::kOpenFileFilter);
  // Just the box is filled here. The file is read by the Display command, or by a timer tick with
  // auto-refresh on if its time differs from the stamp. A cancelled dialog leaves the box alone.
  if (path) editFileName_.SetText(*path);
}

void MainDialog::OnDropFile(const std::string& path) {
  editFileName_.SetText(path);
}

void MainDialog::DrawMesh(double azimuth, double elevation) {
  BeginBusy();
  // The drawer keeps its own copy of the flag, so it is brought up to date before the draw.
  drawer_.SetLegend(state_.colour.legend);
  drawer_.Draw(*window_, state_.scene, azimuth, elevation);
  EndBusy();
}

// Busy time, the mouse, and keeping the picture.

void MainDialog::BeginBusy() {
  // Just the step from 0 to 1 switches the window to busy; nested calls raise the count alone.
  if (busyDepth_++ == 0) window_->SetBusy(true);
}

// An inner call lowers the count and leaves. The outermost one keeps the count at 1 while it draws
// what has gathered, so a handler pumped by those draws goes to 2 and back and never enters this
// loop itself. The loop repeats until a draw ends with nothing new waiting, or the dialog is
// ending.
void MainDialog::EndBusy() {
  if (busyDepth_ > 1) {
    --busyDepth_;
    return;
  }
  // Still busy while the movement that came in meanwhile is drawn, so that it cannot nest.
  while (!ending_ && TakeRedraw()) {
    drawer_.Draw(*window_, state_.scene, state_.scene.view.azimuth, state_.scene.view.elevation);
  }
  busyDepth_ = 0;
  window_->SetBusy(false);
  // The flag is cleared before the call because SavePicture may itself go through BeginBusy and
  // EndBusy, which would otherwise find the request again. Several requests made during one draw
  // give one save.
  if (std::exchange(saveAsked_, false) && !ending_) SavePicture();
  if (std::exchange(copyAsked_, false) && !ending_) CopyPicture();
}

bool MainDialog::TakeMovement() {
  // With a notch of 120 units, -150 gives -1 notch, and the -30 left over stays in wheelUnits_ for
  // the next turn of the wheel.
  const int notches = wheelUnits_ / platform::kWheelNotch;  // toward zero: parts of a notch wait
  if (dragX_ == 0 && dragY_ == 0 && notches == 0) return false;
  render::ViewState& view = state_.scene.view;
  view.azimuth = view.azimuth - kDragDegreesPerPixel * static_cast<double>(dragX_);
  view.elevation = view.elevation + kDragDegreesPerPixel * static_cast<double>(dragY_);
  // One of these two loops runs at most: the first for positive notches, the second for negative
  // ones. Each notch multiplies the zoom once, as one press of a zoom button does.
  for (int i = 0; i < notches; ++i) view.zoom = view.zoom * kEnlarge;
  for (int i = 0; i > notches; --i) view.zoom = view.zoom * kReduce;
  dragX_ = 0;
  dragY_ = 0;
  wheelUnits_ -= notches * platform::kWheelNotch;
  return true;
}

bool MainDialog::TakeRedraw() {
  // Movement is taken first even when a resize is waiting, so that one draw covers both.
  const bool moved = TakeMovement();
  if (!resized_) return moved;
  resized_ = false;
  // The draw about to follow uses the new size, so the settling timer has nothing left to do.
  window_->KillTimer(kResizeTimerId);
  return true;
}

void MainDialog::OnSize(int, int) {
  // Nothing is drawn yet. The flag is taken up by the next outermost EndBusy, or by the timer once
  // the resizing has paused.
  resized_ = true;
  window_->SetTimer(kResizeTimerId, kResizeSettleMs);  // restarted by every resize
}

void MainDialog::OnMouseDrag(int dx, int dy) {
  // Movement adds up, so many small drags during a slow draw become one further draw instead of a
  // queue of them.
  dragX_ += dx;
  dragY_ += dy;
  if (!busy()) {
    BeginBusy();
    EndBusy();  // draws the movement
  }
}

void MainDialog::OnMouseWheel(int delta) {
  // Less than a whole notch is kept without a draw, as TakeMovement then reports nothing to do.
  wheelUnits_ += delta;
  if (!busy()) {
    BeginBusy();
    EndBusy();
  }
}

std::vector<std::uint8_t> MainDialog::CurrentPicture() {
  platform::Canvas dc = window_->GetDC();
  int grownX = 0;
  int grownY = 0;
  window_->GetClientGrowth(grownX, grownY);
  // The pixels are copied out before the context is given back, so the returned bytes do not
  // depend on it.
  std::vector<std::uint8_t> rgb = DialogPictureRgb(*dc.image(), grownX, grownY);
  window_->ReleaseDC(dc);
  return rgb;
}

void MainDialog::OnSavePicture() {
  // During a draw the canvas may hold half a picture, so the request waits for the outermost
  // EndBusy.
  if (busy()) {
    saveAsked_ = true;
    return;
  }
  SavePicture();
}

void MainDialog::OnCopyPicture() {
  if (busy()) {
    copyAsked_ = true;
    return;
  }
  CopyPicture();
}

void MainDialog::SavePicture() {
  // The empty busy pair makes EndBusy take the waiting resize and draw.
  if (resized_) {  // the picture at the size the viewport has now
    BeginBusy();
    EndBusy();
  }
  const std::string proposed = PictureNameFor(displayedFile_.empty() ? startFile_ : displayedFile_);
  const std::optional<std::string> path =
      window_->SaveFileDialog(res::kSavePictureFilter, proposed);
  if (!path) return;
  // The size is read after the file dialog has closed, next to CurrentPicture, which asks for the
  // growth itself; the dimensions given to the encoder have to match the bytes.
  const render::Viewport size = ViewportOf(*window_).size;
  const std::vector<std::uint8_t> png = encodePng_
                                            ? encodePng_(size.width, size.height, CurrentPicture())
                                            : std::vector<std::uint8_t>();
  // An empty PNG, whether from a missing encoder or a failed one, leaves the chosen file untouched
  // and gives the encoding message. Otherwise an empty reason means the file was written.
  const std::string reason =
      png.empty() ? std::string(res::kMsgPngEncodeFailed) : ReplaceFileContents(*path, png);
  if (!reason.empty()) {
    window_->MessageBox(std::string(res::kMsgSavePictureFailed) + "\n\n" + *path + "\n" + reason,
                        platform::MB_OK | platform::MB_ICONWARNING);
  }
}

void MainDialog::CopyPicture() {
  if (resized_) {
    BeginBusy();
    EndBusy();
  }
  const render::Viewport size = ViewportOf(*window_).size;
  if (!window_->CopyPicture(size.width, size.height, CurrentPicture())) {
    window_->MessageBox(res::kMsgCopyPictureFailed, platform::MB_OK | platform::MB_ICONWARNING);
  }
}

// View commands and option boxes.

void MainDialog::OnRotateLeft() {
  // The new angle is stored before drawing, so later draws, such as those in EndBusy, start from
  // it too. It is not brought back into one turn.
  state_.scene.view.azimuth = state_.scene.view.azimuth + kTurnStep;
  DrawMesh(state_.scene.view.azimuth, state_.scene.view.elevation);
}

void MainDialog::OnRotateRight() {
  state_.scene.view.azimuth = state_.scene.view.azimuth - kTurnStep;
  DrawMesh(state_.scene.view.azimuth, state_.scene.view.elevation);
}

void MainDialog::OnTiltUp() {
  // Tilting up lowers the elevation and tilting down raises it.
  state_.scene.view.elevation = state_.scene.view.elevation - kTurnStep;
  DrawMesh(state_.scene.view.azimuth, state_.scene.view.elevation);
}

void MainDialog::OnTiltDown() {
  state_.scene.view.elevation = state_.scene.view.elevation + kTurnStep;
  DrawMesh(state_.scene.view.azimuth, state_.scene.view.elevation);
}

void MainDialog::OnZoomIn() {
  // Zoom changes by a factor, so a press has the same relative effect at any scale.
  state_.scene.view.zoom = state_.scene.view.zoom * kEnlarge;
  DrawMesh(state_.scene.view.azimuth, state_.scene.view.elevation);
}

void MainDialog::OnZoomOut() {
  state_.scene.view.zoom = state_.scene.view.zoom * kReduce;
  DrawMesh(state_.scene.view.azimuth, state_.scene.view.elevation);
}

void MainDialog::OnZoomReset() {
  state_.scene.view.zoom = kResetValue;
  DrawMesh(state_.scene.view.azimuth, state_.scene.view.elevation);
}

// The largest zoom at which the whole grid lies inside the viewport (render::FitZoom); the zoom
// buttons then work from it. A dialog without a grid keeps its zoom.
void MainDialog::OnFitZoom() {
  const data::HeightGrid& grid = state_.scene.grid;
  const double fit = render::FitZoom(grid.nx(), grid.ny(), grid.minHeight(), grid.maxHeight(),
                                     state_.scene.view, ViewportOf(*window_).size);
  // Written as a negation so that a NaN, which fails every comparison, also leaves the zoom as it
  // was.
  if (!(fit > 0)) return;
  state_.scene.view.zoom = fit;
  DrawMesh(state_.scene.view.azimuth, state_.scene.view.elevation);
}

void MainDialog::OnEmphasisUp() {
  state_.scene.view.emphasis = state_.scene.view.emphasis * kEnlarge;
  DrawMesh(state_.scene.view.azimuth, state_.scene.view.elevation);
}

void MainDialog::OnEmphasisDown() {
  state_.scene.view.emphasis = state_.scene.view.emphasis * kReduce;
  DrawMesh(state_.scene.view.azimuth, state_.scene.view.elevation);
}

void MainDialog::OnEmphasisReset() {
  state_.scene.view.emphasis = kResetValue;
  DrawMesh(state_.scene.view.azimuth, state_.scene.view.elevation);
}

void MainDialog::OnOptionChanged() {
  // No option is stored here: the draw asks the boxes through its host, and the timer reads its
  // own two at each tick.
  DrawMesh(state_.scene.view.azimuth, state_.scene.view.elevation);
}

// Timer: every tick looks whether the named file has changed, then turns the view.

void MainDialog::OnTimer(unsigned id) {
  if (id == kResizeTimerId) {
    // The settling timer acts once per pause, so it is stopped here. resized_ stays set, and the
    // EndBusy below or the one of the running draw takes it.
    window_->KillTimer(kResizeTimerId);
    if (!busy()) {  // else the draw running now is followed by one at the new size
      BeginBusy();
      EndBusy();
    }
    return;
  }
  if (checkAutoRefresh_.IsChecked()) {
    editFileName_.SelectAllAndScroll();
    const std::string fileName = editFileName_.Text(kFileNameBytes);
    platform::LocalTime time;
    // Any difference counts, not just a later time, so putting an older file in place also
    // reloads. A name whose time cannot be read is passed over until a later tick.
    if (platform::GetFileLastWriteTime(fileName, time) && !SameSecond(time, state_.fileStamp)) {
      OnDisplay();
    }
  }
  // Comes after the reload, so a tick that does both turns the newly read grid.
  if (checkAutoRotate_.IsChecked()) {
    state_.scene.view.azimuth = state_.scene.view.azimuth - kAutoRotateStep;
    DrawMesh(state_.scene.view.azimuth, state_.scene.view.elevation);
  }
}

// The picture menu: colours, hillshading, the legend and the zoom that fits.

std::vector<platform::MenuItem> MainDialog::PictureMenu() {
  const render::TerrainColouring& colouring = state_.colour.colouring;
  const std::string mapName = colouring.map ? colouring.map->name() : std::string();
  bool preset = false;
  std::vector<platform::MenuItem> items;
  constexpr int kMaps = 1;  // the colour maps exclude each other
  items.push_back({res::kMenuColourNone, res::kMenuTextColourNone, true, !colouring.map, kMaps});
  const std::vector<std::string>& names = render::ColorMap::PresetNames();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool chosen = colouring.map && names[i] == mapName;
    // Remembers whether a listed preset matched. A map that matches none must have come from a
    // file, and the file item gets the mark instead.
    preset = preset || chosen;
    items.push_back({res::kMenuColourPreset + static_cast<int>(i), names[i], true, chosen, kMaps});
  }
  items.push_back({res::kMenuColourFile, res::kMenuTextColourFile, true,
                   colouring.map.has_value() && !preset, kMaps});
  items.push_back({});
  items.push_back({res::kMenuHillshade, res::kMenuTextHillshade, true, colouring.hillshade});
  items.push_back({res::kMenuLegend, res::kMenuTextLegend, true, state_.colour.legend});
  items.push_back({});
  items.push_back({platform::kCommandFitZoom, res::kMenuFitZoom});
  return items;
}

void MainDialog::PrepareColours() {
  // The result depends on the grid and on the colouring, so this has to run again when either
  // changes.
  state_.scene.colours = render::CellColours::Prepare(state_.scene.grid, state_.colour.colouring);
}

void MainDialog::RecolourAndDraw() {
  PrepareColours();
  DrawMesh(state_.scene.view.azimuth, state_.scene.view.elevation);
}

void MainDialog::OnColourNone() {
  state_.colour.colouring.map.reset();
  RecolourAndDraw();
}

void MainDialog::OnColourPreset(int index) {
  // OnCommand has already checked that the index lies within the preset names.
  state_.colour.colouring.map =
      render::ColorMap::Preset(render::ColorMap::PresetNames()[static_cast<std::size_t>(index)]);
  RecolourAndDraw();
}

void MainDialog::OnColourFile() {
  const std::optional<std::string> path = window_->OpenFileDialog(res::kColourFileFilter);
  if (!path) return;
  std::string error;
  // The map is loaded into a local first, so a cancelled dialog or an unreadable file keeps the
  // colours in use.
  std::optional<render::ColorMap> map = render::ColorMap::Load(*path, error);
  if (!map) {
    window_->MessageBox(std::string(res::kMsgColourFileFailed) + "\n\n" + error,
                        platform::MB_OK | platform::MB_ICONWARNING);
    return;
  }
  state_.colour.colouring.map = std::move(map);
  RecolourAndDraw();
}

void MainDialog::OnHillshade() {
  state_.colour.colouring.hillshade = !state_.colour.colouring.hillshade;
  // Shading is part of the prepared cell colours, so a plain redraw would still show the old
  // setting.
  RecolourAndDraw();
}

void MainDialog::OnLegend() {
  // The legend is laid over the finished draw, so the cell colours can stay as they are.
  state_.colour.legend = !state_.colour.legend;
  DrawMesh(state_.scene.view.azimuth, state_.scene.view.elevation);
}

// Ways out.

void MainDialog::OnOK() {
  // Set first, so that an EndBusy still to come neither draws again nor opens a save dialog for a
  // window on its way out.
  ending_ = true;
  // A read still running sees the changed storage after its pump and stops.
  state_.scene.grid.Release();
  window_->EndDialog(platform::IDOK);
}

void MainDialog::OnCancel() {
  // The grid is left to OnDestroy here.
  ending_ = true;
  window_->EndDialog(platform::IDCANCEL);
}

void MainDialog::OnDestroy() {
  // Stops further ticks before the grid they would draw is released.
  window_->KillTimer(kRedrawTimer);
  state_.scene.grid.Release();
}

// Chrome.

void MainDialog::OnSysCommand(unsigned command) {
  // Windows uses the low four bits of a system command for itself, so they are masked off before
  // comparing.
  if ((command & 0xFFF0u) == res::kAboutMenuCommand) {
    if (runAbout_) runAbout_(*window_);
  } else {
    window_->DefaultSysCommand(command);
  }
}

void MainDialog::OnPaint() {
  if (!window_->IsIconic()) {
    window_->DefaultPaint();
    return;
  }
  int width = 0;
  int height = 0;
  window_->GetClientSize(width, height);
  // Centres the icon, with an odd spare pixel going to the left and top: a 32-pixel icon in a
  // width of 37 starts at (37 - 32 + 1) / 2 = 3.
  const std::int32_t x = (width - platform::kIconSize + 1) / 2;
  const std::int32_t y = (height - platform::kIconSize + 1) / 2;
  window_->PaintIcon(x, y);
}

void MainDialog::OnHelp() {
  ShowHelp(*window_, res::kMainDialogId);
}

}  // namespace korvane::ui
