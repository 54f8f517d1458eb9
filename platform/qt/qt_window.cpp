// The window of a dialog: its life from opening to destruction, its controls, its timers and
// message pump, and its modal run.
#include "platform/qt/qt_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <algorithm>

#include "platform/qt/dialog_widget.h"
#include "platform/qt/qt_text.h"

namespace korvane::platform::qt {

namespace {

// The property of a line edit that holds the bytes it was given when they are not UTF-8.
constexpr char kBytesShown[] = "korvaneBytes";

}  // namespace

QtWindow::QtWindow(const DialogTemplate& dialog, DialogHandler& handler, QtPlatform* platform,
                   QtWindow* owner)
    : template_(dialog), handler_(handler), platform_(platform), owner_(owner) {
  Build();
}

QtWindow::~QtWindow() {
  delete dialog_;
}

void QtWindow::CentreOnOpen() {
  // Both templates sit at 0,0 without a centring style: the main window opens centred on its
  // screen, a child centred over its owner, moved inside the screen where it would stick out.
  QScreen* screen = owner_ ? owner_->widget()->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect available = screen->availableGeometry();
  const QRect over = owner_ ? owner_->widget()->geometry() : available;
  QRect rect(QPoint(), dialog_->size());
  rect.moveCenter(over.center());
  if (rect.right() > available.right()) rect.moveRight(available.right());
  if (rect.bottom() > available.bottom()) rect.moveBottom(available.bottom());
  if (rect.left() < available.left()) rect.moveLeft(available.left());
  if (rect.top() < available.top()) rect.moveTop(available.top());
  dialog_->setGeometry(rect);
}

int QtWindow::Run() {
  ToHandler([&] { handler_.OnInitDialog(*this); });
  if (!endResult_) {
    CentreOnOpen();
    dialog_->show();
    shown_ = true;
    dialog_->activateWindow();
    // The focus goes where the handler put it, or to the first enabled tab stop.
    QWidget* focus = focusId_ ? control(*focusId_) : nullptr;
    if (focus == nullptr) {
      for (std::size_t i = 0; i < controls_.size(); ++i) {
        const ControlTemplate& c = template_.controls[i];
        if ((c.style & WS_TABSTOP) && controls_[i]->isEnabled() &&
            controls_[i]->focusPolicy() != Qt::NoFocus) {
          focus = controls_[i];
          break;
        }
      }
    }
    if (focus) focus->setFocus(Qt::TabFocusReason);
    if (platform_ && platform_->onOpen) platform_->onOpen(*this);
  }
  if (!endResult_) {
    QEventLoop loop;
    loop_ = &loop;
    loop.exec(QEventLoop::DialogExec);
    loop_ = nullptr;
  }
  Destroy();
  return endResult_.value_or(IDCANCEL);
}

void QtWindow::Destroy() {
  for (auto& [id, timer] : timers_) timer->stop();
  ToHandler([&] { handler_.OnDestroy(); });
  for (auto& [id, timer] : timers_) timer->stop();
  if (dialog_) dialog_->hide();
  delete dialog_;
  dialog_ = nullptr;
  overlay_ = nullptr;
  controls_.clear();
  byId_.clear();
  timers_.clear();
}

QDialog* QtWindow::widget() const {
  return dialog_;
}

QWidget* QtWindow::control(int id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

const QTimer* QtWindow::timer(unsigned id) const {
  auto it = timers_.find(id);
  return it == timers_.end() ? nullptr : it->second;
}

QWidget* QtWindow::controlAt(std::size_t index) const {
  return index < controls_.size() ? controls_[index] : nullptr;
}

// --- Messages from the widgets ------------------------------------------------------------------

void QtWindow::OnButtonClicked(int id) {
  ToHandler([&] { handler_.OnCommand(id); });
}

void QtWindow::OnCloseRequest() {
  ToHandler([&] { handler_.OnSysCommand(SC_CLOSE); });
}

void QtWindow::OnEscape() {
  ToHandler([&] { handler_.OnCommand(IDCANCEL); });
}

void QtWindow::OnHelpKey() {
  ToHandler([&] { handler_.OnCommand(kCommandHelp); });
}

void QtWindow::OnFileDropped(const std::string& path) {
  ToHandler([&] { handler_.OnDropFile(path); });
}

void QtWindow::OnWidgetPaint(QWidget* widget) {
  QPainter painter(widget);
  painter_ = &painter;
  platform::DeliverPaint([&] { handler_.OnPaint(); });
  painter_ = nullptr;
}

// --- Controls -----------------------------------------------------------------------------------

std::string QtWindow::ControlText(int id) {
  QWidget* w = control(id);
  QString text;
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    text = edit->text();
    const QByteArray bytes = edit->property(kBytesShown).toByteArray();
    if (!bytes.isNull() && FromUtf8(bytes.toStdString()) == text) return bytes.toStdString();
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    text = button->text();
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    text = label->text();
  } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
    text = box->title();
  }
  return text.toStdString();
}

void QtWindow::SetWindowText(int id, const std::string& text) {
  QWidget* w = control(id);
  const QString value = FromUtf8(text);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(value);
    // Bytes that are not UTF-8 (a file name from an old archive or another system) show with
    // replacement marks; the edit keeps them and gives them back while that text is unchanged,
    // so that the name still opens its file.
    edit->setProperty(kBytesShown, value.toStdString() == text
                                       ? QVariant()
                                       : QVariant(QByteArray::fromStdString(text)));
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(value);
  } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
    box->setTitle(value);
  }
}

std::intptr_t QtWindow::SendMessage(int id, unsigned message, std::uintptr_t wParam,
                                    std::intptr_t lParam) {
  QWidget* w = control(id);
  switch (message) {
    case EM_SETSEL: {
      auto* edit = qobject_cast<QLineEdit*>(w);
      if (edit == nullptr) return 0;
      const auto start = static_cast<std::intptr_t>(wParam);
      if (start == -1) {
        edit->deselect();
      } else if (start == 0 && lParam == -1) {
        edit->selectAll();
      } else {
        const qsizetype length = edit->text().size();
        const qsizetype from = std::clamp<qsizetype>(start, 0, length);
        const qsizetype to = lParam < 0 ? length : std::clamp<qsizetype>(lParam, 0, length);
        edit->setSelection(static_cast<int>(from), static_cast<int>(to - from));
      }
      return 0;
    }
    case EM_SCROLLCARET:
      // A line edit keeps its cursor in view by itself.
      if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->update();
      return 0;
    case BM_SETCHECK: {
      auto* button = qobject_cast<QAbstractButton*>(w);
      if (button == nullptr || !button->isCheckable()) return 0;
      // Setting the mark changes this button only, as a click would not.
      QButtonGroup* group = button->group();
      const bool exclusive = group && group->exclusive();
      if (exclusive) group->setExclusive(false);
      button->setChecked(wParam == static_cast<std::uintptr_t>(BST_CHECKED));
      if (exclusive) group->setExclusive(true);
      return 0;
    }
    case BM_GETCHECK: {
      auto* button = qobject_cast<QAbstractButton*>(w);
      return button && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    }
    default:
      return 0;
  }
}

void QtWindow::SetFocus(int id) {
  focusId_ = id;
  if (!shown_) return;
  if (QWidget* w = control(id)) w->setFocus(Qt::OtherFocusReason);
}

// --- Timers and the pump ------------------------------------------------------------------------

void QtWindow::ArmTimer(unsigned id, unsigned intervalMs) {
  if (dialog_ == nullptr) return;
  QTimer*& timer = timers_[id];
  if (timer == nullptr) {
    timer = new QTimer(dialog_);
    QObject::connect(timer, &QTimer::timeout, dialog_,
                     [this, id] { ToHandler([&] { handler_.OnTimer(id); }); });
  }
  timer->start(static_cast<int>(intervalMs));  // restarts a running timer
}

void QtWindow::KillTimer(unsigned id) {
  // Stopped, not deleted: this may run inside the timer's own tick.
  auto it = timers_.find(id);
  if (it != timers_.end()) it->second->stop();
}

void QtWindow::PumpMessages() {
  // A long draw shows its progress, a frame at a time: repainting the viewport at every pump
  // would cost more than the drawing itself.
  if (overlay_ && (!sinceRepaint_.isValid() || sinceRepaint_.elapsed() >= kProgressFrameMs)) {
    overlay_->update();
    sinceRepaint_.start();
  }
  QCoreApplication::processEvents();
}

Canvas QtWindow::GetDC() {
  return Canvas(&image_);
}

void QtWindow::ReleaseDC(Canvas&) {
  if (overlay_) overlay_->update();
  sinceRepaint_.start();
}

// --- The modal run ----------------------------------------------------------------------------

int QtWindow::RunModalChild(const DialogTemplate& dialog, DialogHandler& handler) {
  if (dialog_ == nullptr) return -1;
  int result;
  {
    QtWindow child(dialog, handler, platform_, this);
    result = child.Run();
  }
  RestoreActivation();
  return result;
}

void QtWindow::RestoreActivation() {
  // The owner of a closed modal box gets the keyboard back, as it would from a window manager.
  if (dialog_ && dialog_->isVisible() && !dialog_->isMinimized()) dialog_->activateWindow();
}

void QtWindow::EndDialog(int result) {
  if (!endResult_) endResult_ = result;
  if (loop_) loop_->exit(0);
}

// ---------------------------------------------------------------------------------------------

QtPlatform::QtPlatform() {
  // Our windows are deleted, never closed; nothing may end the event loops but EndDialog.
  QGuiApplication::setQuitOnLastWindowClosed(false);
}

int QtPlatform::RunModal(const DialogTemplate& dialog, DialogHandler& handler) {
  if (QApplication::instance() == nullptr) return -1;
  QtWindow window(dialog, handler, this, nullptr);
  return window.Run();
}

}  // namespace korvane::platform::qt
