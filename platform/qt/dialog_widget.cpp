/*
 * Turns the Qt events of a dialog's top-level widget into calls on its QtWindow, which decides
 * what follows; Escape and close requests do not close the widget here. A dropped file arrives
 * either through the widget's own drag handlers or, for a child that has the dialog as its event
 * filter, through eventFilter. Both ways accept a drag only when DraggedFile finds a local path in
 * it.
 */
#include "platform/qt/dialog_widget.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QResizeEvent>
#include <QUrl>
#include <optional>

#include "platform/qt/qt_window.h"

namespace korvane::platform::qt {

namespace {

// The local path of the first local file a drag carries, or nothing.
std::optional<QString> DraggedFile(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) return std::nullopt;
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) return url.toLocalFile();
  }
  return std::nullopt;
}

}  // namespace

DialogWidget::DialogWidget(QtWindow& owner, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), owner_(owner) {}

void DialogWidget::reject() {
  // QDialog::reject() is not called, so the dialog stays open unless the owner ends it.
  owner_.OnEscape();
}

void DialogWidget::closeEvent(QCloseEvent* event) {
  // QDialog's own handler would call reject() and so report a close request as Escape.
  event->ignore();
  owner_.OnCloseRequest();
}

void DialogWidget::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  // A menu asked for by keyboard has no useful mouse position, so it opens at the widget's top
  // left corner.
  owner_.OpenSystemMenu(event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                    : mapToGlobal(QPoint()));
}

void DialogWidget::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // A window without a viewport keeps its size: maximising does nothing.
  if (event->type() == QEvent::WindowStateChange && !owner_.resizable() &&
      (windowState() & Qt::WindowMaximized)) {
    // This raises another state change, which ends here because the maximized bit is then clear.
    setWindowState(windowState() & ~Qt::WindowMaximized);
  }
}

void DialogWidget::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  owner_.OnWidgetResized();
}

void DialogWidget::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  owner_.OnWidgetPaint(this);
}

void DialogWidget::dragEnterEvent(QDragEnterEvent* event) {
  if (DraggedFile(event->mimeData())) event->acceptProposedAction();
}

void DialogWidget::dragMoveEvent(QDragMoveEvent* event) {
  if (DraggedFile(event->mimeData())) event->acceptProposedAction();
}

void DialogWidget::dropEvent(QDropEvent* event) {
  if (auto path = DraggedFile(event->mimeData())) {
    event->acceptProposedAction();
    owner_.OnFileDropped(QFile::encodeName(*path).toStdString());
  }
}

bool DialogWidget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // Without a local file the event goes on to the watched widget, which keeps dropped text
      // working.
      if (!DraggedFile(drag->mimeData())) break;
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      auto path = DraggedFile(drop->mimeData());
      if (!path) break;
      drop->acceptProposedAction();
      owner_.OnFileDropped(QFile::encodeName(*path).toStdString());
      return true;
    }
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace korvane::platform::qt
