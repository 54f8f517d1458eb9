// The view buttons and the option boxes: one number of the view changes, then one draw.
#include <string>
#include <vector>

#include "platform/window_codes.h"
#include "render/draw_mesh.h"
#include "tests/main_dialog_fixture.h"

namespace korvane::testing {
namespace {

// Posts button commands and box clicks to the headless window, runs its queue, and compares the
// view, the draw count and the shown azimuth with exact values. The view carries over from one
// press to the next within a test, so later expectations build on earlier presses.
class ViewCommandsTest : public MainDialogTest {
 protected:
  // Queues all the presses before running once; each is still handled and drawn by itself.
  void Press(int id, int times = 1) {
    for (int i = 0; i < times; ++i) window.PostCommand(id);
    window.Run();
  }
};

TEST_F(ViewCommandsTest, EachButtonChangesOneValueAndDrawsOnce) {
  struct Case {
    int id;
    const char* label;
    render::ViewState expected;  // azimuth, elevation, zoom, emphasis
  };
  // From the start view 30, 30, 1.0, 0.6: angles move by 10, zoom and emphasis are multiplied or
  // divided by 1.2 (0.6 gives 0.72 or 0.5), and the two resets give 1.0. For 1010 that equals the
  // start, so only the draw count shows that it ran.
  const Case cases[] = {
      {1016, "左回転", {40.0, 30.0, 1.0, 0.6}},
      {1017, "右回転", {20.0, 30.0, 1.0, 0.6}},
      {1019, "上", {30.0, 20.0, 1.0, 0.6}},
      {1018, "下", {30.0, 40.0, 1.0, 0.6}},
      {1020, "拡大", {30.0, 30.0, 1.2, 0.6}},
      {1021, "縮小", {30.0, 30.0, 0.8333333333333334, 0.6}},
      {1010, "拡大率", {30.0, 30.0, 1.0, 0.6}},
      {1022, "強", {30.0, 30.0, 1.0, 0.72}},
      {1023, "弱", {30.0, 30.0, 1.0, 0.5}},
      {1014, "強調率", {30.0, 30.0, 1.0, 1.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Back to the start view, so that no case depends on the one before.
    state.scene.view = {};
    const int before = Draws();
    Press(c.id);
    EXPECT_EQ(view().azimuth, c.expected.azimuth);
    EXPECT_EQ(view().elevation, c.expected.elevation);
    EXPECT_EQ(view().zoom, c.expected.zoom);
    EXPECT_EQ(view().emphasis, c.expected.emphasis);
    EXPECT_EQ(Draws(), before + 1);
  }
  EXPECT_TRUE(window.messageBoxes.empty());
  EXPECT_FALSE(grid().hasStorage()) << "no view command reads the file";
}

TEST_F(ViewCommandsTest, ZoomStepsMultiplyAndComeBackExactly) {
  const double zoomIns[] = {1.2, 1.44, 1.728, 2.0736, 2.48832};
  for (double expected : zoomIns) {
    Press(1020);
    EXPECT_EQ(view().zoom, expected);
  }
  const double zoomOuts[] = {2.0736, 1.728, 1.44, 1.2, 1.0};
  for (double expected : zoomOuts) {
    Press(1021);
    EXPECT_EQ(view().zoom, expected);
  }
  Press(1020, 3);
  Press(1010);
  EXPECT_EQ(view().zoom, 1.0);
  // One draw for each press: 5 in, 5 out, 3 in and the reset.
  EXPECT_EQ(Draws(), 14);
}

// F and the picture menu's last item: the zoom that fits the grid in the viewport, for the view
// as it is; "拡大" works from it; without a grid the zoom stays.
TEST_F(ViewCommandsTest, FitZoomSetsTheZoomTheButtonsWorkFrom) {
  const std::vector<platform::MenuItem> menu = dialog.PictureMenu();
  ASSERT_FALSE(menu.empty());
  EXPECT_EQ(menu.back().command, platform::kCommandFitZoom);
  // There is no grid yet, so the command neither changes the zoom nor draws.
  Press(platform::kCommandFitZoom);
  EXPECT_EQ(view().zoom, 1.0);
  EXPECT_EQ(Draws(), 0);
  state.scene.grid.Allocate(300, 200);
  state.scene.grid.SetCell(299, 199, 50.0f);
  // The fit depends on the height range, which has to take in the 50 just set.
  state.scene.grid.UpdateRange();
  // Away from the default 30, so a fit worked out for the start view would not pass.
  state.scene.view.azimuth = 75.0;
  Press(platform::kCommandFitZoom);
  // The view already holds the fitted zoom here, while the command started from 1.0; equality
  // therefore also needs a fit that does not depend on the current zoom.
  const double fit = render::FitZoom(300, 200, 0.0f, 50.0f, view(), render::kBaseViewport);
  EXPECT_GT(fit, 0.5);
  EXPECT_LT(fit, 2.0);
  EXPECT_EQ(view().zoom, fit);
  EXPECT_EQ(Draws(), 1);
  Press(1020);
  EXPECT_EQ(view().zoom, fit * 1.2);
}

TEST_F(ViewCommandsTest, EmphasisStepsFromTheStartValue) {
  Press(1023);
  EXPECT_EQ(view().emphasis, 0.5);
  Press(1022);
  EXPECT_EQ(view().emphasis, 0.6);
  Press(1014);
  EXPECT_EQ(view().emphasis, 1.0) << "the reset gives 1.0, not the start value";
  // Both values start at 1.0, and 200 divisions by 1.2 leave about 1.5e-16: tiny, but not zero.
  Press(1021, 200);
  Press(1023, 200);
  EXPECT_GT(view().zoom, 0.0) << "no lower limit";
  EXPECT_LT(view().zoom, 1e-15);
  EXPECT_LT(view().emphasis, 1e-15);
}

TEST_F(ViewCommandsTest, TurnAndTiltHaveNoLimits) {
  std::vector<double> elevations;
  for (int i = 0; i < 5; ++i) {
    Press(1019);
    elevations.push_back(view().elevation);
  }
  EXPECT_EQ(elevations, (std::vector<double>{20.0, 10.0, 0.0, -10.0, -20.0}));
  // From -20, twelve steps of 10 reach 100, past the vertical.
  Press(1018, 12);
  EXPECT_EQ(view().elevation, 100.0);

  // 30 + 360 stays 390 in the view, and 45 steps back give -60; only the text is brought into one
  // turn, as -60 + 360 = 300.
  Press(1016, 36);
  EXPECT_EQ(view().azimuth, 390.0);
  Press(1017, 45);
  EXPECT_EQ(view().azimuth, -60.0);
  EXPECT_EQ(window.control(1026).text, "300.0") << "the draw shows it reduced";
}

TEST_F(ViewCommandsTest, OptionBoxesOnlyRedraw) {
  struct Case {
    int id;
    int checkAfterClick;
  };
  // The state after one click, so 1001 and 1011 start checked and the others unchecked. Clicks are
  // not undone between cases.
  const Case cases[] = {
      {1001, platform::headless::kUnchecked}, {1003, platform::headless::kChecked},
      {1011, platform::headless::kUnchecked}, {1012, platform::headless::kChecked},
      {1024, platform::headless::kChecked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const int before = Draws();
    window.ClickCheckBox(c.id);
    window.Run();
    EXPECT_EQ(window.control(c.id).check, c.checkAfterClick);
    EXPECT_EQ(Draws(), before + 1);
  }
  // Switching auto rotate (1003) on does not turn the view by itself; a timer tick does that.
  EXPECT_EQ(view().azimuth, 30.0);
  EXPECT_EQ(view().elevation, 30.0);
  EXPECT_EQ(view().zoom, 1.0);
  EXPECT_EQ(view().emphasis, 0.6);
  // Still the empty stamp: no click read a file.
  EXPECT_EQ(state.fileStamp, platform::LocalTime{});
  EXPECT_FALSE(grid().hasStorage());
}

TEST_F(ViewCommandsTest, DrawSeesTheBoxAsClicked) {
  // With water on the layered drawing shows the azimuth; clicked off, the plain plot leaves it.
  window.ClickCheckBox(1011);
  window.Run();
  EXPECT_EQ(window.control(1026).text, "");
  window.ClickCheckBox(1011);
  window.Run();
  EXPECT_EQ(window.control(1026).text, " 30.0");
}

}  // namespace
}  // namespace korvane::testing
