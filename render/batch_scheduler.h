// Sharing the columns of a draw between threads, batch by batch.
#pragma once

#include "render/draw_run.h"

namespace korvane::render::detail {

// Whether the columns from here on are shared between threads; sets them up on first use.
bool Shared(DrawRun& run);

enum class BatchEnd { kGoOn, kRunOver };

// A batch from the shared x on: drawn by all threads, pumped, combined (or, after a handler,
// finished on this thread). kRunOver when the x run has ended. pass is nullptr for the plain
// dot plot.
BatchEnd RunBatch(DrawRun& run, const PassSetup* pass);

}  // namespace korvane::render::detail
