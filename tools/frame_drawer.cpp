#include "tools/frame_drawer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/headless/headless_window.h"
#include "render/draw_mesh.h"
#include "render/viewport_image.h"
#include "res/control_ids.h"
#include "res/resources.h"

namespace korvane::tools {

struct FramePainter::State {
  platform::headless::HeadlessWindow window{res::MainDialogTemplate()};
  render::Scene scene;  // its own loop counters and palette; its grid stays empty
};

FramePainter::FramePainter(const DrawSettings& settings) : state_(std::make_unique<State>()) {
  platform::headless::HeadlessWindow& window = state_->window;
  window.SetWindowText(res::kEditRedrawTiming, "1200");
  auto check = [&](int id, bool on) {
    window.control(id).check = on ? platform::BST_CHECKED : platform::BST_UNCHECKED;
  };
  check(res::kCheckWater, settings.water);
  check(res::kCheckGradient, settings.gradient);
  check(res::kCheckHiddenLines, settings.hiddenLines);
  state_->scene.view = settings.view;
  state_->scene.palette = settings.palette;
}

FramePainter::~FramePainter() = default;

Bytes FramePainter::Draw(const data::HeightGrid& grid, double azimuth) {
  platform::headless::HeadlessWindow& window = state_->window;
  render::DrawMesh(window, grid, state_->scene, azimuth, state_->scene.view.elevation);
  // The record of timer calls would grow by one entry per frame.
  window.timerSets.clear();
  window.timerKills.clear();
  return render::ViewportRgb(window.image());
}

namespace {

bool DrawInline(const data::HeightGrid& grid, const DrawSettings& settings, const FrameWork& work,
                std::string& error) {
  FramePainter painter(settings);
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

// Frames claimed by the drawing threads and handed back, until the calling thread takes them
// in order.
class FrameQueue {
 public:
  FrameQueue(std::int64_t first, std::int64_t count, std::int64_t window)
      : next_(first), end_(first + count), taken_(first), window_(window) {}

  // The next frame to draw, or false when there is none or the work has stopped.
  bool Claim(std::int64_t& frame) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || next_ >= end_ || next_ < taken_ + window_; });
    if (stopped_ || next_ >= end_) return false;
    frame = next_++;
    return true;
  }

  void Put(std::int64_t frame, Bytes bytes) {
    std::lock_guard lock(mutex_);
    ready_.emplace(frame, std::move(bytes));
    changed_.notify_all();
  }

  void Fail(const std::string& error) {
    std::lock_guard lock(mutex_);
    if (!stopped_) error_ = error;
    stopped_ = true;
    changed_.notify_all();
  }

  // The next frame in order; false when the work stopped, or when poll says so between waits.
  bool Take(std::int64_t& frame, Bytes& bytes, const std::function<bool()>& poll) {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stopped_) return false;
      const auto it = ready_.find(taken_);
      if (it != ready_.end()) {
        frame = it->first;
        bytes = std::move(it->second);
        ready_.erase(it);
        return true;
      }
      changed_.wait_for(lock, std::chrono::milliseconds(100));
      if (poll && poll()) {
        stopped_ = true;
        error_ = "interrupted";
        changed_.notify_all();
        return false;
      }
    }
  }

  // The frame taken last has been handled: one more may be claimed.
  void Done() {
    std::lock_guard lock(mutex_);
    ++taken_;
    changed_.notify_all();
  }

  std::string error() {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t next_;
  const std::int64_t end_;
  std::int64_t taken_;
  const std::int64_t window_;
  std::map<std::int64_t, Bytes> ready_;
  bool stopped_ = false;
  std::string error_;
};

}  // namespace

bool DrawFrames(const data::HeightGrid& grid, const DrawSettings& settings, const FrameWork& work,
                int jobs, std::string& error) {
  if (work.count <= 0) return true;
  const std::int64_t threads = std::min<std::int64_t>(jobs, work.count);
  // One frame at a time: the draw itself takes the jobs' cores. Several frames at once: each
  // draw keeps to its own thread, so that the cores are not shared out twice.
  render::Threading().threads = threads <= 1 ? std::max(jobs, 1) : 1;
  if (threads <= 1) return DrawInline(grid, settings, work, error);

  FrameQueue queue(work.first, work.count, 2 * threads);
  auto drawing = [&] {
    try {
      FramePainter painter(settings);
      std::int64_t frame;
      while (queue.Claim(frame)) {
        Bytes bytes = painter.Draw(grid, work.azimuthOf(frame));
        std::string why;
        if (!work.encode(bytes, why)) {
          queue.Fail(why);
          return;
        }
        queue.Put(frame, std::move(bytes));
      }
    } catch (const std::bad_alloc&) {
      queue.Fail("out of memory");
    } catch (const std::exception& e) {
      queue.Fail(e.what());
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (std::int64_t i = 0; i < threads; ++i) pool.emplace_back(drawing);

  bool ok = true;
  for (std::int64_t n = 0; n < work.count; ++n) {
    std::int64_t frame;
    Bytes bytes;
    if (!queue.Take(frame, bytes, work.cancelled)) {
      ok = false;
      error = queue.error();
      break;
    }
    std::string why;
    bool taken;
    try {
      taken = work.sink(frame, bytes, why);
    } catch (const std::bad_alloc&) {
      taken = false;
      why = "out of memory";
    }
    if (!taken) {
      queue.Fail(why);
      ok = false;
      error = why;
      break;
    }
    queue.Done();
  }
  for (std::thread& t : pool) t.join();
  return ok;
}

}  // namespace korvane::tools
