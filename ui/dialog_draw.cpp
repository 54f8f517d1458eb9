#include "ui/dialog_draw.h"

#include <algorithm>
#include <cstdint>
#include <thread>

#include "res/control_ids.h"

namespace korvane::ui {

namespace {

bool BoxChecked(platform::Window& window, int id) {
  return window.SendMessage(id, platform::BM_GETCHECK, 0, 0) == platform::BST_CHECKED;
}

void RearmRedrawTimer(platform::Window& window) {
  const unsigned interval = RedrawInterval(window.GetWindowText(res::kEditRedrawTiming, 10));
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
  std::int64_t value = 0;  // at most 9 digits: no overflow
  while (i < n && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  const std::int32_t number = static_cast<std::int32_t>(negative ? -value : value);
  return static_cast<unsigned>(number);  // as the platform takes it: unsigned
}

bool DialogDrawHost::Gradient() {
  return BoxChecked(window_, res::kCheckGradient);
}
bool DialogDrawHost::Water() {
  return BoxChecked(window_, res::kCheckWater);
}
bool DialogDrawHost::HiddenLines() {
  return BoxChecked(window_, res::kCheckHiddenLines);
}
void DialogDrawHost::PassStarts(const std::string& azimuthText) {
  window_.SetWindowText(res::kEditAzimuth, azimuthText);
}
void DialogDrawHost::Pump() {
  window_.PumpMessages();
}

void DrawInDialog(platform::Window& window, render::Scene& scene, double azimuth, double elevation,
                  const render::DrawThreading& threading) {
  platform::Canvas canvas = window.GetDC();
  struct Release {
    platform::Window& window;
    platform::Canvas& canvas;
    ~Release() { window.ReleaseDC(canvas); }
  } release{window, canvas};
  DialogDrawHost host(window);
  try {
    render::DrawMesh(canvas, host, scene.grid, scene, azimuth, elevation, threading);
  } catch (...) {
    RearmRedrawTimer(window);
    throw;
  }
  RearmRedrawTimer(window);
}

void DialogDrawer::Draw(platform::Window& window, render::Scene& scene, double azimuth,
                        double elevation) {
  const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
  if (!pool_) pool_ = std::make_unique<platform::WorkPool>(threads - 1);
  render::DrawThreading threading;
  threading.pool = pool_.get();
  threading.threads = threads;
  DrawInDialog(window, scene, azimuth, elevation, threading);
}

}  // namespace korvane::ui
