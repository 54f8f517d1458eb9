// Drawing the frames of one grid on several threads, handed on in frame order.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "data/height_grid.h"
#include "platform/work_pool.h"
#include "render/cell_colours.h"
#include "render/draw_mesh.h"
#include "render/height_palette.h"
#include "render/view_state.h"
#include "tools/image_io.h"

namespace korvane::tools {

// What every frame shares: the drawing options, the view (elevation, zoom, emphasis; the
// azimuth is each frame's own) and the palette of the grid.
struct DrawSettings {
  bool water = true;
  bool gradient = false;
  bool hiddenLines = false;
  render::Viewport viewport = render::kBaseViewport;  // the pictures' size
  render::ViewState view;
  render::HeightPalette palette;
  // The grid's colours (CellColours::Prepare for the grid drawn; null: the green or the greens),
  // and whether each frame gets a legend of them.
  std::shared_ptr<const render::CellColours> colours;
  bool legend = false;
};

// Draws one frame as the viewer does, into an image and a scene of its own: the viewport's RGB
// bytes, with the legend drawn over them where settings ask for one. One painter per thread; the grid is only read. threading says which threads one draw
// may take.
class FramePainter {
 public:
  explicit FramePainter(const DrawSettings& settings, const render::DrawThreading& threading = {});
  ~FramePainter();
  Bytes Draw(const data::HeightGrid& grid, double azimuth);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct FrameWork {
  // Frames first .. first + count - 1 of the run, all of this grid.
  std::int64_t first = 0;
  std::int64_t count = 0;
  std::function<double(std::int64_t frame)> azimuthOf;
  // Turns a frame's RGB bytes into what the sink takes; runs on the drawing threads, several at
  // once.
  std::function<bool(Bytes& bytes, std::string& error)> encode;
  // Takes the frames one by one in order, never two at once, on whichever drawing thread drew
  // the frame that was due (the calling thread among them).
  std::function<bool(std::int64_t frame, Bytes& bytes, std::string& error)> sink;
  // Asked before each frame is taken and after each frame is passed on, on any of the drawing
  // threads (it must be safe to call from any thread); true stops the work, so that no frame is
  // passed on after the one that was passed on when it turned true.
  std::function<bool()> cancelled;
};

// Draws the frames on up to jobs threads of pool, the calling thread one of them, each thread a
// frame at a time (jobs 1, or a pool of the calling thread alone: one frame after the other, each
// draw sharing its columns between up to jobs threads, as are the frames left over once each
// thread has had as many), holding at most 2 x jobs frames at any time. False with the reason
// when encode or sink fails or the work is cancelled; the frames after that are not drawn. The
// same frames and bytes for every jobs and pool.
bool DrawFrames(const data::HeightGrid& grid, const DrawSettings& settings, const FrameWork& work,
                platform::WorkPool& pool, int jobs, std::string& error);

// About the most bytes DrawFrames takes at once for count frames of viewport with jobs: each
// drawing thread's image, RGB bytes and their encoding and the frames that wait to be passed
// on, or for frames drawn one at a time the buffers of a draw shared between threads.
std::uint64_t FrameBytes(render::Viewport viewport, std::int64_t count, int jobs);

}  // namespace korvane::tools
