/*
 * Picks the far-to-near cell order from the azimuth and draws single grid columns straight into
 * the canvas. The two column functions put loop.y at its end value before any cell is drawn and
 * leave loop.x alone. The Advance functions then step loop.x from whatever the shared loop holds.
 */
#include "render/mesh_cells.h"

#include <limits>

namespace korvane::render::detail {

double ReduceAzimuth(double azimuth) {
  // fmod keeps the sign of its argument, so -725 gives -365, then -5, and the next line lifts it
  // to 355.
  double a = std::fmod(azimuth + 360.0, 360.0);
  if (a < 0.0) a += 360.0;
  return a;
}

// Far to near for the reduced azimuth a.
CellOrder OrderFor(double a) {
  if (a > 90.0 && a <= 180.0) return {true, false};
  if (a > 180.0 && a < 270.0) return {false, false};
  if (a >= 270.0 && a < 360.0) return {false, true};
  // 0 to 90; also 360, which the reduction gives for the tiniest negative azimuths and which
  // looks the same way as 0.
  return {true, true};
}

void LayeredColumn(DrawRun& run, const PassSetup& pass, std::int32_t x) {
  RenderLoopState& loop = run.scene.loop;
  const ColumnInputs in = TakeInputs(run);
  loop.y = LayeredRowsLeft(loop);
  bool asked = false;
  bool hidden = false;
  // Asked lazily from the terrain cells; the water pass never calls it.
  auto askHidden = [&] {
    if (!asked) {
      hidden = run.host.HiddenLines();
      asked = true;
    }
    return hidden;
  };
  CanvasSink sink{run.canvas};
  LayeredCells(run, pass, in, x, askHidden, sink);
}

void PlainColumn(DrawRun& run, std::int32_t x) {
  run.scene.loop.y = PlainRowsLeft(run.grid);
  CanvasSink sink{run.canvas};
  PlainCells(run, TakeInputs(run), x, sink);
}

bool AdvanceLayered(RenderLoopState& loop) {
  // Summed in 64 bits, since x plus the step can overflow 32; a sum that doesn't fit ends the run
  // with x clamped.
  const std::int64_t next = std::int64_t{loop.x} + loop.xStep;
  if (RunOver(next, loop.xEnd, loop.xStep) || next < std::numeric_limits<std::int32_t>::min() ||
      next > std::numeric_limits<std::int32_t>::max()) {
    loop.x = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        next, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    return false;
  }
  loop.x = static_cast<std::int32_t>(next);
  return true;
}

bool AdvancePlain(RenderLoopState& loop, const data::HeightGrid& grid) {
  const std::int64_t next = std::int64_t{loop.x} + 1;
  loop.x = static_cast<std::int32_t>(
      std::min<std::int64_t>(next, std::numeric_limits<std::int32_t>::max()));
  // Tests the unclamped sum: with nx 5, x 4 becomes 5 and the run ends.
  return next < grid.nx();
}

}  // namespace korvane::render::detail
