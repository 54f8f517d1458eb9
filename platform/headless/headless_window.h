// An in-memory window: pixels in an image, controls as plain state, a scripted queue of messages
// that the pump delivers, scripted answers for modal boxes, and timers fired on demand.
// Everything is deterministic; nothing waits.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace korvane::platform::headless {

// The mark of a check box or radio button as ControlState holds it. A test may also give it the
// third state, which no caller can set and which reads as not checked.
enum : int { kUnchecked = 0, kChecked = 1, kIndeterminate = 2 };

struct ControlState {
  ControlKind kind;
  std::string text;
  int check = kUnchecked;
  bool enabled = true;
  int selectAllCount = 0;    // SelectAll received
  int scrollCaretCount = 0;  // the caret scrolled into view (by SelectAll)
  int checkQueries = 0;      // IsChecked received
};

// A message waiting in the queue.
struct Message {
  enum Kind {
    kCommand,
    kTimer,
    kSysCommand,
    kPaint,
    kDropFile,
    kCall,
    kMouseDrag,
    kMouseWheel,
    kSize,
    kPictureMenu,
  };
  Kind kind;
  // command id (kPictureMenu: the item chosen, 0 for none), timer id, system command, dx, wheel
  // delta, client width
  int value = 0;
  std::string path;            // kDropFile
  std::function<void()> call;  // kCall: runs as a handler (for tests that act from inside a pump)
  int value2 = 0;              // kMouseDrag: dy; kSize: the client height
};

struct SaveDialogRecord {
  std::string filter;
  std::string proposedName;
};

struct ClipboardPicture {
  int width;
  int height;
  std::vector<std::uint8_t> rgb;
};

struct MessageBoxRecord {
  std::string caption;
  std::string text;
  unsigned style;
  int answer;
};

class HeadlessWindow : public Window {
 public:
  explicit HeadlessWindow(const DialogTemplate& dialog);

  // Opens the dialog: the handler's OnInitDialog runs.
  void Open(DialogHandler& handler);
  // Delivers queued messages until the queue is empty or the dialog has ended; a dialog that has
  // ended is then destroyed (OnDestroy, once). Returns true when it has ended.
  bool Run();

  // Script.
  void Post(Message message) { queue_.push_back(std::move(message)); }
  void PostCommand(int id) { Post({Message::kCommand, id, {}, {}}); }
  void PostTimer(unsigned id = 1) { Post({Message::kTimer, static_cast<int>(id), {}, {}}); }
  void PostCall(std::function<void()> call) { Post({Message::kCall, 0, {}, std::move(call)}); }
  void PostSysCommand(unsigned command) {
    Post({Message::kSysCommand, static_cast<int>(command), {}, {}});
  }
  void PostPaint() { Post({Message::kPaint, 0, {}, {}}); }
  // The mouse moved (dx, dy) with the left button down in the viewport.
  void PostMouseDrag(int dx, int dy) { Post({Message::kMouseDrag, dx, {}, {}, dy}); }
  void PostMouseWheel(int delta) { Post({Message::kMouseWheel, delta, {}, {}}); }
  // The user resized the window to a client area of width x height pixels: when the message
  // is delivered, the client size and the image change (keeping what was drawn), then OnSize.
  void PostResize(int width, int height) { Post({Message::kSize, width, {}, {}, height}); }
  // A right click on the viewport, then the item of that command chosen from the menu the
  // handler gives (0: the menu closed without a choice). The items shown are recorded in
  // pictureMenus; a command that is not among them is not delivered.
  void PostPictureMenu(int command) { Post({Message::kPictureMenu, command, {}, {}}); }
  // A click on a check box: its state flips, then the command is posted.
  void ClickCheckBox(int id);
  // Posts a timer message when that timer is set; false otherwise.
  bool FireTimer(unsigned id = 1);

  // Runs at the start of every pump, before the queue is delivered (may post messages).
  // It stands for a handler: work set with platform::SetBeforeHandler is finished before it.
  std::function<void(int pumpIndex)> onPump;
  // Only watches the pumps (a benchmark's clock): it must change nothing, and it is no handler.
  std::function<void(int pumpIndex)> onPumpWatch;
  // Runs inside every message box while it is open (may post messages, which its loop delivers).
  std::function<void(const std::string& text)> onMessageBox;
  std::deque<int> messageBoxAnswers;  // default: IDCANCEL with Retry/Cancel, IDOK otherwise
  std::deque<std::optional<std::string>> openFileAnswers;  // default: Cancel
  std::deque<std::optional<std::string>> saveFileAnswers;  // default: Cancel
  bool clipboardAvailable = true;
  bool helpAvailable = true;

  // What happened.
  std::vector<MessageBoxRecord> messageBoxes;
  std::vector<std::string> openFileFilters;
  std::vector<SaveDialogRecord> saveDialogs;
  std::vector<ClipboardPicture> clipboard;  // every picture copied, the last one on top
  std::vector<bool> busyChanges;            // every SetBusy, in order
  std::vector<unsigned> helpRequests;
  std::vector<std::vector<MenuItem>> pictureMenus;  // every picture menu opened, its items
  std::vector<int> childDialogs;                             // resource ids of modal children run
  std::vector<std::pair<unsigned, std::string>> systemMenu;  // command 0 = separator
  std::vector<std::pair<unsigned, unsigned>> timerSets;      // id, interval after raising
  std::vector<unsigned> timerKills;
  int pumpCount = 0;
  int pumpDepth = 0;
  int maxPumpDepth = 0;
  int destroyCount = 0;
  bool iconsSet = false;
  bool iconic = false;
  int clientWidth;
  int clientHeight;
  std::vector<std::pair<int, int>> iconPaints;
  std::vector<unsigned> defaultSysCommands;
  int defaultPaints = 0;
  int focusedControl = 0;
  std::optional<int> endResult;

  ControlState& control(int id);
  const std::map<unsigned, unsigned>& timers() const { return timers_; }
  PixelImage& image() { return image_; }
  // Records every drawing operation while set.
  std::vector<DrawOp>* drawTrace = nullptr;
  int openContexts = 0;

  // Window.
  std::string Text(int id) override { return control(id).text; }
  void SetWindowText(int id, const std::string& text) override { control(id).text = text; }
  void SelectAll(int id) override;
  bool IsChecked(int id) override;
  void SetChecked(int id, bool checked) override;
  void SetFocus(int id) override { focusedControl = id; }
  void KillTimer(unsigned id) override;
  void PumpMessages() override;
  Canvas GetDC() override;
  void ReleaseDC(Canvas& canvas) override;
  int MessageBox(const std::string& text, unsigned style) override;
  std::optional<std::string> OpenFileDialog(const std::string& filter) override;
  int RunModalChild(const DialogTemplate& dialog, DialogHandler& handler) override;
  std::optional<std::string> SaveFileDialog(const std::string& filter,
                                            const std::string& proposedName) override;
  bool CopyPicture(int width, int height, const std::vector<std::uint8_t>& rgb) override;
  void SetBusy(bool busy) override { busyChanges.push_back(busy); }
  void EndDialog(int result) override;
  void AppendSystemMenuSeparator() override { systemMenu.emplace_back(0u, std::string()); }
  void AppendSystemMenuItem(unsigned command, const std::string& text) override {
    systemMenu.emplace_back(command, text);
  }
  void SetIcons() override { iconsSet = true; }
  bool IsIconic() override { return iconic; }
  void DefaultSysCommand(unsigned command) override;
  void DefaultPaint() override { ++defaultPaints; }
  void GetClientSize(int& width, int& height) override {
    width = clientWidth;
    height = clientHeight;
  }
  void GetClientGrowth(int& dx, int& dy) override {
    dx = clientWidth - DluToPixelX(template_.width);
    dy = clientHeight - DluToPixelY(template_.height);
  }
  void PaintIcon(int x, int y) override { iconPaints.emplace_back(x, y); }
  bool OpenHelp(unsigned context) override {
    helpRequests.push_back(context);
    return helpAvailable;
  }

  // The child dialog being run modally, if any (for scripting its buttons).
  HeadlessWindow* child() { return child_; }

 protected:
  void ArmTimer(unsigned id, unsigned intervalMs) override;

 private:
  void Deliver(Message& message);
  // Delivers what is queued; stops early once this dialog has ended when untilEnded is set.
  void DeliverQueue();

  const DialogTemplate& template_;
  DialogHandler* handler_ = nullptr;
  HeadlessWindow* parent_ = nullptr;
  HeadlessWindow* child_ = nullptr;
  std::map<int, ControlState> controls_;
  std::map<unsigned, unsigned> timers_;
  std::deque<Message> queue_;
  PixelImage image_;
  bool destroyed_ = false;
};

// Runs dialogs headless: open, deliver what was queued, end.
class HeadlessPlatform : public Platform {
 public:
  int RunModal(const DialogTemplate& dialog, DialogHandler& handler) override;
  // Runs on the window right after it opens (to queue its script).
  std::function<void(HeadlessWindow&)> script;
};

}  // namespace korvane::platform::headless
