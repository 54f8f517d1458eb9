// The dialog's own top-level widget. Keys, close requests, the context menu, paints and dropped
// files go to its QtWindow.
#pragma once

#include <QDialog>

namespace korvane::platform::qt {

class QtWindow;

class DialogWidget : public QDialog {
 public:
  DialogWidget(QtWindow& owner, QWidget* parent, Qt::WindowFlags flags);

  // QDialog's own ways to end (Escape, done) all become the dialog's Cancel command; the modal
  // run ends only through EndDialog.
  void reject() override;
  void accept() override {}
  void done(int) override {}

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // The edit boxes take dropped text themselves; a dropped file is the window's.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QtWindow& owner_;
};

}  // namespace korvane::platform::qt
