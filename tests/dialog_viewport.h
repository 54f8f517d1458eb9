// The dialog's viewport in its window's client pixels, where the render tests look at the
// picture the dialog draws.
#pragma once

#include "res/viewport.h"

namespace korvane::render {

constexpr int kViewLeft = res::kViewportLeft;
constexpr int kViewTop = res::kViewportTop;
constexpr int kViewRight = kViewLeft + res::kViewportWidth - 1;
constexpr int kViewBottom = kViewTop + res::kViewportHeight - 1;

}  // namespace korvane::render
