// A draw as the main dialog runs it: its option boxes answer the draw, its azimuth box shows each
// layered pass, and timer 1 is re-armed from the redraw-timing box when the draw ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"
#include "platform/work_pool.h"
#include "render/draw_mesh.h"
#include "render/view_state.h"

namespace korvane::ui {

constexpr unsigned kRedrawTimer = 1;
// The redraw-timing box's text when the dialog opens: timer 1 starts at this interval.
inline constexpr const char kStartRedrawTiming[] = "1200";

// The interval the closing steps take from the redraw-timing text (its first 9 characters,
// read as atoi does).
unsigned RedrawInterval(const std::string& text);

// The draw's questions answered by the dialog's boxes, its pumps by the window's.
class DialogDrawHost final : public render::DrawHost {
 public:
  explicit DialogDrawHost(platform::Window& window) : window_(window) {}
  bool Gradient() override;
  bool Water() override;
  bool HiddenLines() override;
  void PassStarts(const std::string& azimuthText) override;
  void Pump() override;

 private:
  platform::Window& window_;
};

// The dialog's viewport: its size, and its top-left pixel in the window's client area.
struct DialogViewport {
  render::Viewport size;
  int left = 0;
  int top = 0;
};
// For a client area grown by (grownX, grownY) pixels over its first size: 630 x 442 and that
// growth, at client pixel (13, 12).
DialogViewport ViewportForGrowth(int grownX, int grownY);
DialogViewport ViewportOf(platform::Window& window);
// The picture in the dialog's viewport of an image of the client area, as RGB bytes; grownX and
// grownY as the window's GetClientGrowth gives them (by default: the client area over the
// template's size).
std::vector<std::uint8_t> DialogPictureRgb(const platform::PixelImage& client);
std::vector<std::uint8_t> DialogPictureRgb(const platform::PixelImage& client, int grownX,
                                           int grownY);

// Takes the window's drawing context, draws scene.grid into it, where legend is true once the
// draw has ended the legend of scene.colours over the viewport (where they hold a map), re-arms
// timer 1 from the redraw-timing box (also when the draw throws) and gives the context back.
// legend is read after the draw, as a handler run in the draw's pumps may have changed it. A grid
// whose pages a read's helper is still bringing in is drawn as no grid (its cells are all 0 yet,
// and the helper's they are until it is done). Where memory runs out (std::bad_alloc) the grid is
// released and the window goes on, showing no grid; anything else the draw throws goes on up.
inline constexpr bool kNoLegend = false;
void DrawInDialog(platform::Window& window, render::Scene& scene, double azimuth, double elevation,
                  const render::DrawThreading& threading, const bool& legend = kNoLegend);

// The threads of the dialog's draws: one per core the process may run on (platform::UsableCores),
// at most 8; started on first use and kept. The dialog's reads scan ahead on the same pool.
class DialogDrawer {
 public:
  void Draw(platform::Window& window, render::Scene& scene, double azimuth, double elevation);
  // Whether each draw ends with the legend.
  void SetLegend(bool legend) { legend_ = legend; }
  // The threads, started on first use: one per core for the draw (at most 8), and one more for
  // a read's helpers (the MS2 runs scanned ahead and a large grid's pages, at the same time).
  platform::WorkPool& Pool();

 private:
  int threads_ = 1;
  bool legend_ = false;
  std::unique_ptr<platform::WorkPool> pool_;
};

}  // namespace korvane::ui
