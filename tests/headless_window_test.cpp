// The behaviours of the window interface that both backends share, on the headless backend: the
// timer interval's bounds and the queued close request.
// tests/qt/qt_window_test.cpp checks the same on real widgets.
#include "platform/headless/headless_window.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace korvane::platform::headless {
namespace {

DialogTemplate OneEdit() {
  DialogTemplate dialog{};
  dialog.width = 100;
  dialog.height = 50;
  ControlTemplate edit{};
  edit.kind = ControlKind::kEdit;
  edit.id = 1000;
  dialog.controls.push_back(edit);
  return dialog;
}

class Logger : public DialogHandler {
 public:
  void OnInitDialog(Window& window) override { window_ = &window; }
  void OnCommand(int id) override {
    log.push_back("cmd " + std::to_string(id));
    if (id == IDCANCEL) window_->EndDialog(IDCANCEL);
  }
  void OnSysCommand(unsigned command) override {
    log.push_back("sys " + std::to_string(command));
    window_->DefaultSysCommand(command);
    log.push_back("sys returned");
  }
  std::vector<std::string> log;

 private:
  Window* window_ = nullptr;
};

TEST(HeadlessWindow, TimerIntervalsAreKeptWithinTheirBounds) {
  const DialogTemplate dialog = OneEdit();
  HeadlessWindow window(dialog);
  const std::pair<unsigned, unsigned> cases[] = {
      {0u, 10u},
      {1u, 1u},
      {1200u, 1200u},
      {0x7FFFFFFFu, 0x7FFFFFFFu},
      {0x80000000u, 0x7FFFFFFFu},
      {0xFFFFFFFFu, 0x7FFFFFFFu},
  };
  for (const auto& [asked, set] : cases) {
    window.SetTimer(1, asked);
    EXPECT_EQ(window.timers().at(1), set) << asked;
  }
}

TEST(HeadlessWindow, CloseRequestReachesTheHandlerAsCancelAfterTheSystemCommand) {
  const DialogTemplate dialog = OneEdit();
  HeadlessWindow window(dialog);
  Logger handler;
  window.Open(handler);
  window.PostSysCommand(SC_CLOSE | 0x2);  // the low four bits do not count
  window.PostCommand(1000);               // already pending: delivered before the Cancel
  EXPECT_TRUE(window.Run());
  EXPECT_EQ(handler.log,
            (std::vector<std::string>{"sys 61538", "sys returned", "cmd 1000", "cmd 2"}));
  EXPECT_EQ(window.endResult, IDCANCEL);
}

}  // namespace
}  // namespace korvane::platform::headless
