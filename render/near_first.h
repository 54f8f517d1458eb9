// A draw near to far, for a host whose answers are fixed (DrawHost::AnswersFixed): every pixel
// keeps its first write, which is the write the far-to-near order leaves last, so the picture is
// the same; and a run of cells whose every pixel is already written is passed over unprojected.
#pragma once

#include "render/draw_run.h"

namespace korvane::render::detail {

// Whether this draw goes near to far (DrawThreading::nearFirst, a host with fixed answers, a
// canvas that records no operations, a grid with cells).
bool NearFirst(const DrawRun& run);

// The plain dot plot near to far; the loop counters end as the far-to-near draw leaves them.
// False, and nothing drawn, when its buffers cannot be had.
bool DrawPlainNearFirst(DrawRun& run);

// Both passes of the layered drawing, the terrain first, each near to far; the loop counters
// stand as each pass's set-up left them (the same for both) and end as the far-to-near draw
// leaves them. False, and nothing drawn, when its buffers cannot be had.
bool DrawLayeredNearFirst(DrawRun& run, const PassSetup& water, const PassSetup& land);

}  // namespace korvane::render::detail
