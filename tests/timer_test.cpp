// The tick of timer 1: auto refresh when the file's time has changed, then auto rotate; ticks
// that arrive inside message boxes and inside draws.
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "data/gdal_reader.h"
#include "tests/main_dialog_fixture.h"

namespace korvane::testing {
namespace {

using platform::headless::Message;

class TimerTest : public MainDialogTest {
 protected:
  void Tick(unsigned id = 1) {
    window.PostTimer(id);
    window.Run();
  }
  void Click(int id) {
    window.ClickCheckBox(id);
    window.Run();
  }
};

TEST_F(TimerTest, AutoRotateTurnsByFourDegreesPerTickPastZero) {
  Click(1001);  // auto refresh off
  Click(1003);  // auto rotate on
  std::vector<double> azimuths;
  int before = Draws();
  for (int i = 0; i < 10; ++i) {
    Tick();
    azimuths.push_back(view().azimuth);
    EXPECT_EQ(Draws(), before + i + 1);
  }
  EXPECT_EQ(azimuths, (std::vector<double>{26, 22, 18, 14, 10, 6, 2, -2, -6, -10}));
  EXPECT_EQ(window.control(1026).text, "350.0");
  EXPECT_EQ(view().elevation, 30.0);

  // Whatever timer the message names, the tick is the same.
  Tick(7);
  EXPECT_EQ(view().azimuth, -14.0);

  // Both boxes off: a tick looks at the boxes and does nothing else.
  Click(1003);
  before = Draws();
  const int selects = window.control(1000).selectAllCount;
  Tick();
  EXPECT_EQ(Draws(), before);
  EXPECT_EQ(view().azimuth, -14.0);
  EXPECT_EQ(window.control(1000).selectAllCount, selects);
}

// A file displayed once at a known time, then changed in some way before the next tick.
class AutoRefreshTest : public TimerTest {
 protected:
  static std::time_t T0() { return LocalSeconds(2021, 3, 4, 5, 6, 7); }

  void SetUp() override {
    TimerTest::SetUp();
    path = dir.Write("watched.ms2", Ms2Text(4, 3));
    SetWriteTime(path, T0(), 100'000'000);
    Display(path);
    ASSERT_EQ(grid().nx(), 4);
    ASSERT_TRUE(SameSecond(state.fileStamp, StampOf(2021, 3, 4, 5, 6, 7)));
  }

  std::string path;
};

TEST_F(AutoRefreshTest, RedisplaysWhenAnyComparedFieldDiffers) {
  struct Case {
    const char* what;
    std::time_t seconds;
    long nanoseconds;
    bool redisplayed;
  };
  const Case cases[] = {
      {"in the same second", T0(), 900'000'000, false},
      {"one second later", LocalSeconds(2021, 3, 4, 5, 6, 8), 0, true},
      {"one minute later", LocalSeconds(2021, 3, 4, 5, 7, 7), 0, true},
      {"one hour later", LocalSeconds(2021, 3, 4, 6, 6, 7), 0, true},
      {"one day later", LocalSeconds(2021, 3, 5, 5, 6, 7), 0, true},
      {"one month later", LocalSeconds(2021, 4, 4, 5, 6, 7), 0, true},
      {"one year later", LocalSeconds(2022, 3, 4, 5, 6, 7), 0, true},
      {"an older copy", LocalSeconds(2020, 1, 1, 0, 0, 0), 0, true},
  };
  int width = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Displayed at T0, then rewritten with a new size.
    dir.Write("watched.ms2", Ms2Text(4, 3));
    SetWriteTime(path, T0(), 100'000'000);
    Display(path);
    ASSERT_EQ(grid().nx(), 4);
    const int drawsBefore = Draws();
    dir.Write("watched.ms2", Ms2Text(width, 2));
    SetWriteTime(path, c.seconds, c.nanoseconds);
    platform::LocalTime fileTime;
    ASSERT_TRUE(platform::GetFileLastWriteTime(path, fileTime));

    Tick();
    if (c.redisplayed) {
      EXPECT_EQ(grid().nx(), width);
      EXPECT_EQ(state.fileStamp, fileTime);
      EXPECT_EQ(Draws(), drawsBefore + 1);
    } else {
      EXPECT_EQ(grid().nx(), 4);
      EXPECT_EQ(Draws(), drawsBefore);
      EXPECT_NE(state.fileStamp, fileTime) << "differs only below the second";
    }
    EXPECT_TRUE(window.messageBoxes.empty());
    ++width;
  }
}

TEST_F(AutoRefreshTest, MissingFileDoesNothingAtEveryTick) {
  std::filesystem::remove(path);
  const int before = Draws();
  const int selects = window.control(1000).selectAllCount;
  for (int i = 0; i < 3; ++i) Tick();
  EXPECT_EQ(Draws(), before);
  EXPECT_TRUE(window.messageBoxes.empty());
  EXPECT_EQ(grid().nx(), 4);
  EXPECT_EQ(window.control(1000).selectAllCount, selects + 3) << "each tick selects the name";

  // Once it is back, with another time, the next tick displays it.
  dir.Write("watched.ms2", Ms2Text(9, 2));
  SetWriteTime(path, T0() + 3600);
  Tick();
  EXPECT_EQ(grid().nx(), 9);
}

// A name of neither MS2 nor BMP is a raster where the build reads them: the first tick reads it
// (GDAL refuses the MS2 text, so the grid stays) and stamps it, and later ticks leave it alone
// as for any stamped file. A build without GDAL has no kind for it: nothing is read or stamped,
// so every tick finds the time changed and draws the grid in memory again.
TEST_F(AutoRefreshTest, FileOfNeitherKindIsReadAsARasterOrRedrawnAtEveryTick) {
  const std::string notes = dir.Write("notes.txt", Ms2Text(8, 8));
  SetWriteTime(notes, T0() + 60);
  platform::LocalTime notesTime;
  ASSERT_TRUE(platform::GetFileLastWriteTime(notes, notesTime));
  window.control(1000).text = notes;
  const int before = Draws();
  for (int i = 1; i <= 3; ++i) {
    Tick();
    EXPECT_EQ(Draws(), before + (data::GdalBuilt() ? 1 : i));
  }
  if (data::GdalBuilt()) {
    EXPECT_EQ(state.fileStamp, notesTime);
  } else {
    EXPECT_TRUE(SameSecond(state.fileStamp, StampOf(2021, 3, 4, 5, 6, 7)));
  }
  EXPECT_EQ(grid().nx(), 4) << "the grid in memory is drawn, nothing is taken from the file";
  EXPECT_TRUE(window.messageBoxes.empty());
}

TEST_F(AutoRefreshTest, UncheckedBoxLeavesAChangedFileAlone) {
  Click(1001);
  dir.Write("watched.ms2", Ms2Text(6, 2));
  SetWriteTime(path, T0() + 1);
  const int before = Draws();
  Tick();
  EXPECT_EQ(grid().nx(), 4);
  EXPECT_EQ(Draws(), before);
}

// A box counts as on only when it answers checked; an indeterminate box is off.
TEST_F(AutoRefreshTest, IndeterminateBoxesAreOff) {
  window.control(1001).check = platform::headless::kIndeterminate;
  window.control(1003).check = platform::headless::kIndeterminate;
  dir.Write("watched.ms2", Ms2Text(6, 2));
  SetWriteTime(path, T0() + 1);
  const int before = Draws();
  Tick();
  EXPECT_EQ(grid().nx(), 4);
  EXPECT_EQ(view().azimuth, 30.0);
  EXPECT_EQ(Draws(), before);
}

TEST_F(AutoRefreshTest, TickWithBothBoxesOnDisplaysThenTurns) {
  Click(1003);
  dir.Write("watched.ms2", Ms2Text(6, 4));
  SetWriteTime(path, T0() + 1);
  window.control(1026).text = "";
  std::vector<std::string> shown;  // the azimuth box, as each pump finds it
  window.onPump = [&](int) {
    const std::string& text = window.control(1026).text;
    if (shown.empty() || shown.back() != text) shown.push_back(text);
  };
  const int before = Draws();
  Tick();
  EXPECT_EQ(grid().nx(), 6);
  EXPECT_EQ(view().azimuth, 26.0);
  EXPECT_EQ(Draws(), before + 2);
  EXPECT_EQ(shown, (std::vector<std::string>{"", " 30.0", " 26.0"}));
}

TEST_F(TimerTest, TicksInsideAMessageBoxKeepTurning) {
  Click(1003);  // auto rotate on; auto refresh stays on, with a name that does not exist
  const int before = Draws();
  int drawsInsideBox = -1;
  window.onMessageBox = [&](const std::string&) {
    window.FireTimer();
    window.FireTimer();
    window.PostCall([&] { drawsInsideBox = Draws(); });
  };
  Display(dir.File("absent.ms2"));
  ASSERT_EQ(window.messageBoxes.size(), 1u);
  EXPECT_EQ(drawsInsideBox, before + 2);
  EXPECT_EQ(view().azimuth, 22.0);
  EXPECT_EQ(Draws(), before + 3) << "the Display's own draw follows the box";
  EXPECT_EQ(window.control(1026).text, " 22.0");
}

TEST_F(TimerTest, TickInsideADrawRunsANestedDrawAndBothEnd) {
  Display(dir.Write("nest.ms2", Ms2Text(12, 12)));
  Click(1001);
  Click(1003);
  const int before = Draws();
  const int pumpsBefore = window.pumpCount;
  window.onPump = [&](int index) {
    if (index == pumpsBefore) window.FireTimer();  // during the first column of the next draw
  };
  window.PostCommand(1016);
  window.Run();
  EXPECT_EQ(view().azimuth, 36.0);
  EXPECT_EQ(Draws(), before + 2);
  EXPECT_EQ(window.openContexts, 0);
  EXPECT_EQ(window.timers().at(1), 1200u);
}

TEST_F(TimerTest, DrawsReArmTheTimerWithTheTypedInterval) {
  window.control(1027).text = "250";
  Click(1012);
  EXPECT_EQ(window.timers().at(1), 250u);
  EXPECT_EQ(window.timerSets.back(), (std::pair<unsigned, unsigned>{1u, 250u}));
}

}  // namespace
}  // namespace korvane::testing
