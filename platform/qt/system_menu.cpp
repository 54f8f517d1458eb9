// The window's chrome: its system menu and system commands, its icons and the icon painted while
// it is minimised.
#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QIcon>
#include <QMenu>
#include <QPainter>

#include "platform/qt/dialog_widget.h"
#include "platform/qt/icon_pixmap.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/translation.h"

namespace korvane::platform::qt {

void QtWindow::AppendSystemMenuSeparator() {
  // BuildSystemMenu tells separators by command 0 alone, so an item appended with command 0 would
  // lose its text.
  systemMenu_.emplace_back(0u, std::string());
}

void QtWindow::AppendSystemMenuItem(unsigned command, const std::string& text) {
  systemMenu_.emplace_back(command, text);
}

// Built afresh from systemMenu_ at each call, so items appended since the last one appear. The
// caller owns the menu, though the dialog is its parent.
std::unique_ptr<QMenu> QtWindow::BuildSystemMenu() {
  auto menu = std::make_unique<QMenu>(dialog_);
  auto add = [&menu](const QString& text, unsigned command) {
    QAction* action = menu->addAction(text);
    action->setData(command);
  };
  if (template_.style & WS_MINIMIZEBOX)
    add(QCoreApplication::translate("SystemMenu", "最小化(&N)"), SC_MINIMIZE);
  // The part after the tab is only shown in the shortcut column; it binds no key.
  add(QCoreApplication::translate("SystemMenu", "閉じる(&C)\tAlt+F4"), SC_CLOSE);
  for (const auto& [command, text] : systemMenu_) {
    if (command == 0) {
      menu->addSeparator();
    } else {
      add(Translated("SystemMenu", text), command);
    }
  }
  return menu;
}

void QtWindow::OpenSystemMenu(const QPoint& globalPos) {
  if (dialog_ == nullptr) return;
  std::unique_ptr<QMenu> menu = BuildSystemMenu();
  QAction* chosen = menu->exec(globalPos);
  if (chosen == nullptr) return;
  // The action belongs to the menu, so its command is read before the menu is deleted, and the
  // menu is gone before the handler runs.
  const unsigned command = chosen->data().toUInt();
  menu.reset();
  ToHandler([&] { handler_.OnSysCommand(command); });
}

void QtWindow::SetIcons() {
  if (dialog_ == nullptr) return;
  QIcon icon;
  icon.addPixmap(IconPixmap(res::Icon32()));
  icon.addPixmap(IconPixmap(res::Icon16()));
  dialog_->setWindowIcon(icon);
}

bool QtWindow::IsIconic() {
  return dialog_ && dialog_->isMinimized();
}

void QtWindow::DefaultSysCommand(unsigned command) {
  if (dialog_ == nullptr) return;
  // The low four bits are not part of the command: 0xF063 is handled as 0xF060, SC_CLOSE.
  switch (command & 0xFFF0u) {
    case SC_MINIMIZE:
      dialog_->showMinimized();
      break;
    // With dialog_ as the context object, Qt drops the queued call if the dialog is deleted first,
    // so the lambda does not run on a destroyed window.
    case SC_CLOSE:
      // Like any other close request, this one ends up as the Cancel command, queued behind
      // what is pending, so that it never runs inside the handler that asked for it.
      QMetaObject::invokeMethod(
          dialog_, [this] { ToHandler([&] { handler_.OnCommand(IDCANCEL); }); },
          Qt::QueuedConnection);
      break;
    case SC_RESTORE:
      dialog_->showNormal();
      break;
    default:
      break;
  }
}

void QtWindow::GetClientSize(int& width, int& height) {
  width = dialog_ ? dialog_->width() : 0;
  height = dialog_ ? dialog_->height() : 0;
}

// Growth is measured from the first size, after any widening for translations: 520 wide now and
// 480 at first gives dx = 40. Both are 0 once the dialog is destroyed.
void QtWindow::GetClientGrowth(int& dx, int& dy) {
  dx = dialog_ ? dialog_->width() - firstWidth_ : 0;
  dy = dialog_ ? dialog_->height() - firstHeight_ : 0;
}

void QtWindow::PaintIcon(int x, int y) {
  // painter_ is set only while OnWidgetPaint delivers a paint; at other times this draws nothing.
  if (painter_ == nullptr || dialog_ == nullptr) return;
  painter_->fillRect(dialog_->rect(), dialog_->palette().color(QPalette::Window));
  painter_->drawPixmap(x, y, IconPixmap(res::Icon32()));
}

}  // namespace korvane::platform::qt
