/*
 * Plays a dialog from a script: posted messages wait in a first-in, first-out queue, and Run,
 * PumpMessages, MessageBox and RunModalChild are the loops that take them out and hand them to the
 * handler. Open must come first, because messages taken out while no handler is set are dropped.
 * EndDialog merely stores the result; Run sees it, stops delivering and destroys the dialog.
 * Handlers may pump again from inside a message, so these loops nest, up to the depth bound that
 * platform::Deliver keeps.
 */
#include "platform/headless/headless_window.h"

#include <algorithm>

#include "platform/app_title.h"
#include "platform/dispatch.h"

namespace korvane::platform::headless {

// Keeps a reference to the template, which must therefore outlive the window. Controls with id -1
// get no state, since they share that id.
HeadlessWindow::HeadlessWindow(const DialogTemplate& dialog)
    : clientWidth(DluToPixelX(dialog.width)),
      clientHeight(DluToPixelY(dialog.height)),
      template_(dialog) {
  for (const ControlTemplate& c : dialog.controls) {
    if (c.id == -1) continue;
    ControlState& state = controls_[c.id];
    state.kind = c.kind;
    state.text = c.text;
    state.enabled = (c.style & WS_DISABLED) == 0;
  }
  image_.Resize(clientWidth, clientHeight);
}

// An unknown id gets an enabled, empty static text, so the lookup cannot fail. The reference stays
// valid when other controls are added later.
ControlState& HeadlessWindow::control(int id) {
  auto it = controls_.find(id);
  if (it == controls_.end()) {
    it = controls_.emplace(id, ControlState{ControlKind::kStaticText, {}, kUnchecked, true}).first;
  }
  return it->second;
}

void HeadlessWindow::Open(DialogHandler& handler) {
  handler_ = &handler;
  // Focus goes to the first enabled tab stop before OnInitDialog runs, so the handler can still
  // move it.
  for (const ControlTemplate& c : template_.controls) {
    if (c.id != -1 && (c.style & WS_TABSTOP) && (c.style & WS_DISABLED) == 0) {
      focusedControl = c.id;
      break;
    }
  }
  platform::Deliver([&] { handler.OnInitDialog(*this); });
}

bool HeadlessWindow::Run() {
  while (!endResult && !queue_.empty()) {
    // Taken off the queue before delivery, because the handler may pump and change the queue
    // itself.
    Message message = std::move(queue_.front());
    queue_.pop_front();
    Deliver(message);
  }
  if (endResult && !destroyed_) {
    // Set before OnDestroy runs, so a nested Run cannot destroy twice and messages pumped from
    // there are dropped.
    destroyed_ = true;
    timers_.clear();
    ++destroyCount;
    if (handler_) platform::Deliver([&] { handler_->OnDestroy(); });
  }
  return endResult.has_value();
}

void HeadlessWindow::ClickCheckBox(int id) {
  ControlState& c = control(id);
  // The third state also becomes checked. The flip comes before the command, so the handler reads
  // the new mark.
  c.check = c.check == kChecked ? kUnchecked : kChecked;
  PostCommand(id);
}

bool HeadlessWindow::FireTimer(unsigned id) {
  if (timers_.count(id) == 0) return false;
  // A tick already queued is still delivered if KillTimer comes before its turn.
  PostTimer(id);
  return true;
}

// The caller has already removed the message, so one refused at the depth bound is lost. Paints
// take the separate route that leaves work set by SetBeforeHandler pending.
void HeadlessWindow::Deliver(Message& message) {
  if (destroyed_ || handler_ == nullptr) return;
  if (message.kind == Message::kPaint) {
    platform::DeliverPaint([&] { handler_->OnPaint(); });
    return;
  }
  platform::Deliver([&] {
    switch (message.kind) {
      case Message::kCommand:
        handler_->OnCommand(message.value);
        break;
      case Message::kTimer:
        handler_->OnTimer(static_cast<unsigned>(message.value));
        break;
      case Message::kSysCommand:
        handler_->OnSysCommand(static_cast<unsigned>(message.value));
        break;
      case Message::kPaint:
        handler_->OnPaint();
        break;
      case Message::kDropFile:
        handler_->OnDropFile(message.path);
        break;
      case Message::kCall:
        if (message.call) message.call();
        break;
      case Message::kMouseDrag:
        handler_->OnMouseDrag(message.value, message.value2);
        break;
      case Message::kMouseWheel:
        handler_->OnMouseWheel(message.value);
        break;
      case Message::kSize:
        clientWidth = message.value;
        clientHeight = message.value2;
        // The image takes its new size before OnSize, so the handler can draw into the added area
        // at once.
        image_.ResizeKeeping(clientWidth, clientHeight);
        handler_->OnSize(clientWidth, clientHeight);
        break;
      case Message::kPictureMenu: {
        // The menu is recorded even when nothing is chosen. The reference points into
        // pictureMenus, which a nested menu may reallocate during OnCommand, so the loop must
        // leave right after that call.
        const std::vector<MenuItem>& items = pictureMenus.emplace_back(handler_->PictureMenu());
        for (const MenuItem& item : items) {
          if (item.command != 0 && item.command == message.value) {
            handler_->OnCommand(item.command);
            break;
          }
        }
        break;
      }
    }
  });
}

// Also delivers what handlers post meanwhile, and does not stop when the dialog ends.
void HeadlessWindow::DeliverQueue() {
  while (!queue_.empty()) {
    Message message = std::move(queue_.front());
    queue_.pop_front();
    Deliver(message);
  }
}

void HeadlessWindow::SelectAll(int id) {
  ControlState& c = control(id);
  ++c.selectAllCount;
  ++c.scrollCaretCount;
}

bool HeadlessWindow::IsChecked(int id) {
  ControlState& c = control(id);
  ++c.checkQueries;
  return c.check == kChecked;
}

void HeadlessWindow::SetChecked(int id, bool checked) {
  control(id).check = checked ? kChecked : kUnchecked;
}

void HeadlessWindow::ArmTimer(unsigned id, unsigned intervalMs) {
  // Setting an id again replaces its interval. Nothing ticks by itself; FireTimer checks this map.
  timers_[id] = intervalMs;
  timerSets.emplace_back(id, intervalMs);
}

void HeadlessWindow::KillTimer(unsigned id) {
  timers_.erase(id);
  timerKills.push_back(id);
}

void HeadlessWindow::PumpMessages() {
  // At the depth bound the queue is left alone, since messages taken out now would be refused and
  // lost. Such a call is not counted as a pump.
  if (HandlerDepth() >= kMaxHandlerDepth) return;
  const int index = pumpCount++;
  ++pumpDepth;
  if (pumpDepth > maxPumpDepth) maxPumpDepth = pumpDepth;
  if (onPumpWatch) onPumpWatch(index);
  if (onPump) {
    // onPump is called directly, not through platform::Deliver, so the pending work has to be
    // finished here.
    platform::RunBeforeHandler();
    onPump(index);
  }
  DeliverQueue();
  --pumpDepth;
}

Canvas HeadlessWindow::GetDC() {
  ++openContexts;
  // The canvas takes drawTrace as it is now; setting it later does not affect a context already
  // open.
  return Canvas(&image_, drawTrace);
}

void HeadlessWindow::ReleaseDC(Canvas&) {
  --openContexts;
}

int HeadlessWindow::MessageBox(const std::string& text, unsigned style) {
  // The low four bits of the style select the buttons. The answer is settled before onMessageBox
  // runs, so answers queued there serve later boxes.
  int answer = (style & 0xF) == MB_RETRYCANCEL ? IDCANCEL : IDOK;
  if (!messageBoxAnswers.empty()) {
    answer = messageBoxAnswers.front();
    messageBoxAnswers.pop_front();
  }
  messageBoxes.push_back({ApplicationTitle(), text, style, answer});
  // The box's own loop: the owner is disabled, so only its timer ticks and paints get through.
  if (onMessageBox) onMessageBox(text);
  if (HandlerDepth() < kMaxHandlerDepth) {
    // User input is set aside where handlers pumping inside the box cannot reach it. With command
    // 1, a timer and command 2 queued, the timer is delivered and commands 1 and 2 remain.
    std::deque<Message> held;
    while (!queue_.empty()) {
      Message message = std::move(queue_.front());
      queue_.pop_front();
      if (message.kind == Message::kCommand || message.kind == Message::kSysCommand ||
          message.kind == Message::kDropFile || message.kind == Message::kMouseDrag ||
          message.kind == Message::kMouseWheel) {
        held.push_back(std::move(message));
      } else {
        Deliver(message);
      }
    }
    // Pushed to the front from last to first, which restores their order.
    for (auto it = held.rbegin(); it != held.rend(); ++it) queue_.push_front(std::move(*it));
  }
  return answer;
}

std::optional<std::string> HeadlessWindow::OpenFileDialog(const std::string& filter) {
  openFileFilters.push_back(filter);
  // Empty means Cancel, either scripted or because no answer was queued.
  std::optional<std::string> answer;
  if (!openFileAnswers.empty()) {
    answer = openFileAnswers.front();
    openFileAnswers.pop_front();
  }
  return answer;
}

std::optional<std::string> HeadlessWindow::SaveFileDialog(const std::string& filter,
                                                          const std::string& proposedName) {
  saveDialogs.push_back({filter, proposedName});
  std::optional<std::string> answer;
  if (!saveFileAnswers.empty()) {
    answer = saveFileAnswers.front();
    saveFileAnswers.pop_front();
  }
  return answer;
}

bool HeadlessWindow::CopyPicture(int width, int height, const std::vector<std::uint8_t>& rgb) {
  if (!clipboardAvailable) return false;
  clipboard.push_back({width, height, rgb});
  return true;
}

int HeadlessWindow::RunModalChild(const DialogTemplate& dialog, DialogHandler& handler) {
  childDialogs.push_back(dialog.resourceId);
  HeadlessWindow child(dialog);
  child.parent_ = this;
  child_ = &child;
  child.Open(handler);
  // While the child is open the owner's timer ticks keep coming; the child ends when its script
  // ends it, or with OK once nothing is left to deliver (the user pressing Enter).
  while (!child.endResult) {
    bool delivered = false;
    while (!queue_.empty() && HandlerDepth() < kMaxHandlerDepth) {
      // Takes the first tick, paint or call wherever it stands; the owner's other messages keep
      // their order until the child has closed.
      auto it = std::find_if(queue_.begin(), queue_.end(), [](const Message& m) {
        return m.kind == Message::kTimer || m.kind == Message::kPaint || m.kind == Message::kCall;
      });
      if (it == queue_.end()) break;
      Message message = std::move(*it);
      queue_.erase(it);
      Deliver(message);
      delivered = true;
    }
    if (!child.queue_.empty()) {
      child.DeliverQueue();
      delivered = true;
    }
    // An idle round presses OK, and the next round delivers it. If the handler does not end the
    // dialog, OK is posted again after the next idle round.
    if (!delivered && !child.endResult) child.PostCommand(IDOK);
  }
  // The result is already set, so this delivers nothing more from the queue and just destroys the
  // child.
  child.Run();
  child_ = nullptr;
  return *child.endResult;
}

void HeadlessWindow::EndDialog(int result) {
  // The first result wins: EndDialog(IDCANCEL) after EndDialog(IDOK) leaves IDOK.
  if (!endResult) endResult = result;
}

void HeadlessWindow::DefaultSysCommand(unsigned command) {
  defaultSysCommands.push_back(command);
  // The system uses the low four bits of a system command itself, so they are masked off: 0xF063
  // compares as 0xF060.
  switch (command & 0xFFF0u) {
    case SC_CLOSE:
      PostCommand(IDCANCEL);  // WM_CLOSE becomes IDCANCEL
      break;
    case SC_MINIMIZE:
      iconic = true;
      break;
    case SC_RESTORE:
      iconic = false;
      break;
    default:
      break;
  }
}

int HeadlessPlatform::RunModal(const DialogTemplate& dialog, DialogHandler& handler) {
  HeadlessWindow window(dialog);
  window.Open(handler);
  // OnInitDialog has run by now, so the script finds the dialog set up and its messages follow
  // anything posted there.
  if (script) script(window);
  window.Run();
  if (!window.endResult) {
    // A script that runs dry without ending the dialog counts as Cancel, without asking the
    // handler. The second Run then destroys the window.
    window.EndDialog(IDCANCEL);
    window.Run();
  }
  return *window.endResult;
}

}  // namespace korvane::platform::headless
