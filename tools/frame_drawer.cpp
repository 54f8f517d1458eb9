#include "tools/frame_drawer.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <new>
#include <utility>

#include "platform/bounded_queue.h"
#include "render/viewport_image.h"

namespace korvane::tools {

// The options as fixed answers; nothing to pump and no box to show the azimuth in.
class FixedHost final : public render::DrawHost {
 public:
  explicit FixedHost(const DrawSettings& settings) : settings_(settings) {}
  bool Gradient() override { return settings_.gradient; }
  bool Water() override { return settings_.water; }
  bool HiddenLines() override { return settings_.hiddenLines; }
  void PassStarts(const std::string&) override {}
  void Pump() override {}

 private:
  const DrawSettings& settings_;
};

struct FramePainter::State {
  State(const DrawSettings& s, const render::DrawThreading& t)
      : settings(s), host(settings), threading(t) {
    // Room for everything a draw touches: the viewport and the row below it.
    image.Resize(render::kViewLeft + render::kViewWidth,
                 render::kViewTop + render::kViewHeight + 1);
    scene.view = settings.view;
    scene.palette = settings.palette;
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
  render::DrawMesh(canvas, state_->host, grid, state_->scene, azimuth, state_->scene.view.elevation,
                   state_->threading);
  return render::ViewportRgb(state_->image);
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

// A frame drawn and encoded, or why it could not be.
struct Drawn {
  std::int64_t frame = 0;
  Bytes bytes;
  bool ok = true;
  std::string error;
};

// The drawing threads take frame numbers (tickets) and hand back what they drew; the calling
// thread hands out a new ticket for every frame it passes on in order, so that at most `window`
// frames are out at any time.
bool TakeInOrder(const FrameWork& work, std::int64_t window,
                 platform::BoundedQueue<std::int64_t>& tickets,
                 platform::BoundedQueue<Drawn>& drawn, std::string& error) {
  const std::int64_t end = work.first + work.count;
  std::int64_t nextTicket = work.first;
  for (; nextTicket < end && nextTicket < work.first + window; ++nextTicket)
    tickets.Push(nextTicket);
  std::map<std::int64_t, Bytes> ready;
  for (std::int64_t expected = work.first; expected < end;) {
    const auto it = ready.find(expected);
    if (it == ready.end()) {
      Drawn d;
      const auto popped = drawn.PopFor(d, std::chrono::milliseconds(100));
      if (popped == platform::BoundedQueue<Drawn>::Popped::kTimedOut) {
        if (work.cancelled && work.cancelled()) {
          error = "interrupted";
          return false;
        }
        continue;
      }
      if (popped != platform::BoundedQueue<Drawn>::Popped::kItem) return false;
      if (!d.ok) {
        error = d.error;
        return false;
      }
      ready.emplace(d.frame, std::move(d.bytes));
      continue;
    }
    Bytes bytes = std::move(it->second);
    ready.erase(it);
    std::string why;
    bool taken;
    try {
      taken = work.sink(expected, bytes, why);
    } catch (const std::bad_alloc&) {
      taken = false;
      why = "out of memory";
    }
    if (!taken) {
      error = why;
      return false;
    }
    ++expected;
    if (nextTicket < end) tickets.Push(nextTicket++);
  }
  return true;
}

void DrawTickets(const data::HeightGrid& grid, const DrawSettings& settings, const FrameWork& work,
                 platform::BoundedQueue<std::int64_t>& tickets,
                 platform::BoundedQueue<Drawn>& drawn) {
  Drawn d;
  try {
    FramePainter painter(settings);  // each draw keeps to its own thread
    std::int64_t frame;
    while (tickets.Pop(frame) == platform::BoundedQueue<std::int64_t>::Popped::kItem) {
      d.frame = frame;
      d.bytes = painter.Draw(grid, work.azimuthOf(frame));
      if (!work.encode(d.bytes, d.error)) {
        d.ok = false;
        break;
      }
      drawn.Push(std::move(d));
      d = Drawn{};
    }
    if (d.ok) return;
  } catch (const std::bad_alloc&) {
    d.ok = false;
    d.error = "out of memory";
  } catch (const std::exception& e) {
    d.ok = false;
    d.error = e.what();
  }
  drawn.Push(std::move(d));
}

}  // namespace

bool DrawFrames(const data::HeightGrid& grid, const DrawSettings& settings, const FrameWork& work,
                platform::WorkPool& pool, int jobs, std::string& error) {
  if (work.count <= 0) return true;
  const int drawers =
      static_cast<int>(std::min<std::int64_t>({std::max(jobs, 1), work.count, pool.size() - 1}));
  if (drawers <= 1) {
    // One frame at a time: the draw itself takes the jobs' cores.
    render::DrawThreading threading;
    threading.pool = &pool;
    threading.threads = std::max(jobs, 1);
    return DrawInline(grid, settings, work, threading, error);
  }
  // Several frames at once, each draw on its own thread, so that the cores are not shared out
  // twice. Part 0, on this thread, takes the frames in order; parts 1 .. drawers draw.
  const std::int64_t window = 2 * std::int64_t{drawers};
  platform::BoundedQueue<std::int64_t> tickets(static_cast<std::size_t>(window));
  platform::BoundedQueue<Drawn> drawn(static_cast<std::size_t>(window) + 1);
  bool ok = false;
  pool.Run(drawers + 1, [&](int t, int n) {
    if (t > 0) {
      DrawTickets(grid, settings, work, tickets, drawn);
      return;
    }
    struct Stop {  // whatever happens here, the drawing parts end
      platform::BoundedQueue<std::int64_t>& tickets;
      platform::BoundedQueue<Drawn>& drawn;
      ~Stop() {
        tickets.Close(true);
        drawn.Close(true);
      }
    } stop{tickets, drawn};
    if (n <= 1) {  // the pool had no helper free
      tickets.Close(true);
      render::DrawThreading alone;
      ok = DrawInline(grid, settings, work, alone, error);
      return;
    }
    ok = TakeInOrder(work, window, tickets, drawn, error);
  });
  return ok;
}

}  // namespace korvane::tools
