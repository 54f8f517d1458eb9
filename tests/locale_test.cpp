// The user's locale changes nothing that the window shows or reads: under a locale whose
// decimal separator is a comma, numbers are still written and read with a point.
#include <clocale>
#include <string>

#include "tests/main_dialog_fixture.h"

namespace korvane::testing {
namespace {

class CommaLocaleTest : public MainDialogTest {
 protected:
  void SetUp() override {
    const char* current = std::setlocale(LC_ALL, nullptr);
    saved = current ? current : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
      GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed (locale-gen de_DE.UTF-8); "
                      "the comma-decimal case did not run";
    }
    MainDialogTest::SetUp();
  }
  void TearDown() override { std::setlocale(LC_ALL, saved.c_str()); }

  std::string saved;
};

TEST_F(CommaLocaleTest, NumbersLookAsInTheCLocale) {
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 30.0);
  ASSERT_EQ(std::string(probe), "30,0") << "the locale in force writes a comma";

  // Heights with a decimal point; the azimuth box after 左回転 (40) and 右回転 twice (10).
  Display(dir.Write("points.ms2", "1\n0.0,0.0\n4,2\n4,1.5\n4,2.25\n"));
  EXPECT_EQ(grid().minHeight(), 1.5f);
  EXPECT_EQ(grid().maxHeight(), 2.25f);
  EXPECT_EQ(window.control(1026).text, " 30.0");
  window.PostCommand(1017);
  window.PostCommand(1017);
  window.Run();
  EXPECT_EQ(window.control(1026).text, " 10.0");
  EXPECT_EQ(window.timers().at(1), 1200u);
}

}  // namespace
}  // namespace korvane::testing
