// The drawing context's operations against one another.
#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvane::platform {
namespace {

// MoveTo followed by LineTo serves as the reference, and VerticalRun must match it in pixels and
// in the recorded operation. The image is 10 by 8, so column 9 is the last inside and 10 the first
// outside, and the run from 7 to 12 leaves through the bottom.
TEST(Canvas, AVerticalRunSetsAndRecordsWhatTheLineToTheSamePointDoes) {
  struct Case {
    int x, from, to;
  };
  // Inside, upward, empty, and partly or wholly outside the image.
  for (const Case c : {Case{3, 1, 6}, Case{3, 6, 1}, Case{2, 4, 4}, Case{0, -3, 2}, Case{9, 7, 12},
                       Case{-1, 0, 5}, Case{10, 0, 5}}) {
    SCOPED_TRACE(::testing::Message() << c.x << ": " << c.from << " to " << c.to);
    PixelImage lineImage, runImage;
    lineImage.Resize(10, 8);
    runImage.Resize(10, 8);
    std::vector<DrawOp> lineTrace, runTrace;
    Canvas line(&lineImage, &lineTrace);
    Canvas run(&runImage, &runTrace);
    line.MoveTo(c.x, c.from);
    line.LineTo(c.x, c.to);
    run.VerticalRun(c.x, c.from, c.to);
    EXPECT_TRUE(lineImage.pixels == runImage.pixels);
    // Must stop the test on failure, since the checks below read the first entry.
    ASSERT_EQ(runTrace.size(), 1u);
    EXPECT_EQ(runTrace[0].kind, lineTrace[0].kind);
    EXPECT_EQ(runTrace[0].x0, lineTrace[0].x0);
    EXPECT_EQ(runTrace[0].y0, lineTrace[0].y0);
    EXPECT_EQ(runTrace[0].x1, lineTrace[0].x1);
    EXPECT_EQ(runTrace[0].y1, lineTrace[0].y1);
  }
}

}  // namespace
}  // namespace korvane::platform
