#include "tools/frame_drawer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "render/colour_options.h"
#include "render/legend.h"
#include "render/viewport_image.h"

namespace korvane::tools {

struct FramePainter::State {
  // The options as fixed answers; nothing to pump and no box to show the azimuth in. A member
  // type, not one of the anonymous namespace: a unity build includes this file in another,
  // where State (of a named namespace) holding an anonymous type is an error.
  class FixedHost final : public render::DrawHost {
   public:
    explicit FixedHost(const DrawSettings& settings) : settings_(settings) {}
    bool Gradient() override { return settings_.gradient; }
    bool Water() override { return settings_.water; }
    bool HiddenLines() override { return settings_.hiddenLines; }
    void PassStarts(const std::string&) override {}
    void Pump() override {}
    bool AnswersFixed() const override { return true; }

   private:
    const DrawSettings& settings_;
  };

  State(const DrawSettings& s, const render::DrawThreading& t)
      : settings(s), host(settings), threading(t) {
    // Room for everything a draw touches: the viewport and the row below it.
    image.Resize(settings.viewport.width, settings.viewport.height + 1);
    scene.view = settings.view;
    scene.palette = settings.palette;
    scene.colours = settings.colours;
  }
  DrawSettings settings;
  FixedHost host;
  render::DrawThreading threading;
  platform::PixelImage image;
  render::Scene scene;  // its own loop counters and palette; its grid stays empty
};

FramePainter::FramePainter(const DrawSettings& settings, const render::DrawThreading& threading)
    : state_(std::make_unique<State>(settings, threading)) {}

FramePainter::~FramePainter() = default;

Bytes FramePainter::Draw(const data::HeightGrid& grid, double azimuth) {
  platform::Canvas canvas(&state_->image);
  render::DrawMesh(canvas, state_->settings.viewport, state_->host, grid, state_->scene, azimuth,
                   state_->scene.view.elevation, state_->threading);
  Bytes rgb = render::ViewportRgb(state_->image, state_->settings.viewport);
  if (state_->settings.legend) {
    if (const auto scale = render::LegendScaleOf(state_->settings.colours.get(), grid)) {
      // Without a font the bar alone is drawn; the labels' absence is no reason to fail a frame.
      render::DrawLegend(rgb, state_->settings.viewport.width, state_->settings.viewport.height,
                         *scale);
    }
  }
  return rgb;
}

namespace {

bool DrawInline(const data::HeightGrid& grid, const DrawSettings& settings, const FrameWork& work,
                const render::DrawThreading& threading, std::string& error) {
  FramePainter painter(settings, threading);
  for (std::int64_t frame = work.first; frame < work.first + work.count; ++frame) {
    if (work.cancelled && work.cancelled()) {
      error = "interrupted";
      return false;
    }
    Bytes bytes = painter.Draw(grid, work.azimuthOf(frame));
    if (!work.encode(bytes, error) || !work.sink(frame, bytes, error)) return false;
  }
  return true;
}

// The frames of a run shared between the threads of one pool, every thread drawing: each takes
// the next frame number, draws and encodes it, and leaves it among the frames that wait; the
// thread whose frame is the next one due takes the sink's part and passes on every frame that is
// due, in order, while the others draw on. There are never more busy threads than jobs, and no
// thread is kept only to take the frames in order.
class SharedFrames {
 public:
  SharedFrames(const data::HeightGrid& grid, const DrawSettings& settings, const FrameWork& work,
               std::int64_t window)
      : grid_(grid),
        settings_(settings),
        work_(work),
        window_(window),
        next_(work.first),
        due_(work.first),
        end_(work.first + work.count) {}

  // One thread's part.
  void Part() {
    try {
      FramePainter painter(settings_);  // each draw keeps to its own thread
      std::int64_t frame;
      while (Take(frame)) {
        Bytes bytes = painter.Draw(grid_, work_.azimuthOf(frame));
        std::string why;
        if (!work_.encode(bytes, why)) {
          Fail(why);
          return;
        }
        Pass(frame, std::move(bytes));
      }
    } catch (const std::bad_alloc&) {
      Fail("out of memory");
    } catch (const std::exception& e) {
      Fail(e.what());
    } catch (...) {
      Fail("unexpected error");  // the other threads stop; the pool throws it again
      throw;
    }
  }

  bool ok(std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failed_) return true;
    error = error_;
    return false;
  }

 private:
  // The next frame to draw, once it is within `window` of the next one due; false once every
  // frame is taken or the work stops.
  bool Take(std::int64_t& frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (failed_ || next_ >= end_ || CancelledLocked()) return false;
      if (next_ < due_ + window_) break;
      moved_.wait_for(lock, std::chrono::milliseconds(100));
    }
    frame = next_++;
    return true;
  }

  // Leaves a drawn frame among those that wait, and passes on the frames that are due unless
  // another thread does so already.
  void Pass(std::int64_t frame, Bytes bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (failed_) return;
    waiting_.emplace(frame, std::move(bytes));
    if (passing_) return;
    passing_ = true;
    for (auto it = waiting_.find(due_); it != waiting_.end() && !failed_;
         it = waiting_.find(due_)) {
      Bytes due = std::move(it->second);
      waiting_.erase(it);
      const std::int64_t dueFrame = due_;
      lock.unlock();
      std::string why;
      bool taken;
      try {
        taken = work_.sink(dueFrame, due, why);
      } catch (const std::bad_alloc&) {
        taken = false;
        why = "out of memory";
      }
      lock.lock();
      if (!taken) {
        StopLocked(why);
        break;
      }
      ++due_;
      moved_.notify_all();
      if (CancelledLocked()) break;  // asked after every frame passed on, by whichever thread
    }
    passing_ = false;
  }

  // Whether the work is cancelled; stops it if so.
  bool CancelledLocked() {
    if (!work_.cancelled || !work_.cancelled()) return false;
    StopLocked("interrupted");
    return true;
  }

  void Fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    StopLocked(why);
  }

  // The first reason stays; every thread stops taking frames.
  void StopLocked(const std::string& why) {
    if (!failed_) {
      failed_ = true;
      error_ = why;
      waiting_.clear();
    }
    moved_.notify_all();
  }

  const data::HeightGrid& grid_;
  const DrawSettings& settings_;
  const FrameWork& work_;
  const std::int64_t window_;
  std::mutex mutex_;
  std::condition_variable moved_;  // a frame was passed on, or the work stopped
  std::int64_t next_;              // the next frame to draw
  std::int64_t due_;               // the next frame the sink takes
  const std::int64_t end_;
  std::map<std::int64_t, Bytes> waiting_;  // drawn, not yet due
  bool passing_ = false;                   // a thread is passing frames on
  bool failed_ = false;
  std::string error_;
};

}  // namespace

bool DrawFrames(const data::HeightGrid& grid, const DrawSettings& settings, const FrameWork& work,
                platform::WorkPool& pool, int jobs, std::string& error) {
  if (work.count <= 0) return true;
  const int drawers =
      static_cast<int>(std::min<std::int64_t>({std::max(jobs, 1), work.count, pool.size()}));
  // One frame at a time: the draw itself takes the jobs' cores.
  auto oneByOne = [&](const FrameWork& some) {
    render::DrawThreading threading;
    threading.pool = &pool;
    threading.threads = std::max(jobs, 1);
    return DrawInline(grid, settings, some, threading, error);
  };
  if (drawers <= 1) return oneByOne(work);
  // Several frames at once, each draw on its own thread, so that the cores are not shared out
  // twice; the calling thread draws too. The frames left once each drawer has had as many as the
  // others (fewer than the drawers) are drawn one at a time by all, so that no core waits
  // while the last of them is drawn alone.
  FrameWork shared = work;
  shared.count -= work.count % drawers;
  SharedFrames frames(grid, settings, shared, 2 * std::int64_t{drawers});
  pool.Run(drawers, [&](int, int) { frames.Part(); });
  if (!frames.ok(error)) return false;
  if (shared.count == work.count) return true;
  FrameWork rest = work;
  rest.first += shared.count;
  rest.count -= shared.count;
  return oneByOne(rest);
}

std::uint64_t FrameBytes(render::Viewport viewport, std::int64_t count, int jobs) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(viewport.width) *
                               (static_cast<std::uint64_t>(viewport.height) + 1);
  // A frame: its image (4 bytes a pixel), its RGB bytes and an encoding of about as many (3 + 3),
  // and the bit of each pixel that its draw near to far keeps (render/pixel_sinks.h).
  const std::uint64_t bits = static_cast<std::uint64_t>(viewport.width) *
                             ((static_cast<std::uint64_t>(viewport.height) + 1 + 63) / 64) * 8;
  const std::uint64_t frame = pixels * (4 + 3 + 3) + bits;
  const auto drawers = static_cast<std::uint64_t>(std::min<std::int64_t>(std::max(jobs, 1), count));
  if (drawers > 1) return drawers * (frame + 2 * pixels * 3);  // and two frames waiting each
  // One frame at a time, drawn by all: a buffer of 12 bytes a pixel for each thread of the draw
  // (render/pixel_sinks.h).
  const auto threads = static_cast<std::uint64_t>(std::min(std::max(jobs, 1), render::kMaxDrawThreads));
  return frame + threads * pixels * 12;
}

}  // namespace korvane::tools
