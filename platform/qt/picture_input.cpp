// What a window with a viewport takes from the mouse and the keyboard for its picture: a drag
// with the left button, the wheel and the right-click menu over the viewport, Ctrl+S and Ctrl+C
// anywhere in the window, F anywhere but in an edit box;
// the save dialog and the clipboard that those keys reach; and the busy cursor.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <map>

#include "platform/qt/dialog_widget.h"
#include "platform/qt/modal_boxes.h"
#include "platform/qt/qt_picture.h"
#include "platform/qt/qt_text.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/translation.h"

namespace korvane::platform::qt {

namespace {

// A read or a draw that has run this long shows the busy cursor; shorter ones never do.
constexpr int kBusyCursorDelayMs = 200;

// Watches the viewport for the mouse, and the whole application for the window's keys: a key
// goes first to the focused widget, and an edit box would take Ctrl+C for itself.
class PictureInput : public QObject {
 public:
  PictureInput(QtWindow& window, QWidget* viewport)
      : QObject(window.widget()), window_(window), viewport_(viewport) {
    viewport_->installEventFilter(this);
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == viewport_) return ViewportEvent(event);
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
      return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != window_.widget()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyPress && key->key() == Qt::Key_F &&
        key->modifiers() == Qt::NoModifier && qobject_cast<QLineEdit*>(widget) == nullptr) {
      if (!key->isAutoRepeat()) window_.OnPictureKey(kCommandFitZoom, {});
      return true;
    }
    if (key->modifiers() != Qt::ControlModifier ||
        (key->key() != Qt::Key_S && key->key() != Qt::Key_C)) {
      return false;
    }
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();  // the key comes as a key press, not as an edit box's shortcut
      return true;
    }
    if (key->isAutoRepeat()) return true;
    QString text;
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->selectedText();
    window_.OnPictureKey(key->key() == Qt::Key_S ? kCommandSavePicture : kCommandCopyPicture, text);
    return true;
  }

 private:
  bool ViewportEvent(QEvent* event) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        last_ = mouse->position().toPoint();
        dragging_ = true;
        return true;
      }
      case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (!dragging_ || !(mouse->buttons() & Qt::LeftButton)) return false;
        const QPoint at = mouse->position().toPoint();
        const QPoint moved = at - last_;
        last_ = at;
        if (!moved.isNull()) window_.OnViewportDrag(moved.x(), moved.y());
        return true;
      }
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) dragging_ = false;
        return false;
      case QEvent::ContextMenu:
        window_.OnViewportMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
      case QEvent::Wheel: {
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta != 0) window_.OnViewportWheel(delta);
        return true;
      }
      default:
        return false;
    }
  }

  QtWindow& window_;
  QWidget* viewport_;
  QPoint last_;
  bool dragging_ = false;
};

}  // namespace

void QtWindow::InstallPictureInput() {
  if (overlay_ == nullptr) return;
  new PictureInput(*this, overlay_);  // owned by the dialog widget
  busyTimer_ = new QTimer(dialog_);
  busyTimer_->setSingleShot(true);
  busyTimer_->setInterval(kBusyCursorDelayMs);
  // The dialog's own cursor: the boxes that a read may open keep theirs.
  QObject::connect(busyTimer_, &QTimer::timeout, dialog_,
                   [this] { dialog_->setCursor(Qt::WaitCursor); });
}

void QtWindow::OnViewportDrag(int dx, int dy) {
  ToHandler([&] { handler_.OnMouseDrag(dx, dy); });
}

void QtWindow::OnViewportWheel(int delta) {
  ToHandler([&] { handler_.OnMouseWheel(delta); });
}

void QtWindow::OnViewportMenu(const QPoint& globalPos) {
  const std::vector<MenuItem> items = handler_.PictureMenu();
  if (items.empty() || dialog_ == nullptr) return;
  QMenu menu(dialog_);
  std::map<int, QActionGroup*> groups;  // owned by the menu
  for (const MenuItem& item : items) {
    if (item.command == 0) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(Translated("PictureMenu", item.text));
    action->setCheckable(item.checkable);
    action->setChecked(item.checked);
    action->setData(item.command);
    if (item.group > 0) {
      QActionGroup*& group = groups[item.group];
      if (group == nullptr) group = new QActionGroup(&menu);
      group->addAction(action);
    }
  }
  const QAction* chosen = menu.exec(globalPos);
  RestoreActivation();
  if (chosen == nullptr) return;
  const int command = chosen->data().toInt();
  ToHandler([&] { handler_.OnCommand(command); });
}

void QtWindow::OnPictureKey(int command, const QString& clipboardText) {
  clipboardText_ = clipboardText;
  ToHandler([&] { handler_.OnCommand(command); });
}

void QtWindow::SetBusy(bool busy) {
  if (busyTimer_ == nullptr || dialog_ == nullptr) return;
  if (busy) {
    busyTimer_->start();
  } else {
    busyTimer_->stop();
    dialog_->unsetCursor();
  }
}

std::optional<std::string> QtWindow::SaveFileDialog(const std::string& filter,
                                                    const std::string& proposedName) {
  QFileDialog dialog(dialog_);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("png"));
  const QFileInfo proposed(FromUtf8(proposedName));
  dialog.setDirectory(proposed.absolutePath());
  const QStringList filters = FileDialogNameFilters(filter);
  if (!filters.isEmpty()) {
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(filters);
  }
  dialog.selectFile(proposed.fileName());
  const int result = dialog.exec();
  RestoreActivation();
  if (result != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(files.front()).toStdString();
}

bool QtWindow::CopyPicture(int width, int height, const std::vector<std::uint8_t>& rgb) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QImage image = ImageFromRgb(width, height, rgb);
  if (clipboard == nullptr || image.isNull()) return false;
  auto* data = new QMimeData;
  data->setImageData(image);
  if (!clipboardText_.isEmpty()) data->setText(clipboardText_);
  clipboardText_.clear();
  clipboard->setMimeData(data);  // the clipboard owns it
  return true;
}

}  // namespace korvane::platform::qt
