// The application from start to end on the headless platform.
#include <string>

#include "app/viewer_app.h"
#include "tests/main_dialog_fixture.h"

namespace korvane::testing {
namespace {

using platform::headless::HeadlessPlatform;
using platform::headless::HeadlessWindow;

TEST(ViewerAppTest, RunsTheMainDialogUntilExitAndReleasesEverything) {
  TempDir dir;
  const std::string path = dir.Write("app.ms2", Ms2Text(5, 4));
  SetWriteTime(path, LocalSeconds(2022, 6, 7, 8, 9, 10));
  ui::ProgramState state;
  HeadlessPlatform platform;

  std::string startName;
  int shownNx = -1;
  std::string shownSize;
  HeadlessWindow* opened = nullptr;
  platform.script = [&](HeadlessWindow& window) {
    opened = &window;
    startName = window.control(1000).text;
    window.SetWindowText(1000, path);
    window.PostCommand(1002);
    // Posted between the display command and IDOK so that it sees the 5 x 4 mesh loaded; after the
    // run the grid is already released.
    window.PostCall([&] {
      shownNx = state.scene.grid.nx();
      shownSize = window.control(1028).text + "x" + window.control(1029).text;
    });
    window.PostCommand(platform::IDOK);
  };

  app::ViewerApp app(state);
  EXPECT_FALSE(app.InitInstance(platform));
  EXPECT_NE(opened, nullptr);
  EXPECT_EQ(startName, "Data05.ms2");
  EXPECT_EQ(shownNx, 5);
  EXPECT_EQ(shownSize, "5x4");
  EXPECT_FALSE(state.scene.grid.hasStorage());
  EXPECT_TRUE(SameSecond(state.fileStamp, StampOf(2022, 6, 7, 8, 9, 10)));
}

TEST(ViewerAppTest, EndsWhenTheDialogIsClosedWithoutAnyCommand) {
  ui::ProgramState state;
  // Allocated beforehand, so that finding no storage at the end proves a release.
  state.scene.grid.Allocate(2, 2);
  HeadlessPlatform platform;
  int destroyed = -1;
  platform.script = [&](HeadlessWindow& window) {
    // Expecting 0 shows that the call ran before destruction; -1 would mean that it never ran.
    window.PostCall([&] { destroyed = window.destroyCount; });
  };
  app::ViewerApp app(state);
  EXPECT_FALSE(app.InitInstance(platform));
  EXPECT_EQ(destroyed, 0);
  EXPECT_FALSE(state.scene.grid.hasStorage()) << "released by the window's destruction";
}

TEST(ViewerAppTest, DefaultApplicationWorksOnTheProgramWideState) {
  EXPECT_EQ(&app::TheProgramState(), &app::TheProgramState());
  // This state outlives the test, so storage left here would reach later tests in the same
  // process.
  app::TheProgramState().scene.grid.Allocate(3, 3);
  HeadlessPlatform platform;
  platform.script = [](HeadlessWindow& window) { window.PostCommand(platform::IDCANCEL); };
  app::ViewerApp app;
  EXPECT_FALSE(app.InitInstance(platform));
  EXPECT_FALSE(app::TheProgramState().scene.grid.hasStorage());
}

}  // namespace
}  // namespace korvane::testing
