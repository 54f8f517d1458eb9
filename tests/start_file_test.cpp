// The FILE on korvane's command line: it goes into the file-name box, the first tick displays
// it, and a FILE that appears only later is displayed once it is there.
#include "app/start_file.h"

#include <string>

#include "app/viewer_app.h"
#include "tests/main_dialog_fixture.h"

namespace korvane::testing {
namespace {

using platform::headless::HeadlessPlatform;
using platform::headless::HeadlessWindow;

// The script drives the dialog from inside InitInstance and only records what it saw in locals;
// the checks on those locals follow once InitInstance has returned.
TEST(StartFileTest, TheFirstTickDisplaysTheFileNamedAtStart) {
  TempDir dir;
  // Width and height differ, so the 7 expected below can't be the height read by mistake.
  const std::string path = dir.Write("terrain.bmp", BmpBytes(7, 5));
  EXPECT_EQ(app::StartFileNotice(path), "");

  ui::ProgramState state;
  HeadlessPlatform platform;
  std::string startName;
  // No grid is -1 wide, so the check at the end fails if the posted call never ran.
  int nxAfterTick = -1;
  platform.script = [&](HeadlessWindow& window) {
    startName = window.control(1000).text;
    EXPECT_EQ(state.fileStamp, platform::LocalTime{}) << "the stamp starts at zero";
    EXPECT_EQ(window.control(1001).check, platform::headless::kChecked) << "auto refresh as before";
    ASSERT_TRUE(window.FireTimer(1));
    // Read in a posted call, queued after the tick and ahead of IDOK, so the grid is looked at
    // before the dialog is told to close.
    window.PostCall([&] { nxAfterTick = state.scene.grid.nx(); });
    window.PostCommand(platform::IDOK);
  };
  app::ViewerApp app(state);
  app.SetStartFile(path);
  app.InitInstance(platform);
  EXPECT_EQ(startName, path);
  EXPECT_EQ(nxAfterTick, 7);
}

TEST(StartFileTest, AFileThatAppearsLaterIsShownOnceItIsThere) {
  TempDir dir;
  const std::string path = dir.File("later.ms2");
  EXPECT_EQ(app::StartFileNotice(path),
            "korvane: " + path + " does not exist yet; it is shown as soon as it appears");

  ui::ProgramState state;
  HeadlessPlatform platform;
  int nxBefore = -1, nxAfter = -1;
  // Starts at a value other than the expected 0, so a count that was never taken can't pass.
  std::size_t boxesBefore = 99;
  platform.script = [&](HeadlessWindow& window) {
    ASSERT_TRUE(window.FireTimer(1));
    window.PostCall([&] {
      nxBefore = state.scene.grid.nx();
      boxesBefore = window.messageBoxes.size();
      // Written only after the first tick's results are recorded. The second tick, the read of
      // nxAfter and IDOK are queued from in here, which keeps the dialog open until the file has
      // had its chance.
      dir.Write("later.ms2", Ms2Text(6, 3));
      window.FireTimer(1);
      window.PostCall([&] { nxAfter = state.scene.grid.nx(); });
      window.PostCommand(platform::IDOK);
    });
  };
  app::ViewerApp app(state);
  app.SetStartFile(path);
  app.InitInstance(platform);
  EXPECT_EQ(nxBefore, 0) << "nothing read while the file is missing";
  EXPECT_EQ(boxesBefore, 0u) << "and nothing said about it in the window";
  EXPECT_EQ(nxAfter, 6);
}

TEST(StartFileTest, NoticesAndTheDisplayCheck) {
  const std::string longName(300, 'a');
  EXPECT_EQ(app::StartFileNotice(longName),
            "korvane: " + longName +
                ": the name is longer than 254 bytes; the file-name box holds only its first 254");

  struct Case {
    const char* display;
    const char* wayland;
    const char* qtPlatform;
    bool named;
  };
  // Null and empty both count as not named; one non-empty value among the three is enough.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},    {"", "", "", false},
      {":0", nullptr, nullptr, true},        {nullptr, "wayland-0", nullptr, true},
      {nullptr, nullptr, "offscreen", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::DisplayNamed(c.display, c.wayland, c.qtPlatform), c.named)
        << (c.display ? c.display : "null") << " " << (c.wayland ? c.wayland : "null") << " "
        << (c.qtPlatform ? c.qtPlatform : "null");
  }
}

}  // namespace
}  // namespace korvane::testing
