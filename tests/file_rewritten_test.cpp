// Another process rewrites the displayed MS2 file in place ten times a second while the viewer,
// with auto refresh on, keeps displaying it. The viewer must come through (no crash, leak or hang)
// and, once the writer stops, show exactly korvane-render's picture of the final file.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/headless/headless_window.h"
#include "render/viewport_image.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "tests/main_dialog_fixture.h"
#include "ui/main_dialog.h"

extern char** environ;

namespace korvane {
namespace {

// A rolling surface of single-cell runs; each variant differs everywhere.
std::string Surface(int nx, int ny, int variant) {
  std::string text = "1\n0.0,0.0\n" + std::to_string(nx) + "," + std::to_string(ny) + "\n";
  char run[32];
  for (int y = 0; y < ny; ++y) {
    for (int x = 0; x < nx; ++x) {
      const double h = 40 + 30 * std::sin(x * 0.07 + variant) * std::cos(y * 0.05 - variant);
      std::snprintf(run, sizeof run, "1,%.2f\n", h < 25 ? 0.0 : h);
      text += run;
    }
  }
  return text;
}

TEST(FileRewrittenUnderTheViewer, EndsShowingTheFinalFile) {
  testing::TempDir dir;
  for (int v = 0; v < 3; ++v) {
    // Appended, not "v" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) about that insert.
    std::string name = "v";
    name.append(std::to_string(v)).append(".ms2");
    dir.Write(name, Surface(220, 160, v));
  }
  dir.Write("final.ms2", Surface(220, 160, 7));
  const std::string data = dir.Write("data.ms2", Surface(220, 160, 0));

  // The writer: 30 rewrites in place, ten a second, then, a second later, the final version, so
  // that its write time falls in a second of its own (the viewer compares whole seconds).
  const std::string script = "cd '" + dir.path().string() +
                             "' && for i in $(seq 1 30); do cat v$((i % 3)).ms2 > data.ms2; "
                             "sleep 0.1; done; sleep 1.05; cat final.ms2 > data.ms2";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  pid_t writer = 0;
  ASSERT_EQ(::posix_spawn(&writer, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
            0);

  ui::ProgramState state;
  ui::MainDialog dialog(state);
  platform::headless::HeadlessWindow window(res::MainDialogTemplate());
  window.Open(dialog);  // auto refresh and water on
  window.SetWindowText(res::kEditFileName, data);
  window.SetWindowText(res::kEditRedrawTiming, "10");

  int status = 0;
  int ticks = 0;
  while (::waitpid(writer, &status, WNOHANG) == 0) {
    ASSERT_TRUE(window.FireTimer(1));
    window.Run();
    ++ticks;
    ::usleep(3000);
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The writer has stopped: the next tick sees the final write time and displays the file.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(window.FireTimer(1));
    window.Run();
  }
  EXPECT_GT(ticks, 30);
  EXPECT_GE(window.timerSets.size(), 4u);  // the start, and a Display for each new second

  // korvane-render's picture of the final file, with the same view and boxes.
  const std::string ppm = dir.File("final.ppm");
  // Appended piece by piece: GCC 12 takes a chain of + on a short string for an overflow
  // (-Warray-bounds) once the test's headers come precompiled.
  std::string command = "'";
  command += KORVANE_RENDER_BIN;
  command += "' -o '" + ppm + "' '" + dir.File("final.ms2") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string expected = test::ReadAll(ppm);
  const std::string header = "P6\n630 442\n255\n";
  ASSERT_EQ(expected.size(), header.size() + 630u * 442u * 3u);

  const std::vector<std::uint8_t> rgb = ui::DialogPictureRgb(window.image());
  const std::string got = header + std::string(rgb.begin(), rgb.end());
  EXPECT_TRUE(got == expected) << "the viewport differs from korvane-render's picture";
  EXPECT_EQ(state.scene.grid.nx(), 220);

  window.PostCommand(platform::IDOK);
  EXPECT_TRUE(window.Run());
}

}  // namespace
}  // namespace korvane
