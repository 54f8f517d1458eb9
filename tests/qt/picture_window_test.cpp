// The real main dialog on the Qt backend, offscreen, with the mouse and the picture keys: a drag
// and a wheel notch in the viewport turn and zoom the view; Ctrl+C puts the picture on the
// clipboard and Ctrl+S writes it as a PNG file, both equal to the picture drawn headless.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <functional>
#include <string>

#include "data/read_by_kind.h"
#include "data/readers.h"
#include "platform/headless/headless_window.h"
#include "platform/qt/qt_picture.h"
#include "platform/qt/qt_window.h"
#include "render/draw_mesh.h"
#include "render/viewport_image.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "tests/qt/qt_test_app.h"
#include "ui/dialog_draw.h"
#include "ui/main_dialog.h"
#include "ui/program_state.h"

namespace korvane::platform::qt {
namespace {

// An MS2 mesh of nx by ny cells; grid line y holds height 1 + y.
std::string Ms2Text(int nx, int ny) {
  std::string text = "1\n0.0,0.0\n" + std::to_string(nx) + "," + std::to_string(ny) + "\n";
  for (int y = 0; y < ny; ++y) text += std::to_string(nx) + "," + std::to_string(1 + y) + ".0\n";
  return text;
}

// The picture that korvane-render's drawing gives for the file in that view, as an image.
QImage HeadlessPicture(std::string path, double azimuth, double zoom) {
  headless::HeadlessWindow window(res::MainDialogTemplate());
  window.SetWindowText(res::kEditFileName, path);
  window.SetWindowText(res::kEditRedrawTiming, "1200");
  window.control(res::kCheckWater).check = headless::kChecked;
  render::Scene scene;
  scene.view.azimuth = azimuth;
  scene.view.zoom = zoom;
  data::ReadHost host;
  data::ReadByKind(path, scene.grid, host);
  scene.palette.Build(scene.grid);
  ui::DialogDrawer().Draw(window, scene, scene.view.azimuth, scene.view.elevation);
  return ImageFromRgb(630, 442, ui::DialogPictureRgb(window.image()));
}

// A mouse event in the viewport: the button that changed, and the buttons held after it.
void SendMouse(QWidget* viewport, QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
               Qt::MouseButton button = Qt::LeftButton) {
  QMouseEvent event(type, at, viewport->mapToGlobal(at),
                    type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
  QApplication::sendEvent(viewport, &event);
}

class PictureWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_TRUE(folder.isValid());
    file = folder.filePath(QStringLiteral("hill.ms2")).toStdString();
    QFile out(QString::fromStdString(file));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray::fromStdString(Ms2Text(60, 40)));
    out.close();
    dialog.SetStartFile(file);
    dialog.SetPngEncoder(EncodePng);
  }

  // Runs the main dialog; `act` runs once it is active, after 表示 has displayed the file.
  int Run(std::function<void(QtWindow&)> act) {
    QtPlatform platform;
    platform.onOpen = [&](QtWindow& window) {
      QtWindow* w = &window;
      QTimer::singleShot(60000, window.widget(), [w] {
        ADD_FAILURE() << "the main window did not end";
        w->EndDialog(-2);
      });
      EXPECT_TRUE(QTest::qWaitForWindowActive(window.widget()));
      window.OnButtonClicked(res::kButtonDisplay);
      act(window);
      window.EndDialog(IDCANCEL);
    };
    return platform.RunModal(res::MainDialogTemplate(), dialog);
  }

  QTemporaryDir folder;
  std::string file;
  ui::ProgramState state;
  ui::MainDialog dialog{state};
};

TEST_F(PictureWindowTest, DragTurnsAndTheWheelZooms) {
  Run([&](QtWindow& w) {
    QWidget* viewport = w.viewport();
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(qobject_cast<QLineEdit*>(w.control(res::kEditFileName))->text().toStdString(), file);
    EXPECT_EQ(state.scene.grid.nx(), 60);

    // 40 pixels right in two moves, then back up 6 pixels after the button is released: the
    // release ends the drag.
    SendMouse(viewport, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
    SendMouse(viewport, QEvent::MouseMove, {125, 100}, Qt::LeftButton);
    SendMouse(viewport, QEvent::MouseMove, {140, 100}, Qt::LeftButton);
    SendMouse(viewport, QEvent::MouseButtonRelease, {140, 100}, Qt::NoButton);
    SendMouse(viewport, QEvent::MouseMove, {140, 94}, Qt::NoButton);
    EXPECT_EQ(state.scene.view.azimuth, 10.0);
    EXPECT_EQ(state.scene.view.elevation, 30.0);
    EXPECT_EQ(ImageFromRgb(630, 442, ui::DialogPictureRgb(w.image())),
              HeadlessPicture(file, 10.0, 1.0));

    QWheelEvent wheel({50, 50}, viewport->mapToGlobal(QPointF(50, 50)), {}, {0, 120}, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    EXPECT_EQ(state.scene.view.zoom, 1.2);
    EXPECT_EQ(ImageFromRgb(630, 442, ui::DialogPictureRgb(w.image())),
              HeadlessPicture(file, 10.0, 1.2));

    // A drag with the right button does not turn the view.
    SendMouse(viewport, QEvent::MouseButtonPress, {10, 10}, Qt::RightButton, Qt::RightButton);
    SendMouse(viewport, QEvent::MouseMove, {60, 30}, Qt::RightButton);
    SendMouse(viewport, QEvent::MouseButtonRelease, {60, 30}, Qt::NoButton, Qt::RightButton);
    EXPECT_EQ(state.scene.view.azimuth, 10.0);
    EXPECT_EQ(state.scene.view.elevation, 30.0);
  });
}

TEST_F(PictureWindowTest, CtrlCCopiesAndCtrlSSavesThePicture) {
  const QString saved = folder.filePath(QStringLiteral("saved.png"));
  QString proposed;
  Run([&](QtWindow& w) {
    const QImage expected = HeadlessPicture(file, 30.0, 1.0);

    // From a button: the picture alone.
    QApplication::clipboard()->clear();
    QTest::keyClick(w.control(res::kButtonZoomReset), Qt::Key_C, Qt::ControlModifier);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB888),
              expected);
    EXPECT_FALSE(data->hasText());

    // From the file-name box with its text selected: the picture, and the text beside it.
    auto* box = qobject_cast<QLineEdit*>(w.control(res::kEditFileName));
    box->selectAll();
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB888),
              expected);
    EXPECT_EQ(data->text().toStdString(), file);

    // Ctrl+S: the save dialog proposes hill.png beside the file; the answer is written.
    QTimer::singleShot(0, w.widget(), [&] {
      auto* fileDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(fileDialog, nullptr);
      proposed = fileDialog->selectedFiles().value(0);
      fileDialog->selectFile(saved);
      QMetaObject::invokeMethod(fileDialog, "accept");
    });
    QTest::keyClick(box, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(QImage(saved).convertToFormat(QImage::Format_RGB888), expected);
  });
  EXPECT_EQ(proposed, folder.filePath(QStringLiteral("hill.png")));
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files),
            (QStringList{QStringLiteral("hill.ms2"), QStringLiteral("saved.png")}));
}

}  // namespace
}  // namespace korvane::platform::qt
