// The main dialog's start state, its inert controls, its ways out and its chrome.
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "app/about_dialog.h"
#include "res/control_ids.h"
#include "tests/main_dialog_fixture.h"

namespace korvane::testing {
namespace {

using platform::headless::kChecked;
using platform::headless::kUnchecked;
using platform::IDCANCEL;
using platform::IDOK;
using platform::headless::Message;

// The test reads the window without calling Run, so what it sees comes from opening the dialog and
// not from commands dispatched later.
TEST_F(MainDialogTest, OpensInItsStartStateWithoutDrawing) {
  EXPECT_EQ(window.control(1000).text, "Data05.ms2");
  EXPECT_EQ(window.control(1027).text, "1200");
  for (int id : {1026, 1028, 1029}) EXPECT_EQ(window.control(id).text, "") << id;

  const std::map<int, int> checks = {
      {1001, kChecked},   {1011, kChecked},   {1007, kChecked},
      {1003, kUnchecked}, {1012, kUnchecked}, {1024, kUnchecked},
      {1004, kUnchecked}, {1005, kUnchecked}, {1006, kUnchecked}};
  for (const auto& [id, check] : checks) EXPECT_EQ(window.control(id).check, check) << id;

  for (int id : {1004, 1005, 1006, 1009, 1008}) EXPECT_FALSE(window.control(id).enabled) << id;
  for (int id : {1000, 1001, 1002, 1003, 1007, 1013, 1015, 1025, 1027}) {
    EXPECT_TRUE(window.control(id).enabled) << id;
  }

  // The name box was selected before the start name went in; only timer 1 runs, at 1200 ms.
  EXPECT_EQ(window.control(1000).selectAllCount, 1);
  EXPECT_EQ(window.control(1000).scrollCaretCount, 1);
  EXPECT_EQ(window.timers(), (std::map<unsigned, unsigned>{{1u, 1200u}}));
  // timers() maps the running timers to their intervals, while timerSets lists the settings in
  // order. A timer armed twice would still be one entry in the map but two in the list.
  EXPECT_EQ(window.timerSets, (std::vector<std::pair<unsigned, unsigned>>{{1u, 1200u}}));
  EXPECT_EQ(window.focusedControl, 1000);

  // Chrome: the About item after a separator, and the icons.
  ASSERT_EQ(window.systemMenu.size(), 2u);
  EXPECT_EQ(window.systemMenu[0], (std::pair<unsigned, std::string>{0u, ""}));
  EXPECT_EQ(window.systemMenu[1],
            (std::pair<unsigned, std::string>{0x10u, "Korvane のﾊﾞｰｼﾞｮﾝ情報(&A)..."}));
  EXPECT_TRUE(window.iconsSet);

  // Nothing drawn, nothing read, nothing shown.
  EXPECT_EQ(window.openContexts, 0);
  EXPECT_TRUE(std::all_of(window.image().pixels.begin(), window.image().pixels.end(),
                          [](std::uint32_t p) { return p == 0; }));
  EXPECT_TRUE(window.messageBoxes.empty());
  EXPECT_EQ(Draws(), 0);
  // A default-constructed stamp means that no file's time has been recorded.
  EXPECT_EQ(state.fileStamp, platform::LocalTime{});
  EXPECT_FALSE(grid().hasStorage());
}

TEST_F(MainDialogTest, InertControlsChangeNothing) {
  // The radio buttons, the scroll bars, the edit boxes and ids of no control have no handler.
  for (int id : {1007, 1004, 1005, 1006, 1015, 1013, 1009, 1008, 1000, 1026, 1027, 1028, 1029, -1,
                 0, 3, 9999}) {
    // Posting queues the commands; the handlers get their chance in Run below.
    window.PostCommand(id);
  }
  window.ClickCheckBox(1007);
  window.Run();
  EXPECT_EQ(Draws(), 0);
  EXPECT_FALSE(window.endResult.has_value());
  EXPECT_TRUE(window.messageBoxes.empty());
  EXPECT_TRUE(window.openFileFilters.empty());
  // These are the start values. Exact comparison of doubles fits here because a control without a
  // handler computes nothing.
  EXPECT_EQ(view().azimuth, 30.0);
  EXPECT_EQ(view().elevation, 30.0);
  EXPECT_EQ(view().zoom, 1.0);
  EXPECT_EQ(view().emphasis, 0.6);
  // The one selection dates from the opening; a second would mean that a command had gone to the
  // name box again.
  EXPECT_EQ(window.control(1000).selectAllCount, 1);
}

// The ways out. The grid is loaded before each, so that every release shows.
class WayOutTest : public MainDialogTest {
 protected:
  // The base SetUp goes first because the grid is filled on top of what it prepares. A fatal
  // failure in SetUp makes GoogleTest skip the test body, so the tests below start with storage in
  // place.
  void SetUp() override {
    MainDialogTest::SetUp();
    state.scene.grid.Allocate(3, 2);
    ASSERT_TRUE(grid().hasStorage());
  }
};

TEST_F(WayOutTest, ExitReleasesTheGridAtOnceAndAgainOnDestroy) {
  // PostCall runs the lambda inside the message loop, and the handler is called directly, so the
  // checks see the state after the handler has returned and before the window is destroyed.
  window.PostCall([&] {
    dialog.OnCommand(IDOK);
    EXPECT_FALSE(grid().hasStorage()) << "released by the Exit button itself";
    EXPECT_EQ(window.destroyCount, 0);
    // Without this second grid the check after Run would pass on the first release alone.
    state.scene.grid.Allocate(5, 5);  // whatever comes after is released by the destruction
  });
  EXPECT_TRUE(window.Run());
  EXPECT_EQ(window.endResult, IDOK);
  EXPECT_EQ(window.destroyCount, 1);
  EXPECT_FALSE(grid().hasStorage());
  EXPECT_EQ(grid().nx(), 0);
  // The timer is killed once, although the grid is released twice.
  EXPECT_EQ(window.timerKills, std::vector<unsigned>{1u});
}

// The grid outlives the handler here, so finding it empty after Run shows that the destruction
// releases it without help from the Exit button.
TEST_F(WayOutTest, CancelReleasesOnlyOnDestroy) {
  window.PostCall([&] {
    dialog.OnCommand(IDCANCEL);
    EXPECT_TRUE(grid().hasStorage()) << "Cancel itself releases nothing";
  });
  EXPECT_TRUE(window.Run());
  EXPECT_EQ(window.endResult, IDCANCEL);
  EXPECT_EQ(window.destroyCount, 1);
  EXPECT_FALSE(grid().hasStorage());
  EXPECT_EQ(window.timerKills, std::vector<unsigned>{1u});
  EXPECT_TRUE(window.timers().empty());
}

TEST_F(WayOutTest, CloseRequestTakesTheCancelPath) {
  window.Post({Message::kSysCommand, platform::SC_CLOSE, {}, {}});
  EXPECT_TRUE(window.Run());
  // The close command is left to the default handling, which ends the dialog with IDCANCEL; no
  // handler of the dialog takes it first.
  EXPECT_EQ(window.defaultSysCommands, std::vector<unsigned>{platform::SC_CLOSE});
  EXPECT_TRUE(window.childDialogs.empty());
  EXPECT_EQ(window.endResult, IDCANCEL);
  EXPECT_EQ(window.destroyCount, 1);
  EXPECT_FALSE(grid().hasStorage());
}

// The dialog's destruction, observed as it happens.
class RecordingDialog : public ui::MainDialog {
 public:
  using MainDialog::MainDialog;
  // The override counts and then calls the base, so the dialog's own cleanup still runs and can be
  // checked afterwards.
  void OnDestroy() override {
    ++destroys;
    MainDialog::OnDestroy();
  }
  int destroys = 0;
};

TEST(MainDialogExitTest, ExitInsideALongReadEndsTheReadThenDestroysOnce) {
  TempDir dir;
  const std::string path = dir.Write("long.ms2", Ms2Text(8, 64));
  // The state is declared before the dialog built on it, so it is destroyed after the dialog.
  ui::ProgramState state;
  RecordingDialog dialog(state);
  platform::headless::HeadlessWindow window(res::MainDialogTemplate());
  window.Open(dialog);

  // Both variables start at values the checks reject, so a lambda that did not run cannot look
  // like success.
  bool releasedAtOnce = false;
  int destroysDuringRead = -1;
  // The reader pumps before grid lines 0, 16, 32 and 48; Exit comes at line 16.
  window.onPump = [&](int index) {
    if (index != 1) return;
    // Both are queued from the second pump in this order, so the call runs right behind Exit's
    // handler while the read is still on the stack.
    window.PostCommand(IDOK);
    window.PostCall([&] {
      releasedAtOnce = !state.scene.grid.hasStorage() && state.scene.grid.ny() == 0;
      destroysDuringRead = dialog.destroys;
    });
  };
  window.SetWindowText(1000, path);
  window.PostCommand(1002);
  EXPECT_TRUE(window.Run());

  EXPECT_TRUE(releasedAtOnce);
  // Ending the dialog in a pump must not destroy it there, because the read that pumped has yet to
  // return through it.
  EXPECT_EQ(destroysDuringRead, 0);
  EXPECT_EQ(window.pumpCount, 2) << "the read stops once the grid is gone";
  EXPECT_TRUE(window.messageBoxes.empty());
  EXPECT_EQ(window.endResult, IDOK);
  EXPECT_EQ(dialog.destroys, 1);
  EXPECT_EQ(window.destroyCount, 1);
  EXPECT_FALSE(state.scene.grid.hasStorage());
  // Display went on to its draw (which re-arms timer 1) before the window was destroyed.
  EXPECT_EQ(window.timerSets.size(), 2u);
  EXPECT_EQ(window.timerKills.back(), 1u);
}

TEST_F(MainDialogTest, SystemCommandsOpenTheAboutBoxOrTakeTheDefaultPath) {
  struct Case {
    unsigned command;
    bool about;
  };
  // The table agrees with a comparison that clears the low four bits: 0x13 and 0x1F both become
  // 0x10, while 0x0F becomes 0 and 0x20 stays as it is. Windows reserves those four bits of a
  // system command for itself.
  const Case cases[] = {{0x10, true},    {0x13, true},   {0x1F, true},
                        {0x20, false},   {0x0F, false},  {0xF020, false} /* minimise */,
                        {0xF120, false}, {0xF010, false} /* move */};
  for (const Case& c : cases) {
    // One window serves all the cases, so the lists are emptied to show the effect of this command
    // alone.
    window.childDialogs.clear();
    window.defaultSysCommands.clear();
    window.Post({Message::kSysCommand, static_cast<int>(c.command), {}, {}});
    window.Run();
    if (c.about) {
      EXPECT_EQ(window.childDialogs, std::vector<int>{100}) << c.command;
      EXPECT_TRUE(window.defaultSysCommands.empty()) << c.command;
    } else {
      EXPECT_TRUE(window.childDialogs.empty()) << c.command;
      EXPECT_EQ(window.defaultSysCommands, std::vector<unsigned>{c.command}) << c.command;
    }
    EXPECT_FALSE(window.endResult.has_value()) << c.command;
  }
}

TEST_F(MainDialogTest, PaintsTheIconCentredOnlyWhenMinimised) {
  window.Post({Message::kPaint, 0, {}, {}});
  window.Run();
  EXPECT_EQ(window.defaultPaints, 1);
  EXPECT_TRUE(window.iconPaints.empty());

  struct Case {
    int width, height, x, y;
  };
  // The expected corner is (size - 32 + 1) / 2 in integer division for a 32-pixel icon. Width 0
  // gives -31 / 2 = -15, 34 gives 3 / 2 = 1, 160 gives 129 / 2 = 64 and height 28 gives -3 / 2 =
  // -1.
  const Case cases[] = {
      {0, 0, -15, -15},  // truncated toward zero, not -16
      {1, 2, -15, -14}, {31, 31, 0, 0}, {32, 32, 0, 0}, {33, 34, 1, 1}, {160, 28, 64, -1},
  };
  window.Post({Message::kSysCommand, platform::SC_MINIMIZE, {}, {}});
  window.Run();
  // The cases below mean nothing unless the window is minimised, so the test stops here if it is
  // not.
  ASSERT_TRUE(window.iconic);
  for (const Case& c : cases) {
    window.clientWidth = c.width;
    window.clientHeight = c.height;
    window.iconPaints.clear();
    window.Post({Message::kPaint, 0, {}, {}});
    window.Run();
    EXPECT_EQ(window.iconPaints, (std::vector<std::pair<int, int>>{{c.x, c.y}}))
        << c.width << " x " << c.height;
  }
  // The count is still the one from before minimising: painting the icon replaces the default
  // paint.
  EXPECT_EQ(window.defaultPaints, 1);
}

TEST_F(MainDialogTest, HelpAsksForTheMainDialogsContext) {
  window.PostCommand(platform::kCommandHelp);
  window.Run();
  EXPECT_EQ(window.helpRequests, std::vector<unsigned>{0x20066u});
  EXPECT_TRUE(window.messageBoxes.empty());

  window.helpAvailable = false;
  window.PostCommand(platform::kCommandHelp);
  window.Run();
  // The request is recorded even when help cannot start, so the second attempt adds an equal
  // entry, and the message box is what tells the two apart.
  EXPECT_EQ(window.helpRequests, (std::vector<unsigned>{0x20066u, 0x20066u}));
  ASSERT_EQ(window.messageBoxes.size(), 1u);
  EXPECT_EQ(window.messageBoxes[0].text, "ﾍﾙﾌﾟの起動に失敗しました。");
  EXPECT_EQ(window.messageBoxes[0].style, platform::MB_OK | platform::MB_ICONWARNING);
  EXPECT_EQ(window.messageBoxes[0].caption, platform::ApplicationTitle());
  EXPECT_FALSE(window.endResult.has_value());
  EXPECT_EQ(Draws(), 0);
}

TEST(AboutDialogTest, EndsWithItsButtonsAndAsksForItsOwnHelp) {
  // Each button ends the dialog, so each gets a fresh dialog and window. Help is queued before the
  // button, which shows that asking for help does not end the dialog.
  for (int command : {IDOK, IDCANCEL}) {
    app::AboutDialog about;
    platform::headless::HeadlessWindow window(res::AboutDialogTemplate());
    window.Open(about);
    window.PostCommand(platform::kCommandHelp);
    window.PostCommand(command);
    EXPECT_TRUE(window.Run());
    EXPECT_EQ(window.endResult, command);
    // 0x20064 is 0x20000 + 100, and 100 is the number recorded in childDialogs when the About box
    // opens; the main dialog's context is 0x20000 + 102.
    EXPECT_EQ(window.helpRequests, std::vector<unsigned>{0x20064u});
    EXPECT_TRUE(window.messageBoxes.empty());
  }

  app::AboutDialog about;
  platform::headless::HeadlessWindow window(res::AboutDialogTemplate());
  window.Open(about);
  window.helpAvailable = false;
  window.PostCommand(platform::kCommandHelp);
  window.Post({Message::kSysCommand, platform::SC_CLOSE, {}, {}});
  EXPECT_TRUE(window.Run());
  ASSERT_EQ(window.messageBoxes.size(), 1u);
  EXPECT_EQ(window.messageBoxes[0].text, "ﾍﾙﾌﾟの起動に失敗しました。");
  EXPECT_EQ(window.messageBoxes[0].style, platform::MB_OK | platform::MB_ICONWARNING);
  EXPECT_EQ(window.endResult, IDCANCEL);
}

TEST_F(MainDialogTest, AboutBoxRunsOverTheMainWindowAndTheTimerGoesOnBehindIt) {
  window.ClickCheckBox(1001);  // auto refresh off
  window.ClickCheckBox(1003);  // auto rotate on
  window.Run();
  // The clicks have been handled by now, so draws they may cause are not counted with those of the
  // ticks.
  const int before = Draws();
  window.Post({Message::kSysCommand, 0x10, {}, {}});
  // The ticks are queued behind the command that opens the box, so they are handled after it.
  for (int i = 0; i < 3; ++i) window.PostTimer();
  window.Run();
  EXPECT_EQ(window.childDialogs, std::vector<int>{100});
  // From 30 degrees, three ticks of 4 degrees each leave 18.
  EXPECT_EQ(view().azimuth, 18.0);
  EXPECT_EQ(Draws(), before + 3);
  EXPECT_FALSE(window.endResult.has_value());
}

}  // namespace
}  // namespace korvane::testing
