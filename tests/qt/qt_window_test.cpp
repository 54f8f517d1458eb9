// The Qt backend on real widgets, offscreen: the window built from template 102, clicks and keys
// reaching the handler, drawn pixels over the viewport, timers in nested loops, the end of the
// modal run, the modal boxes and the window's own system menu.
#include "platform/qt/qt_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/qt/guide.h"
#include "platform/qt/modal_boxes.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "tests/qt/qt_test_app.h"

namespace korvane::platform::qt {
namespace {

// Logs what reaches it; each test adds what it needs through the hooks.
class TestHandler : public DialogHandler {
 public:
  // The window pointer is stored before the hook runs, so a hook may use window_ right away. The
  // handler does not own it: it may be used only while the window's modal run lasts.
  void OnInitDialog(Window& window) override {
    window_ = &window;
    log.push_back("init");
    if (onInit) onInit(window);
  }
  // The entry is logged before the hook runs, so whatever the hook logs or causes comes after it.
  // The nested pump test depends on this: "cmd 1002" stands before "display begins".
  void OnCommand(int id) override {
    log.push_back("cmd " + std::to_string(id));
    if (onCommand) onCommand(id);
  }
  // Ticks are passed to the hook but not logged. How many arrive depends on timing, and an entry
  // for each would break the exact comparisons of the log.
  void OnTimer(unsigned id) override {
    if (onTimer) onTimer(id);
  }
  // The number is logged in decimal, so SC_CLOSE (0xF060) reads "sys 61536". Without a hook the
  // command goes no further: nothing passes it to DefaultSysCommand, and the window stays open.
  void OnSysCommand(unsigned command) override {
    log.push_back("sys " + std::to_string(command));
    if (onSysCommand) onSysCommand(command);
  }
  void OnDestroy() override { log.push_back("destroy"); }
  void OnDropFile(const std::string& path) override { log.push_back("drop " + path); }

  std::vector<std::string> log;
  std::function<void(Window&)> onInit;
  std::function<void(int)> onCommand;
  std::function<void(unsigned)> onTimer;
  std::function<void(unsigned)> onSysCommand;
  Window* window_ = nullptr;
};

// Tests pass their steps to Run, which blocks until the window ends, and then check the result and
// the log. An `act` must therefore end the window itself or queue something that will.
class QtWindowTest : public ::testing::Test {
 protected:
  // A failed assertion in TestApp counts as a fatal failure of SetUp, so GoogleTest skips the test
  // body and no widget is built without an application.
  void SetUp() override { TestApp(); }

  // Runs template 102 with the handler; `act` runs once the window is shown. A watchdog ends a
  // run that a broken test would leave open forever.
  int Run(TestHandler& handler, std::function<void(QtWindow&)> act,
          const DialogTemplate& dialog = res::MainDialogTemplate()) {
    QtPlatform platform;
    // onOpen is called for modal children as well as for the main window. This flag tells them
    // apart: the first window gets the watchdog and `act`, later ones go to onChildOpen.
    bool first = true;
    platform.onOpen = [&](QtWindow& window) {
      if (!first) {
        if (onChildOpen) onChildOpen(window);
        return;
      }
      // Cleared before `act` is called, because `act` runs event loops of its own and a child
      // opened from there must already count as a later window.
      first = false;
      QtWindow* w = &window;
      // The window's widget is the timer's context object, so Qt drops the pending shot when the
      // widget is destroyed and `w` is not used after that. The result -2 cannot be mistaken for
      // IDOK (1) or IDCANCEL (2).
      QTimer::singleShot(60000, window.widget(), [w] {
        ADD_FAILURE() << "the dialog did not end";
        w->EndDialog(-2);
      });
      // Keys reach the focus widget and the shortcuts only in the active window.
      EXPECT_TRUE(QTest::qWaitForWindowActive(window.widget()));
      act(window);
      // A failed ASSERT inside `act` returns from that lambda alone and skips its closing
      // EndDialog. Without this line the run would then hang until the watchdog fires after 60
      // seconds.
      if (HasFatalFailure()) window.EndDialog(-3);
    };
    // Blocks for the whole run, which is what keeps the locals captured by reference in onOpen
    // alive. The result is the value given to EndDialog.
    return platform.RunModal(dialog, handler);
  }

  std::function<void(QtWindow&)> onChildOpen;
};

// Text of the log from `from` on.
std::vector<std::string> Tail(const std::vector<std::string>& log, std::size_t from) {
  // The start is limited to the size of the log, so an index past the end gives an empty list
  // instead of an invalid iterator: 3 entries and `from` 5 give nothing.
  return {log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end()};
}

TEST_F(QtWindowTest, WindowFollowsTemplate102) {
  TestHandler handler;
  Run(handler, [](QtWindow& w) {
    // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
    // base height, rounded to the nearest pixel with halves up: 471 * 7 / 4 = 824.25 gives 824,
    // and 327 * 12 / 8 = 490.5 gives 491.
    QDialog* dialog = w.widget();
    // 471 x 327 dialog units at base units 7 x 12.
    EXPECT_EQ(dialog->size(), QSize(824, 491));
    // It opens at that size and may grow, never shrink.
    EXPECT_EQ(dialog->minimumSize(), QSize(824, 491));
    EXPECT_GT(dialog->maximumWidth(), 824);
    EXPECT_GT(dialog->maximumHeight(), 491);
    EXPECT_EQ(dialog->windowTitle(),
              QString::fromUtf8("Vandrel\u3000Version 1.22   ---QUORBEL---"));
    // QFont::family gives the name that was asked for, not the font that was found, so this holds
    // on a machine without that font too.
    EXPECT_EQ(dialog->font().family(), QStringLiteral("IPAPGothic"));
    EXPECT_EQ(dialog->font().pointSize(), 9);

    // The black frame (7, 7, 360 x 296 units) lies at pixels 12..641 x 11..454; the overlay that
    // shows the drawing covers the renderer's viewport 13..642 x 12..453 and the row 454 under it.
    const QRect frame = w.controlAt(25)->geometry();
    // By the same rounding, 7 * 7 / 4 = 12.25 gives x 12, 7 * 12 / 8 = 10.5 gives y 11, and 360 x
    // 296 units give exactly 630 x 444 pixels.
    EXPECT_EQ(frame, QRect(12, 11, 630, 444));
    EXPECT_EQ(w.viewport()->geometry(), QRect(13, 12, 630, 443));
    EXPECT_EQ(w.viewport()->geometry().left(), frame.left() + 1);
    EXPECT_EQ(w.viewport()->geometry().top(), frame.top() + 1);
    // QRect counts its last pixel as inside: bottom() is top + height - 1. Both rectangles end at
    // 454 (11 + 444 - 1 and 12 + 443 - 1), while on the right the overlay reaches 642, one past
    // the frame's 641.
    EXPECT_EQ(w.viewport()->geometry().bottom(), frame.bottom());
    EXPECT_EQ(w.viewport()->geometry().right(), frame.right() + 1);

    // A few controls placed by the same rule.
    EXPECT_EQ(w.control(1000)->geometry(), QRect(677, 11, 135, 21));
    EXPECT_EQ(w.control(1)->geometry(), QRect(767, 459, 46, 21));

    auto* exit = qobject_cast<QPushButton*>(w.control(1));
    // qobject_cast gives null for a widget of another class, so this checks the kind of the
    // control as well as its existence.
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->text(), QStringLiteral("終了"));
    EXPECT_TRUE(exit->isDefault());
    for (int id : {1002, 1010, 1014, 1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023, 1025}) {
      auto* button = qobject_cast<QPushButton*>(w.control(id));
      ASSERT_NE(button, nullptr) << id;
      EXPECT_FALSE(button->isDefault()) << id;
      // autoDefault lets a push button answer Enter while it has the focus. With it off, Enter on
      // a focused button such as 1016 would press "終了" instead.
      EXPECT_TRUE(button->autoDefault()) << id;
    }
    for (int id : {1004, 1005, 1006, 1008, 1009}) EXPECT_FALSE(w.control(id)->isEnabled()) << id;
    for (int id : {1007, 1013, 1015, 1000, 1027}) EXPECT_TRUE(w.control(id)->isEnabled()) << id;
    for (int id : {1026, 1028, 1029}) {
      EXPECT_TRUE(qobject_cast<QLineEdit*>(w.control(id))->isReadOnly()) << id;
    }
    for (int id : {1000, 1027}) {
      EXPECT_FALSE(qobject_cast<QLineEdit*>(w.control(id))->isReadOnly()) << id;
    }
    EXPECT_EQ(qobject_cast<QGroupBox*>(w.controlAt(9))->title(), QStringLiteral("表示"));

    // Radio groups split at WS_GROUP: 1007 alone, 1004 with 1005, 1006 alone.
    auto group = [&](int id) { return qobject_cast<QRadioButton*>(w.control(id))->group(); };
    EXPECT_EQ(group(1004), group(1005));
    EXPECT_NE(group(1007), group(1004));
    EXPECT_NE(group(1006), group(1004));
    EXPECT_NE(group(1006), group(1007));
    w.EndDialog(IDCANCEL);
  });
}

TEST_F(QtWindowTest, FocusStartsOnFirstTabStopAndTabFollowsTemplateOrder) {
  TestHandler handler;
  Run(handler, [](QtWindow& w) {
    ASSERT_EQ(QApplication::focusWidget(), w.control(1000));
    // Template order, only enabled WS_TABSTOP controls: radio 1007 has no tab stop, 1006 is
    // disabled, the scroll bars and statics take no focus.
    const std::vector<int> expected = {1002, 1001, 1003, 1011, 1010, 1020, 1021, 1014,
                                       1022, 1023, 1019, 1018, 1016, 1017, 1,    1025,
                                       1012, 1026, 1024, 1027, 1028, 1029, 1000};
    // Each Tab goes to the widget that has the focus at that moment, so one wrong step shifts the
    // ones after it. The list ends with 1000, the starting control, which shows that the order
    // closes into a ring.
    for (int id : expected) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_EQ(QApplication::focusWidget(), w.control(id)) << "expected " << id;
    }
    w.EndDialog(IDCANCEL);
  });
}

TEST_F(QtWindowTest, ClicksAndKeysReachTheHandler) {
  TestHandler handler;
  Run(handler, [&](QtWindow& w) {
    // Taken after the window has opened, so "init" is left out of the comparison below.
    const std::size_t start = handler.log.size();
    QTest::mouseClick(w.control(1002), Qt::LeftButton);
    auto* autoRefresh = qobject_cast<QCheckBox*>(w.control(1001));
    QTest::mouseClick(autoRefresh, Qt::LeftButton);
    EXPECT_TRUE(autoRefresh->isChecked());
    EXPECT_TRUE(w.IsChecked(1001));

    // Enter presses the focused push button, otherwise the default button "終了".
    w.control(1000)->setFocus();
    QTest::keyClick(w.control(1000), Qt::Key_Return);
    // The focus is moved before the key is sent because QDialog chooses the button for Enter by
    // focus. The push button 1016 answers for itself; the check box 1011 is no push button, so
    // Enter there goes to the default and logs "cmd 1".
    w.control(1016)->setFocus();
    QTest::keyClick(w.control(1016), Qt::Key_Return);
    w.control(1011)->setFocus();
    QTest::keyClick(w.control(1011), Qt::Key_Enter);
    w.control(1027)->setFocus();
    QTest::keyClick(w.control(1027), Qt::Key_Escape);
    QTest::keyClick(w.control(1027), Qt::Key_F1);
    // The close box asks through the system command, and the window stays until EndDialog.
    EXPECT_FALSE(w.widget()->close());
    // The handler has no onSysCommand hook, so the close request is logged and goes no further.
    // This is why the test has to call EndDialog at its end.
    EXPECT_TRUE(w.widget()->isVisible());
    EXPECT_EQ(Tail(handler.log, start),
              (std::vector<std::string>{"cmd 1002", "cmd 1001", "cmd 1", "cmd 1016", "cmd 1",
                                        "cmd 2", "cmd 57670", "sys 61536"}));
    w.EndDialog(IDCANCEL);
  });
}

TEST_F(QtWindowTest, PixelsDrawnThroughTheContextShowOverTheViewport) {
  TestHandler handler;
  Run(handler, [](QtWindow& w) {
    QDialog* dialog = w.widget();
    // Sampled before anything is drawn, at a point inside the viewport, to be compared with later
    // shots of the same pixel.
    const QRgb background = dialog->grab().toImage().pixel(300, 300);
    // Drawing uses the window's coordinates, not the overlay's. The overlay starts at (13, 12), so
    // window pixel (100, 100) is overlay pixel (87, 88), as the grab of the overlay alone
    // confirms.
    Canvas dc = w.GetDC();
    dc.SetPixelV(100, 100, kGreen);
    dc.SetPixelV(642, 454, kBlue);  // the overlay's last pixel
    dc.SetPixelV(643, 100, kBlue);  // outside it: not shown
    w.ReleaseDC(dc);
    // grab() paints the window afresh, as an expose would: the picture is still there.
    const QImage shot = dialog->grab().toImage();
    EXPECT_EQ(shot.pixel(100, 100), qRgb(0, 255, 0));
    EXPECT_EQ(shot.pixel(642, 454), qRgb(0, 0, 255));
    EXPECT_NE(shot.pixel(643, 100), qRgb(0, 0, 255));
    // Pixels never drawn show the dialog, and the frame around the viewport stays black.
    EXPECT_EQ(shot.pixel(300, 300), background);
    EXPECT_EQ(shot.pixel(12, 200), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(300, 11), qRgb(0, 0, 0));
    // If the dialog itself were black, the checks of the black frame, and of the black fill
    // further on, would pass without proving anything.
    EXPECT_NE(background, qRgb(0, 0, 0));

    const QImage overlay = w.viewport()->grab().toImage();
    EXPECT_EQ(overlay.pixel(100 - 13, 100 - 12), qRgb(0, 255, 0));

    // A black fill covers the viewport, and a later dot lands on it.
    dc = w.GetDC();
    // The fill covers rows 12 to 453, one row less than the overlay, which ends at 454. Row 453
    // must therefore be black, while row 455 lies below the overlay and still shows the dialog.
    dc.FillSolidRect(13, 12, 630, 442, kBlack);
    dc.SetPixelV(20, 30, kBlue);
    w.ReleaseDC(dc);
    const QImage filled = dialog->grab().toImage();
    EXPECT_EQ(filled.pixel(300, 300), qRgb(0, 0, 0));
    EXPECT_EQ(filled.pixel(642, 453), qRgb(0, 0, 0));
    EXPECT_EQ(filled.pixel(20, 30), qRgb(0, 0, 255));
    EXPECT_EQ(filled.pixel(300, 455), background);
    w.EndDialog(IDCANCEL);
  });
}

TEST_F(QtWindowTest, EndDialogInsideANestedPumpDestroysOnlyAfterTheHandlerReturns) {
  TestHandler handler;
  QtWindow* window = nullptr;
  // The handler for 1002 is still on the stack when the handler for "終了" runs inside its pump and
  // ends the dialog. Deleting the window at that point would leave the outer handler with dangling
  // pointers.
  handler.onCommand = [&](int id) {
    if (id == 1002) {
      handler.log.push_back("display begins");
      // "終了" clicked while the display pumps messages.
      QTimer::singleShot(0, window->widget(),
                         [&] { QTest::mouseClick(window->control(1), Qt::LeftButton); });
      // The click queued above is delivered by one of these pumps. The limit of 50 makes a lost
      // click fail the next check instead of looping forever.
      for (int i = 0; i < 50 && !window->ended(); ++i) window->PumpMessages();
      EXPECT_TRUE(window->ended());
      // Still there: the window and its controls outlive the end of the run until we return.
      EXPECT_NE(window->widget(), nullptr);
      EXPECT_TRUE(window->widget()->isVisible());
      // A control is written and read back after EndDialog, as a long display would do when it
      // finishes and reports its results.
      window->SetWindowText(1028, "5");
      EXPECT_EQ(window->Text(1028), "5");
      window->PumpMessages();
      handler.log.push_back("display ends");
    } else if (id == IDOK) {
      window->EndDialog(IDOK);
    }
  };
  const int result = Run(handler, [&](QtWindow& w) {
    // Set before the click is queued, since the command hook reads it. The zero timer fires once
    // `act` has returned, so the click comes from the window's own modal loop.
    window = &w;
    QTimer::singleShot(0, w.widget(),
                       [&] { QTest::mouseClick(window->control(1002), Qt::LeftButton); });
  });
  EXPECT_EQ(result, IDOK);
  // "destroy" after "display ends" is the point of the test: EndDialog was called between "cmd 1"
  // and "display ends", yet the destruction waited for the outer handler to return.
  EXPECT_EQ(handler.log, (std::vector<std::string>{"init", "cmd 1002", "display begins", "cmd 1",
                                                   "display ends", "destroy"}));
  // The count of running handlers must be back at zero after the run, the nested call included.
  EXPECT_EQ(HandlerDepth(), 0);
}

TEST_F(QtWindowTest, TimerTicksReachTheHandlerInsideAMessageBox) {
  TestHandler handler;
  QtWindow* window = nullptr;
  bool inBox = false;
  int ticksInBox = 0;
  int answer = 0;
  handler.onTimer = [&](unsigned id) {
    ASSERT_EQ(id, 7u);
    // Ticks count only while MessageBox is on the stack, so each one counted was delivered by the
    // box's own event loop.
    if (!inBox) return;
    // Waiting for the second tick shows that the timer repeats inside the box and does not just
    // deliver one pending tick. The test for exactly 2 also keeps the button from being clicked
    // again by a later tick.
    if (++ticksInBox != 2) return;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle().toStdString(), ApplicationTitle());
    EXPECT_EQ(box->text(), QStringLiteral("メッシュデータの読み込みに失敗しました。"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Retry | QMessageBox::Cancel);
    EXPECT_EQ(box->parentWidget(), window->widget());
    box->button(QMessageBox::Retry)->click();
  };
  handler.onCommand = [&](int id) {
    if (id != 1002) return;
    window->SetTimer(7, 5);
    inBox = true;
    // Blocks until the timer hook clicks Retry. If no ticks arrived inside the box nothing would
    // answer it, and the watchdog would report the run.
    answer = window->MessageBox(res::kMsgMeshReadFailed, MB_RETRYCANCEL | MB_ICONWARNING);
    inBox = false;
    window->KillTimer(7);
    window->EndDialog(IDCANCEL);
  };
  Run(handler, [&](QtWindow& w) {
    window = &w;
    QTimer::singleShot(0, w.widget(), [&] {
      window->control(1002)->setFocus();
      QTest::keyClick(window->control(1002), Qt::Key_Space);
    });
  });
  EXPECT_EQ(ticksInBox, 2);
  EXPECT_EQ(answer, IDRETRY);
}

TEST_F(QtWindowTest, MessageBoxAnswers) {
  struct Case {
    unsigned style;
    int key;  // pressed in the box
    int answer;
  };
  // The last case has a single OK button: Escape then answers IDOK, because the box has no Cancel
  // to report.
  const Case cases[] = {
      {MB_RETRYCANCEL | MB_ICONWARNING, Qt::Key_Return, IDRETRY},  // Retry is the default
      {MB_RETRYCANCEL | MB_ICONWARNING, Qt::Key_Escape, IDCANCEL},
      {MB_OK | MB_ICONWARNING, Qt::Key_Return, IDOK},
      {MB_OK, Qt::Key_Escape, IDOK},
  };
  TestHandler handler;
  Run(handler, [&](QtWindow& w) {
    for (const Case& c : cases) {
      bool warning = false;
      // MessageBox does not return until it is answered, so the key press is queued first and runs
      // in the box's loop. The captured references stay valid because the loop body waits inside
      // that call.
      QTimer::singleShot(0, w.widget(), [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        warning = box->icon() == QMessageBox::Warning;
        QTest::keyClick(box, static_cast<Qt::Key>(c.key));
      });
      EXPECT_EQ(w.MessageBox(res::kMsgFileNotFound, c.style), c.answer) << c.style << " " << c.key;
      // The mask keeps the icon bits and drops the button bits: MB_RETRYCANCEL | MB_ICONWARNING is
      // 0x35 and leaves 0x30, a warning, while plain MB_OK leaves 0.
      EXPECT_EQ(warning, (c.style & 0xF0u) == MB_ICONWARNING);
    }
    w.EndDialog(IDCANCEL);
  });
}

TEST_F(QtWindowTest, OpenFileDialogShowsTheFilterAndGivesTheFullPath) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : {"a.bmp", "b.MS2", "c.txt"}) {
    QFile file(dir.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const QString saved = QDir::currentPath();
  // The dialog is expected to open in the current folder, so the test moves there. The folder
  // belongs to the whole process and has to be put back for later tests.
  QDir::setCurrent(dir.path());
  TestHandler handler;
  Run(handler, [&](QtWindow& w) {
    QStringList nameFilters;
    bool detailsHidden = false;
    QTimer::singleShot(0, w.widget(), [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      nameFilters = dialog->nameFilters();
      detailsHidden = dialog->testOption(QFileDialog::HideNameFilterDetails);
      // Canonical paths are compared because the temporary folder may be reached through a
      // symbolic link, which would make equal folders differ as text.
      EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
      dialog->selectFile(QStringLiteral("b.MS2"));
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept checks the file
    });
    const auto chosen = w.OpenFileDialog(res::kOpenFileFilter);
    // Fatal, because the lines below dereference the result; a cancelled dialog gives an empty
    // optional.
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(QFileInfo(QString::fromStdString(*chosen)).canonicalFilePath(),
              QFileInfo(dir.filePath(QStringLiteral("b.MS2"))).canonicalFilePath());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(*chosen)).isAbsolute());
    // The text is shown as it stands; the patterns the dialog matches follow it, hidden.
    ASSERT_EQ(nameFilters.size(), 3);
    EXPECT_EQ(nameFilters[0], QStringLiteral(
                                  "対象ファイル(グレースケールBMPファイル、MS2ファイル) (*.bmp;*.ms2) "
                                  "(*.bmp *.BMP *.ms2 *.MS2)"));
    EXPECT_TRUE(nameFilters[1].startsWith(QStringLiteral("標高ラスタ(")));
    EXPECT_TRUE(nameFilters[1].endsWith(QStringLiteral("(*.tif *.TIF *.tiff *.TIFF *.hgt *.HGT "
                                                       "*.asc *.ASC *.png *.PNG *.pgm *.PGM *.grd "
                                                       "*.GRD *.vrt *.VRT *.dem *.DEM *.img *.IMG "
                                                       "*.bil *.BIL *.flt *.FLT *.gtx *.GTX *.nc "
                                                       "*.NC *.xyz *.XYZ)")))
        << nameFilters[1].toStdString();
    EXPECT_EQ(nameFilters[2], QStringLiteral("すべてのファイル (*) (*)"));
    EXPECT_TRUE(detailsHidden);

    QTimer::singleShot(0, w.widget(), [] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        dialog->reject();
      }
    });
    EXPECT_FALSE(w.OpenFileDialog(res::kOpenFileFilter).has_value());
    w.EndDialog(IDCANCEL);
  });
  // Reached even after a failed ASSERT above, which leaves only the lambda it stands in. It runs
  // before `dir` is destroyed, so the process does not stay in a deleted folder.
  QDir::setCurrent(saved);
}

TEST_F(QtWindowTest, TimersAreCappedRestartedAndKilled) {
  TestHandler handler;
  Run(handler, [&](QtWindow& w) {
    EXPECT_EQ(w.timer(1), nullptr);
    // An interval of 0 is raised to 10 ms, so a timer cannot fire on every pass of the event loop.
    w.SetTimer(1, 0);
    ASSERT_NE(w.timer(1), nullptr);
    EXPECT_EQ(w.timer(1)->interval(), 10);
    EXPECT_TRUE(w.timer(1)->isActive());
    EXPECT_FALSE(w.timer(1)->isSingleShot());
    w.SetTimer(1, 0xFFFFFFFFu);
    EXPECT_EQ(w.timer(1)->interval(), 0x7FFFFFFF);
    // The first value that no longer fits a signed int, which is what QTimer takes: converted as
    // it stands it would be negative, so it is held at 0x7FFFFFFF like the largest value above.
    w.SetTimer(1, 0x80000000u);
    EXPECT_EQ(w.timer(1)->interval(), 0x7FFFFFFF);
    w.SetTimer(1, 1200);
    EXPECT_EQ(w.timer(1)->interval(), 1200);
    w.KillTimer(1);
    // A killed timer is stopped but its object stays, so timer(1) can still be asked. For an id
    // that was never set, timer() gives null, as checked at the start.
    EXPECT_FALSE(w.timer(1)->isActive());
    w.KillTimer(3);  // never set: nothing happens
    w.EndDialog(IDCANCEL);
  });
}

TEST_F(QtWindowTest, ControlsReadAndSet) {
  TestHandler handler;
  Run(handler, [&](QtWindow& w) {
    w.SetWindowText(1000, "データ/Data05.ms2");
    EXPECT_EQ(w.Text(1000), "データ/Data05.ms2");
    EXPECT_EQ(w.Text(1001), "自動表示更新");
    EXPECT_EQ(w.Text(4242), "") << "no such control";
    // A name that is not UTF-8 shows with a replacement mark and comes back as it was given,
    // until the text is changed.
    auto* nameEdit = qobject_cast<QLineEdit*>(w.control(1000));
    // The lone byte 0xE9 is not valid UTF-8. The box can only show U+FFFD in its place, so reading
    // the name back from the widget would lose the byte and the file could not be found by it.
    w.SetWindowText(1000, "/tmp/caf\xe9.ms2");
    EXPECT_EQ(nameEdit->text(), QStringLiteral("/tmp/caf\uFFFD.ms2"));
    EXPECT_EQ(w.Text(1000), "/tmp/caf\xe9.ms2");
    nameEdit->setText(QStringLiteral("/tmp/cafe.ms2"));
    EXPECT_EQ(w.Text(1000), "/tmp/cafe.ms2");
    w.SetWindowText(1000, "データ/Data05.ms2");

    w.SelectAll(1000);
    EXPECT_EQ(qobject_cast<QLineEdit*>(w.control(1000))->selectedText(),
              QStringLiteral("データ/Data05.ms2"));

    // Setting a mark changes that button only and raises no command.
    const std::size_t start = handler.log.size();
    w.SetChecked(1011, true);
    w.SetChecked(1007, true);
    w.SetChecked(1004, true);
    // 1004 and 1005 share a radio group, yet both must stay marked: a mark set by code does not
    // clear its neighbour, so a caller has to clear the other button itself.
    w.SetChecked(1005, true);
    EXPECT_TRUE(w.IsChecked(1011));
    EXPECT_TRUE(w.IsChecked(1004));
    EXPECT_TRUE(w.IsChecked(1005));
    w.SetChecked(1007, false);
    EXPECT_FALSE(w.IsChecked(1007));
    EXPECT_FALSE(w.IsChecked(1012));
    EXPECT_FALSE(w.IsChecked(1000)) << "an edit box is no button";
    EXPECT_EQ(handler.log.size(), start);

    // A click on the lone radio button checks it and is reported like any button.
    QTest::mouseClick(w.control(1007), Qt::LeftButton);
    EXPECT_TRUE(w.IsChecked(1007));
    EXPECT_EQ(Tail(handler.log, start), std::vector<std::string>{"cmd 1007"});
    w.EndDialog(IDCANCEL);
  });
}

TEST_F(QtWindowTest, SystemMenuHoldsTheStandardItemsThenTheAppendedOnes) {
  TestHandler handler;
  handler.onInit = [](Window& w) {
    w.AppendSystemMenuSeparator();
    w.AppendSystemMenuItem(res::kAboutMenuCommand, res::LoadString(res::kAboutMenuStringId));
  };
  QtWindow* window = nullptr;
  // Passing the command on is what makes 閉じる work here; a handler that only logged it would leave
  // the window open.
  handler.onSysCommand = [&](unsigned command) { window->DefaultSysCommand(command); };
  handler.onCommand = [&](int id) {
    // Closing by the default path arrives as Cancel, and the window ends only because this hook
    // calls EndDialog for it.
    if (id == IDCANCEL) window->EndDialog(IDCANCEL);
  };
  Run(handler, [&](QtWindow& w) {
    window = &w;
    auto menu = w.BuildSystemMenu();
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("最小化(&N)"));
    EXPECT_EQ(actions[0]->data().toUInt(), SC_MINIMIZE);
    EXPECT_EQ(actions[1]->data().toUInt(), SC_CLOSE);
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), QString::fromUtf8("Korvane のﾊﾞｰｼﾞｮﾝ情報(&A)..."));
    EXPECT_EQ(actions[3]->data().toUInt(), res::kAboutMenuCommand);
    // The menu built for inspection is released before the real one is opened by key.
    menu.reset();

    // Alt+Space opens it; the chosen item goes to OnSysCommand.
    std::size_t start = handler.log.size();
    QStringList seen;
    // Opening the menu blocks until it is closed, so the choice is queued beforehand and made from
    // inside the popup's loop. The checks after the key click therefore see the finished result.
    QTimer::singleShot(0, w.widget(), [&] {
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(popup, nullptr);
      for (QAction* a : popup->actions()) seen << a->text();
      popup->setActiveAction(popup->actions().at(3));
      QTest::keyClick(popup, Qt::Key_Return);
    });
    QTest::keyClick(w.widget(), Qt::Key_Space, Qt::AltModifier);
    EXPECT_EQ(seen.size(), 4);
    EXPECT_EQ(Tail(handler.log, start), std::vector<std::string>{"sys 16"});

    // A right click on the dialog opens it too; inside the viewport it does not.
    bool popupOpened = false;
    QTimer::singleShot(0, w.widget(), [&] {
      if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        popupOpened = true;
        popup->close();
      }
    });
    QContextMenuEvent inViewport(QContextMenuEvent::Mouse, QPoint(100, 100),
                                 w.viewport()->mapToGlobal(QPoint(100, 100)));
    QApplication::sendEvent(w.viewport(), &inViewport);
    // Lets the queued probe fire now. Left pending, it would go off during the next part of the
    // test and close the popup that is opened there on purpose.
    QCoreApplication::processEvents();
    EXPECT_FALSE(popupOpened);

    start = handler.log.size();
    QTimer::singleShot(0, w.widget(), [&] {
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(popup, nullptr);
      popup->setActiveAction(popup->actions().at(1));  // 閉じる
      QTest::keyClick(popup, Qt::Key_Return);
    });
    QContextMenuEvent outside(QContextMenuEvent::Mouse, QPoint(700, 400),
                              w.widget()->mapToGlobal(QPoint(700, 400)));
    QApplication::sendEvent(w.widget(), &outside);
    // 閉じる takes the close path: the system command, then Cancel, which ends the run.
    EXPECT_EQ(Tail(handler.log, start), std::vector<std::string>{"sys 61536"});
    w.PumpMessages();
    EXPECT_EQ(Tail(handler.log, start), (std::vector<std::string>{"sys 61536", "cmd 2"}));
    EXPECT_TRUE(w.ended());
  });
}

TEST_F(QtWindowTest, DefaultSystemCommandsMinimiseRestoreAndClose) {
  TestHandler handler;
  Run(handler, [&](QtWindow& w) {
    EXPECT_FALSE(w.IsIconic());
    w.DefaultSysCommand(SC_MINIMIZE);
    EXPECT_TRUE(w.IsIconic());
    w.DefaultSysCommand(SC_RESTORE);
    EXPECT_FALSE(w.IsIconic());
    const std::size_t start = handler.log.size();
    // The command is compared after its low four bits are masked off, as Windows keeps them for
    // its own use: 0xF062 & 0xFFF0 is 0xF060, SC_CLOSE.
    w.DefaultSysCommand(SC_CLOSE | 0x2);  // the low four bits do not count
    // The close request is queued: Cancel arrives at the next pump, not inside the call.
    EXPECT_EQ(handler.log.size(), start);
    w.PumpMessages();
    EXPECT_EQ(Tail(handler.log, start), std::vector<std::string>{"cmd 2"});
    int width = 0, height = 0;
    w.GetClientSize(width, height);
    EXPECT_EQ(width, 824);
    EXPECT_EQ(height, 491);
    w.SetIcons();
    const auto sizes = w.widget()->windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    w.EndDialog(IDCANCEL);
  });
}

TEST_F(QtWindowTest, ModalChildOpensOverItsOwnerWhileTheOwnersTimerKeepsTicking) {
  TestHandler handler;
  TestHandler about;
  QtWindow* window = nullptr;
  int ownerTicks = 0;
  int childResult = 0;
  handler.onTimer = [&](unsigned) { ++ownerTicks; };
  about.onCommand = [&](int id) {
    // Uses the child's own window_, set when the child was initialised, so it is the child that
    // ends and not its owner.
    if (id == IDOK || id == IDCANCEL) about.window_->EndDialog(id);
  };
  onChildOpen = [&](QtWindow& child) {
    EXPECT_EQ(child.owner(), window);
    EXPECT_EQ(child.widget()->parentWidget(), window->widget());
    EXPECT_EQ(child.widget()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(child.widget()->windowTitle(), QString::fromUtf8("Korvaneのﾊﾞｰｼﾞｮﾝ情報"));
    EXPECT_EQ(child.widget()->size(), QSize(411, 83));
    EXPECT_EQ(child.widget()->geometry().center(), window->widget()->geometry().center());
    EXPECT_EQ(child.viewport(), nullptr);
    // Wait in the child's loop for a tick of the owner's timer, then press Enter on the child.
    QTimer* poll = new QTimer(child.widget());
    QObject::connect(poll, &QTimer::timeout, child.widget(), [&child, &ownerTicks, poll] {
      if (ownerTicks < 1) return;
      // Stopped before the key is sent, because Enter ends the child and a further tick must not
      // press it again.
      poll->stop();
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : child.widget(),
                      Qt::Key_Return);
    });
    poll->start(1);
  };
  handler.onCommand = [&](int id) {
    if (id != 1002) return;
    window->SetTimer(1, 5);
    // Runs a nested modal loop and returns the value that the child gave to EndDialog. The owner's
    // timer is set before it and killed after it, so its ticks are due while the child is open.
    childResult = window->RunModalChild(res::AboutDialogTemplate(), about);
    window->KillTimer(1);
    window->EndDialog(IDOK);
  };
  Run(handler, [&](QtWindow& w) {
    window = &w;
    QTimer::singleShot(0, w.widget(),
                       [&] { QTest::mouseClick(window->control(1002), Qt::LeftButton); });
  });
  EXPECT_EQ(childResult, IDOK);
  EXPECT_GE(ownerTicks, 1);
  EXPECT_EQ(about.log, (std::vector<std::string>{"init", "cmd 1", "destroy"}));
}

TEST_F(QtWindowTest, DroppedFileGoesToTheHandler) {
  TestHandler handler;
  Run(handler, [&](QtWindow& w) {
    const std::size_t start = handler.log.size();
    // Two files and a text are offered together. Only the first file is reported, and the text is
    // there because a line edit would normally insert it.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/高さ/map.ms2")),
                   QUrl::fromLocalFile(QStringLiteral("/tmp/other.bmp"))});
    files.setText(QStringLiteral("file:///tmp/%E9%AB%98%E3%81%95/map.ms2"));
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/a.ms2"))});

    // The same events go to the dialog and to the edit box, as a child widget that accepts drops
    // would otherwise handle them itself. A web address is refused at drag enter because it names
    // no local file.
    for (QWidget* target : {static_cast<QWidget*>(w.widget()), w.control(1000)}) {
      QDragEnterEvent enterWeb(QPoint(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &enterWeb);
      EXPECT_FALSE(enterWeb.isAccepted());
      QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &enter);
      EXPECT_TRUE(enter.isAccepted());
      QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, &drop);
    }
    // The edit box does not take the drop as text: the handler decides what the box holds.
    EXPECT_EQ(qobject_cast<QLineEdit*>(w.control(1000))->text(), QString());
    EXPECT_EQ(Tail(handler.log, start),
              (std::vector<std::string>{"drop /tmp/高さ/map.ms2", "drop /tmp/高さ/map.ms2"}));
    w.EndDialog(IDCANCEL);
  });
}

TEST_F(QtWindowTest, EndDialogDuringInitNeverShowsTheWindow) {
  TestHandler handler;
  // 7 is neither IDOK nor IDCANCEL, so the result can only have come from this call. The window
  // still gets its "destroy", although `act` did not run.
  handler.onInit = [](Window& w) { w.EndDialog(7); };
  bool opened = false;
  const int result = Run(handler, [&](QtWindow&) { opened = true; });
  EXPECT_EQ(result, 7);
  EXPECT_FALSE(opened);
  EXPECT_EQ(handler.log, (std::vector<std::string>{"init", "destroy"}));
}

TEST(QtFileDialog, NameFiltersComeFromTheFilterString) {
  struct Case {
    const char* filter;
    QStringList expected;
  };
  // Texts and patterns alternate between the bars. Each pattern is listed in lower and then upper
  // case, so "*.Bmp" becomes "*.bmp *.BMP", while "*" has no letters and comes once. A text with
  // no pattern field after it, as in "A", gives no filter.
  const Case cases[] = {
      {"Meshes|*.ms2||", {QStringLiteral("Meshes (*.ms2 *.MS2)")}},
      // Spaces around the patterns go; a pattern given in both spellings comes once each.
      {"MS2/BMP|*.ms2; *.MS2 ;*.Bmp||", {QStringLiteral("MS2/BMP (*.ms2 *.MS2 *.bmp *.BMP)")}},
      {"A|*.a|B|*.b;*.c||", {QStringLiteral("A (*.a *.A)"), QStringLiteral("B (*.b *.B *.c *.C)")}},
      {"All|*||", {QStringLiteral("All (*)")}},
      // The list ends at the first empty text; an entry without patterns lists every file.
      {"A|*.a||B|*.b||", {QStringLiteral("A (*.a *.A)")}},
      {"A| ; ||", {QStringLiteral("A (*)")}},
      {"A", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileDialogNameFilters(c.filter), c.expected) << c.filter;
  }
}

TEST(QtGuide, HasASectionForEachHelpContext) {
  // This is a plain TEST without the fixture's SetUp, so it checks for the application itself.
  TestApp();
  const QString guide = FindGuide();
  ASSERT_FALSE(guide.isEmpty());
  QFile file(guide);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(file.readAll());
  for (unsigned context : {0x20066u, 0x20064u}) {
    const QUrl url = GuideUrl(guide, context);
    EXPECT_TRUE(url.isLocalFile());
    EXPECT_EQ(url.toLocalFile(), guide);
    // The fragment of the URL must be the exact id of an element in the guide. The closing quote
    // is part of the search, so a longer id that merely begins the same does not match.
    const QString anchor = QStringLiteral("id=\"%1\"").arg(url.fragment());
    EXPECT_TRUE(html.contains(anchor)) << anchor.toStdString();
  }
  EXPECT_EQ(GuideUrl(guide, 0x20066u).fragment(), QStringLiteral("0x20066"));
}

}  // namespace
}  // namespace korvane::platform::qt
