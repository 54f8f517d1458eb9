// The real main dialog on the Qt backend, offscreen: its start state read back from the widgets,
// its system menu with the About item, the About box over the main window, and the ways out.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>

#include "app/about_dialog.h"
#include "platform/qt/qt_window.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "tests/qt/qt_test_app.h"
#include "ui/main_dialog.h"
#include "ui/program_state.h"

namespace korvane::platform::qt {
namespace {

// Runs the main dialog in an empty folder (so that no tick finds Data05.ms2); `act` runs on the
// main window once it is active, `onChild` on each modal child once it is shown.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    ASSERT_TRUE(folder_.isValid());
    saved_ = QDir::currentPath();
    QDir::setCurrent(folder_.path());
  }
  void TearDown() override { QDir::setCurrent(saved_); }

  int Run(std::function<void(QtWindow&)> act) {
    QtPlatform platform;
    platform.onOpen = [&](QtWindow& window) {
      if (window.owner()) {
        if (onChild) onChild(window);
        return;
      }
      QtWindow* w = &window;
      QTimer::singleShot(60000, window.widget(), [w] {
        ADD_FAILURE() << "the main window did not end";
        w->EndDialog(-2);
      });
      EXPECT_TRUE(QTest::qWaitForWindowActive(window.widget()));
      act(window);
      if (HasFatalFailure()) window.EndDialog(-3);
    };
    return platform.RunModal(res::MainDialogTemplate(), dialog);
  }

  ui::ProgramState state;
  ui::MainDialog dialog{state, app::RunAboutBox};
  std::function<void(QtWindow&)> onChild;

 private:
  QTemporaryDir folder_;
  QString saved_;
};

bool Checked(QtWindow& w, int id) {
  return qobject_cast<QAbstractButton*>(w.control(id))->isChecked();
}
QString Text(QtWindow& w, int id) {
  return qobject_cast<QLineEdit*>(w.control(id))->text();
}

TEST_F(MainWindowTest, OpensInItsStartStateAndEscapeEndsIt) {
  const int result = Run([](QtWindow& w) {
    EXPECT_EQ(Text(w, res::kEditFileName), QStringLiteral("Data05.ms2"));
    EXPECT_EQ(Text(w, res::kEditRedrawTiming), QStringLiteral("1200"));
    for (int id : {res::kEditMeshX, res::kEditMeshY, res::kEditAzimuth}) {
      EXPECT_EQ(Text(w, id), QString()) << id;
    }
    for (int id : {res::kCheckAutoRefresh, res::kCheckWater, res::kRadioIsometric}) {
      EXPECT_TRUE(Checked(w, id)) << id;
    }
    for (int id : {res::kCheckAutoRotate, res::kCheckGradient, res::kCheckHiddenLines,
                   res::kRadioElevationView, res::kRadioPlanView, res::kRadioSideView}) {
      EXPECT_FALSE(Checked(w, id)) << id;
    }
    for (int id : {res::kRadioElevationView, res::kRadioPlanView, res::kRadioSideView,
                   res::kScrollElevation, res::kScrollAzimuth}) {
      EXPECT_FALSE(w.control(id)->isEnabled()) << id;
    }
    EXPECT_EQ(QApplication::focusWidget(), w.control(res::kEditFileName));
    ASSERT_NE(w.timer(1), nullptr);
    EXPECT_TRUE(w.timer(1)->isActive());
    EXPECT_EQ(w.timer(1)->interval(), 1200);
    // Nothing is drawn at start.
    const auto& pixels = w.image().pixels;
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p == 0; }));
    const auto sizes = w.widget()->windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(32, 32)) && sizes.contains(QSize(16, 16)));

    QTest::keyClick(w.control(res::kEditFileName), Qt::Key_Escape);
    EXPECT_TRUE(w.ended());
  });
  EXPECT_EQ(result, IDCANCEL);
}

// The window opens at the template's size and cannot become smaller. Grown by 550 x 458 pixels,
// the viewport takes the whole growth, the controls column keeps its size and distance from the
// right edge, the tilt strip right of the viewport and the rotate strip below it keep their
// thickness and stretch along it, and the dialog is told (its redraw timer waits for the resize
// to settle).
TEST_F(MainWindowTest, AGrownWindowGivesTheViewportAllItGainsAndKeepsItsControlsInPlace) {
  const int result = Run([](QtWindow& w) {
    QWidget* window = w.widget();
    const QSize first(824, 491);
    EXPECT_EQ(window->size(), first);
    EXPECT_EQ(window->minimumSize(), first);
    EXPECT_EQ(w.viewport()->geometry(), QRect(13, 12, 630, 443));
    auto at = [&](int id) { return w.control(id)->geometry(); };
    const int ids[] = {1, res::kEditFileName, res::kEditRedrawTiming, 1009, 1019, 1018, 1008,
                       1016, 1017};
    std::map<int, QRect> before;
    for (const int id : ids) before[id] = at(id);

    window->resize(first + QSize(550, 458));
    QApplication::processEvents();
    ASSERT_EQ(window->size(), first + QSize(550, 458));
    EXPECT_EQ(w.image().width, 824 + 550);
    EXPECT_EQ(w.image().height, 491 + 458);
    EXPECT_EQ(w.viewport()->geometry(), QRect(13, 12, 1180, 901));
    // The mouse reaches the viewport anywhere in it, the grown part included.
    for (const QPoint p : {QPoint(14, 13), QPoint(13 + 1179, 12 + 899), QPoint(700, 300)})
      EXPECT_EQ(window->childAt(p), w.viewport()) << p.x() << "," << p.y();
    // The controls column, "終了" below it included: moved right, nothing else.
    for (const int id : {1, int{res::kEditFileName}, int{res::kEditRedrawTiming}})
      EXPECT_EQ(at(id), before[id].translated(550, 0)) << id;
    // The tilt strip: "上" moved right, the bar also longer, "下" also lower.
    EXPECT_EQ(at(1019), before[1019].translated(550, 0));
    EXPECT_EQ(at(1009), before[1009].translated(550, 0).adjusted(0, 0, 0, 458));
    EXPECT_EQ(at(1018), before[1018].translated(550, 458));
    // The rotate strip: "左回転" lower, the bar also wider, "右回転" also further right.
    EXPECT_EQ(at(1016), before[1016].translated(0, 458));
    EXPECT_EQ(at(1008), before[1008].translated(0, 458).adjusted(0, 0, 550, 0));
    EXPECT_EQ(at(1017), before[1017].translated(550, 458));
    ASSERT_NE(w.timer(ui::MainDialog::kResizeTimerId), nullptr);
    EXPECT_TRUE(w.timer(ui::MainDialog::kResizeTimerId)->isActive());
    EXPECT_EQ(w.timer(ui::MainDialog::kResizeTimerId)->interval(), 100);

    // Never below the first size; back at it, everything is where the template puts it.
    window->resize(300, 200);
    QApplication::processEvents();
    EXPECT_EQ(window->size(), first);
    for (const int id : ids) EXPECT_EQ(at(id), before[id]) << id;
    EXPECT_EQ(w.viewport()->geometry(), QRect(13, 12, 630, 443));

    QTest::keyClick(w.control(res::kEditFileName), Qt::Key_Escape);
    EXPECT_TRUE(w.ended());
  });
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(MainWindowTest, EnterInAnEditBoxPressesExit) {
  const int result = Run([](QtWindow& w) {
    QTest::keyClick(w.control(res::kEditRedrawTiming), Qt::Key_Return);
    EXPECT_TRUE(w.ended());
  });
  EXPECT_EQ(result, IDOK);
}

TEST_F(MainWindowTest, SystemMenuOpensTheAboutBoxOverTheMainWindowAndEnterClosesIt) {
  QtWindow* main = nullptr;
  int aboutOpened = 0;
  bool aboutClosedByEnter = false;
  onChild = [&](QtWindow& about) {
    ++aboutOpened;
    QDialog* box = about.widget();
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("Korvaneのﾊﾞｰｼﾞｮﾝ情報"));
    EXPECT_EQ(box->parentWidget(), main->widget());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->geometry().center(), main->widget()->geometry().center());
    EXPECT_TRUE(QTest::qWaitForWindowActive(box));
    auto* ok = qobject_cast<QPushButton*>(about.control(IDOK));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    aboutClosedByEnter = about.ended();
  };
  const int result = Run([&](QtWindow& w) {
    main = &w;
    QStringList items;
    QTimer::singleShot(0, w.widget(), [&] {
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(popup, nullptr);
      for (QAction* a : popup->actions()) items << a->text();
      popup->setActiveAction(popup->actions().last());
      QTest::keyClick(popup, Qt::Key_Return);
    });
    QTest::keyClick(w.widget(), Qt::Key_Space, Qt::AltModifier);
    EXPECT_EQ(items,
              (QStringList{QStringLiteral("最小化(&N)"), QStringLiteral("閉じる(&C)\tAlt+F4"),
                           QString(), QString::fromUtf8("Korvane のﾊﾞｰｼﾞｮﾝ情報(&A)...")}));
    EXPECT_EQ(aboutOpened, 1);
    EXPECT_TRUE(aboutClosedByEnter);
    // The main window runs on, with the keyboard back.
    EXPECT_FALSE(w.ended());
    EXPECT_TRUE(QTest::qWaitForWindowActive(w.widget()));
    QTest::mouseClick(w.control(IDOK), Qt::LeftButton);  // 終了
    EXPECT_TRUE(w.ended());
  });
  EXPECT_EQ(result, IDOK);
}

}  // namespace
}  // namespace korvane::platform::qt
