// Seeded random storms of events against the main dialog: every button and box, timer ticks,
// message-box answers, files rewritten or removed, and the ways out, delivered at the top level
// and from inside the message pumps of reads and draws and inside message boxes. After every
// event: handlers all returned, nesting within its bound, every draw closed, the grid sound; after
// a way out the dialog ends exactly once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/about_dialog.h"
#include "platform/dispatch.h"
#include "platform/headless/headless_window.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "tests/main_dialog_fixture.h"
#include "ui/main_dialog.h"

namespace korvane {
namespace {

using platform::headless::HeadlessWindow;

const int kButtons[] = {
    res::kButtonDisplay,     res::kButtonSelectFile,   res::kButtonRotateLeft,
    res::kButtonRotateRight, res::kButtonTiltUp,       res::kButtonTiltDown,
    res::kButtonZoomIn,      res::kButtonZoomOut,      res::kButtonZoomReset,
    res::kButtonEmphasisUp,  res::kButtonEmphasisDown, res::kButtonEmphasisReset};
const int kBoxes[] = {res::kCheckAutoRefresh, res::kCheckAutoRotate, res::kCheckWater,
                      res::kCheckGradient, res::kCheckHiddenLines};

class Storm {
 public:
  Storm(unsigned seed, testing::TempDir& dir) : rng_(seed), dir_(dir) {
    names_ = {dir.File("a.ms2"),     dir.File("b.bmp"),     dir.File("bad.ms2"),
              dir.File("short.ms2"), dir.File("notes.txt"), dir.File("gone.ms2")};
    RewriteAll();
  }

  // Runs dialogs one after another until `events` events have been delivered.
  void Run(int events) {
    while (delivered_ < events) RunOneDialog(events);
  }

  int dialogs() const { return dialogs_; }
  // What the storm reached, so that a storm that never nests cannot pass unnoticed.
  int deepestPump() const { return deepestPump_; }
  int deepestDrawAtPump() const { return deepestDrawAtPump_; }
  int messageBoxes() const { return messageBoxes_; }
  int aboutBoxes() const { return aboutBoxes_; }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  void RewriteAll() {
    for (std::size_t i = 0; i < names_.size(); ++i) Rewrite(static_cast<int>(i));
  }

  // A new content (or none) for one of the files, with a random write time.
  void Rewrite(int which) {
    const std::string& name = names_[static_cast<std::size_t>(which)];
    const int nx = 1 + Pick(14), ny = 1 + Pick(12);
    switch (which) {
      case 0:
        dir_.Write("a.ms2", testing::Ms2Text(nx, ny, Pick(5)));
        break;
      case 1:
        dir_.Write("b.bmp", testing::BmpBytes(nx, ny, Pick(200)));
        break;
      case 2:
        dir_.Write("bad.ms2", "abc\n");
        break;
      case 3:  // fewer run lines than the grid needs
        dir_.Write("short.ms2", testing::Ms2Text(nx, ny + 3).substr(0, 20 + Pick(20)));
        break;
      case 4:
        dir_.Write("notes.txt", "not a height file");
        break;
      default:
        ::unlink(name.c_str());
        return;
    }
    testing::SetWriteTime(name, 1700000000 + Pick(5));
  }

  // One random event, posted to the window's queue (or acted at once for file changes).
  void PostRandomEvent(HeadlessWindow& window) {
    const int kind = Pick(100);
    if (kind < 30) {
      window.PostCommand(kButtons[Pick(std::size(kButtons))]);
    } else if (kind < 45) {
      window.ClickCheckBox(kBoxes[Pick(std::size(kBoxes))]);
    } else if (kind < 65) {
      window.PostTimer(1);
    } else if (kind < 72) {
      window.SetWindowText(res::kEditFileName, names_[static_cast<std::size_t>(Pick(6))]);
    } else if (kind < 76) {
      const char* timings[] = {"0", "5", "1200", "-3", "abc", "99999999999"};
      window.SetWindowText(res::kEditRedrawTiming, timings[Pick(6)]);
    } else if (kind < 84) {
      Rewrite(Pick(6));
    } else if (kind < 90) {
      window.messageBoxAnswers.push_back(Chance(20) ? platform::IDRETRY : platform::IDCANCEL);
      window.openFileAnswers.push_back(Chance(50) ? std::optional<std::string>(names_[0])
                                                  : std::nullopt);
    } else if (kind < 93) {
      window.PostSysCommand(Chance(50) ? platform::SC_MINIMIZE : platform::SC_RESTORE);
    } else if (kind < 95) {
      window.PostPaint();
    } else if (kind < 97) {
      window.PostSysCommand(0x10);  // the About box
    } else if (Chance(70)) {
      window.PostTimer(1);
    } else {
      // A way out: Exit, Escape or the close box.
      const int way = Pick(3);
      if (way == 0) window.PostCommand(platform::IDOK);
      if (way == 1) window.PostCommand(platform::IDCANCEL);
      if (way == 2) window.PostSysCommand(platform::SC_CLOSE);
    }
  }

  void Check(const HeadlessWindow& window, const ui::ProgramState& state) {
    const data::HeightGrid& grid = state.scene.grid;
    ASSERT_EQ(platform::HandlerDepth(), 0);
    // A draw started inside another draw does not pump, so no pump runs inside two draws and
    // draws nest at most two deep.
    ASSERT_LE(deepestDrawAtPump_, 1) << "a nested draw pumped messages";
    ASSERT_EQ(window.openContexts, 0) << "a draw did not release its context";
    ASSERT_EQ(state.scene.drawDepth, 0) << "a draw did not end";
    ASSERT_GE(grid.nx(), 0);
    ASSERT_GE(grid.ny(), 0);
    ASSERT_LE(std::int64_t{grid.nx()} * grid.ny(), data::HeightGrid::kMaxCells);
    if (!grid.hasStorage()) {
      ASSERT_EQ(grid.nx(), 0);
      ASSERT_EQ(grid.ny(), 0);
    }
    // Every draw runs its closing steps: one clear of the viewport, one re-arm of timer 1.
    int fills = 0;
    for (const platform::DrawOp& op : trace_) fills += op.kind == platform::DrawOp::kFill;
    int sets = 0;
    for (const auto& set : window.timerSets) sets += set.first == 1;
    ASSERT_EQ(sets - 1, drawsBefore_ + fills);
    drawsBefore_ += fills;
    trace_.clear();
  }

  void RunOneDialog(int events) {
    ++dialogs_;
    ui::ProgramState state;
    ui::MainDialog dialog(state, app::RunAboutBox);
    HeadlessWindow window(res::MainDialogTemplate());
    window.drawTrace = &trace_;
    drawsBefore_ = 0;
    trace_.clear();
    // Events that arrive while a read or a draw dispatches, or while a box is open.
    window.onPump = [&](int) {
      deepestDrawAtPump_ = std::max(deepestDrawAtPump_, state.scene.drawDepth);
      if (Chance(15)) PostRandomEvent(window);
    };
    window.onMessageBox = [&](const std::string&) {
      if (Chance(30)) window.PostTimer(1);
      if (Chance(10)) Rewrite(Pick(6));
    };
    window.Open(dialog);
    window.SetWindowText(res::kEditFileName, names_[0]);
    while (delivered_ < events) {
      PostRandomEvent(window);
      ++delivered_;
      const bool ended = window.Run();
      Check(window, state);
      if (ended || delivered_ == events) Tally(window);
      if (HasFatalFailure()) return;
      if (ended) {
        ASSERT_EQ(window.destroyCount, 1);
        ASSERT_TRUE(window.timers().empty());
        ASSERT_EQ(state.scene.grid.nx(), 0);  // released on the way out
        // Nothing more reaches a destroyed dialog.
        window.PostTimer(1);
        window.PostCommand(res::kButtonDisplay);
        window.Run();
        ASSERT_EQ(window.destroyCount, 1);
        return;
      }
    }
    window.EndDialog(platform::IDCANCEL);
    window.Run();
    ASSERT_EQ(window.destroyCount, 1);
  }

  void Tally(const HeadlessWindow& window) {
    deepestPump_ = std::max(deepestPump_, window.maxPumpDepth);
    messageBoxes_ += static_cast<int>(window.messageBoxes.size());
    aboutBoxes_ += static_cast<int>(window.childDialogs.size());
  }

  static bool HasFatalFailure() { return ::testing::Test::HasFatalFailure(); }

  std::mt19937 rng_;
  testing::TempDir& dir_;
  std::vector<std::string> names_;
  std::vector<platform::DrawOp> trace_;
  int drawsBefore_ = 0;
  int deepestDrawAtPump_ = 0;
  int delivered_ = 0;
  int dialogs_ = 0;
  int deepestPump_ = 0;
  int messageBoxes_ = 0;
  int aboutBoxes_ = 0;
};

TEST(EventStorm, ThousandsOfRandomEventsKeepTheDialogSound) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    testing::TempDir dir;
    Storm storm(seed, dir);
    storm.Run(3000);
    if (HasFatalFailure()) return;
    EXPECT_GT(storm.dialogs(), 1);            // the ways out were taken, and new dialogs opened
    EXPECT_GE(storm.deepestPump(), 2);        // pumps inside pumps
    EXPECT_EQ(storm.deepestDrawAtPump(), 1);  // draws pumped, none from inside another draw
    EXPECT_GT(storm.messageBoxes(), 0);
    EXPECT_GT(storm.aboutBoxes(), 0);
    std::printf("seed %u: %d dialogs, deepest pump %d, %d message boxes, %d About boxes\n", seed,
                storm.dialogs(), storm.deepestPump(), storm.messageBoxes(), storm.aboutBoxes());
  }
}

}  // namespace
}  // namespace korvane
