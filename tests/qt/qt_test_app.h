// The one QApplication of the Qt tests, offscreen unless the caller chose a platform. It lives
// from before the first test to after the last, and is destroyed before the program exits (a
// QApplication left to static destruction crashes on the way out).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace korvane::platform::qt {

class QtTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[17] = "korvane_qt_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kQtTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

inline void TestApp() {
  ASSERT_NE(QApplication::instance(), nullptr);
}

}  // namespace korvane::platform::qt
