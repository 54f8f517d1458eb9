// For tests of draws run from inside another draw's message pump: a fixture layer over any
// drawing fixture that has `window`, `scene`, `trace` and `drawer`.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/window.h"
#include "render/draw_mesh.h"
#include "res/control_ids.h"
#include "ui/dialog_draw.h"

namespace korvane::render {

template <typename DrawFixture>
class NestedDraws : public DrawFixture {
 protected:
  // Runs inner once, from inside the pump after column `pump` of the outer draw.
  void NestAt(int pump, std::function<void()> inner) {
    this->window.onPump = [pump, inner, done = false](int index) mutable {
      if (index != pump || done) return;
      done = true;
      inner();
    };
  }
  // A whole draw, plain or layered, whose operations are trace[innerStart, innerEnd).
  void InnerDraw(bool layered, double azimuth, double elevation = 30.0) {
    int& water = this->window.control(res::kCheckWater).check;
    const int saved = water;
    water = layered ? platform::BST_CHECKED : platform::BST_UNCHECKED;
    innerStart = this->trace.size();
    this->drawer.Draw(this->window, this->scene, azimuth, elevation);
    innerEnd = this->trace.size();
    water = saved;
  }
  std::size_t innerStart = 0;
  std::size_t innerEnd = 0;
};

// A small uneven terrain for nested draws.
inline float Terrain(int x, int y) {
  return static_cast<float>((x * 13 + y * 7) % 11);
}

}  // namespace korvane::render
