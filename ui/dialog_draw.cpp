/*
 * Runs one draw of the main dialog and works out where its picture lies. DialogDrawer supplies the
 * threads and the legend flag to DrawInDialog, which draws through the window's canvas while
 * DialogDrawHost answers the draw's questions from the check boxes. Drawing and picture export
 * both place the viewport through ViewportForGrowth, so an exported picture covers the same pixels
 * that were drawn. Each draw that returns or throws also restarts the redraw timer.
 */
#include "ui/dialog_draw.h"

#include <algorithm>
#include <new>
#include <cstdint>

#include "platform/usable_cores.h"
#include "res/control_ids.h"
#include "render/colour_options.h"
#include "render/legend.h"
#include "render/viewport_image.h"
#include "res/resources.h"
#include "res/viewport.h"

namespace korvane::ui {

namespace {

// The box is read afresh here, so an edit to the timing takes effect when the next draw ends.
void RearmRedrawTimer(platform::Window& window) {
  const unsigned interval = RedrawInterval(window.Text(res::kEditRedrawTiming));
  window.KillTimer(kRedrawTimer);
  window.SetTimer(kRedrawTimer, interval);
}

}  // namespace

unsigned RedrawInterval(const std::string& text) {
  // Only the first 9 characters take part, as the box is read into 10 with the terminator.
  const std::size_t n = std::min<std::size_t>(text.size(), 9);
  std::size_t i = 0;
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  while (i < n && space(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Reading stops at the first character that is no digit: " 12ab" gives 12, and text without
  // leading digits gives 0.
  std::int64_t value = 0;  // at most 9 digits: no overflow
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  const std::int32_t number = static_cast<std::int32_t>(negative ? -value : value);
  // A negative number wraps round: "-5" becomes 4294967291 with a 32-bit unsigned.
  return static_cast<unsigned>(number);  // as the platform takes it: unsigned
}

bool DialogDrawHost::Gradient() {
  return window_.IsChecked(res::kCheckGradient);
}
bool DialogDrawHost::Water() {
  return window_.IsChecked(res::kCheckWater);
}
bool DialogDrawHost::HiddenLines() {
  return window_.IsChecked(res::kCheckHiddenLines);
}
void DialogDrawHost::PassStarts(const std::string& azimuthText) {
  window_.SetWindowText(res::kEditAzimuth, azimuthText);
}
void DialogDrawHost::Pump() {
  window_.PumpMessages();
}

// Negative growth counts as 0, so the viewport never gets smaller than its first size: growth (20,
// -5) gives 650 x 442.
DialogViewport ViewportForGrowth(int grownX, int grownY) {
  return {{res::kViewportWidth + std::max(0, grownX), res::kViewportHeight + std::max(0, grownY)},
          res::kViewportLeft,
          res::kViewportTop};
}

DialogViewport ViewportOf(platform::Window& window) {
  int grownX = 0;
  int grownY = 0;
  window.GetClientGrowth(grownX, grownY);
  return ViewportForGrowth(grownX, grownY);
}

std::vector<std::uint8_t> DialogPictureRgb(const platform::PixelImage& client, int grownX,
                                           int grownY) {
  const DialogViewport viewport = ViewportForGrowth(grownX, grownY);
  return render::ViewportRgb(client, viewport.size, viewport.left, viewport.top);
}

std::vector<std::uint8_t> DialogPictureRgb(const platform::PixelImage& client) {
  const platform::DialogTemplate& dialog = res::MainDialogTemplate();
  return DialogPictureRgb(client, client.width - platform::DluToPixelX(dialog.width),
                          client.height - platform::DluToPixelY(dialog.height));
}

void DrawInDialog(platform::Window& window, render::Scene& scene, double azimuth, double elevation,
                  const render::DrawThreading& threading, const bool& legend) {
  platform::Canvas canvas = window.GetDC();
  // Gives the context back on every way out, after the timer is re-armed, also when an exception
  // leaves the function.
  struct Release {
    platform::Window& window;
    platform::Canvas& canvas;
    ~Release() { window.ReleaseDC(canvas); }
  } release{window, canvas};
  DialogDrawHost host(window);
  const DialogViewport viewport = ViewportOf(window);
  canvas.SetOrigin(viewport.left, viewport.top);
  static const data::HeightGrid kNoGrid;
  try {
    render::DrawMesh(canvas, viewport.size, host, scene.grid.pagesComing() ? kNoGrid : scene.grid,
                     scene, azimuth, elevation, threading);
    // The grid is asked again after the draw, since a handler run in its pumps may have changed
    // it. The legend goes straight into the image, so it takes the viewport's corner explicitly.
    const auto scale = render::LegendScaleOf(scene.colours.get(), scene.grid);
    if (legend && scale && canvas.image() != nullptr && !scene.grid.pagesComing()) {
      render::DrawLegend(*canvas.image(), viewport.left, viewport.top, viewport.size.width,
                         viewport.size.height, *scale);
    }
  } catch (const std::bad_alloc&) {
    scene.grid.Release();
    // Rebuilt from the released grid, so that the palette matches it; control then goes on to the
    // re-arm below.
    scene.palette.Build(scene.grid);
  } catch (...) {
    RearmRedrawTimer(window);
    throw;
  }
  RearmRedrawTimer(window);
}

void DialogDrawer::Draw(platform::Window& window, render::Scene& scene, double azimuth,
                        double elevation) {
  render::DrawThreading threading;
  // Pool() must come before threads_ is read: its first call sets the count, which is 1 until
  // then.
  threading.pool = &Pool();
  threading.threads = threads_;
  DrawInDialog(window, scene, azimuth, elevation, threading, legend_);
}

platform::WorkPool& DialogDrawer::Pool() {
  if (!pool_) {
    threads_ = std::min(platform::UsableCores(), 8);
    pool_ = std::make_unique<platform::WorkPool>(threads_);
  }
  return *pool_;
}

}  // namespace korvane::ui
