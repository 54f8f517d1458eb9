// The mouse in the viewport, and keeping the picture (Ctrl+S, Ctrl+C): the drag and wheel
// arithmetic, the rule that movement arriving during a draw waits for one draw at its end, and
// saves that leave nothing behind when they fail.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/color_map.h"
#include "render/draw_mesh.h"
#include "render/viewport_image.h"
#include "tests/main_dialog_fixture.h"
#include "ui/picture_file.h"

namespace korvane::testing {
namespace {

// korvane-render's picture (binary PPM, header removed) of a file in a view.
std::string RenderedPicture(const TempDir& dir, const std::string& file, double azimuth,
                            double elevation, double zoom, int width = 630, int height = 442,
                            const std::string& options = "") {
  // The reference file has a fixed name, so each call with the same directory overwrites the last
  // one's picture.
  const std::string ppm = dir.File("reference.ppm");
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // std::to_string writes six decimals: 1.2 goes out as 1.200000, but 0.8333333333333334 would be
  // cut to 0.833333. Compare pictures at views that six decimals hold exactly. The options go in
  // unquoted so that one string can carry several; a path among them needs its own quotes.
  const std::string command = std::string("'") + KORVANE_RENDER_BIN + "' -o '" + ppm +
                              "' --azimuth " + std::to_string(azimuth) + " --elevation " +
                              std::to_string(elevation) + " --zoom " + std::to_string(zoom) +
                              " --size " + size + " " + options + " '" + file + "'";
  // A failure comes back as a short text, which cannot equal a picture of width * height * 3
  // bytes, so the caller's comparison fails instead of passing by accident.
  if (std::system(command.c_str()) != 0) return "korvane-render failed";
  const std::string header =
      "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  // The header must match byte for byte before it is cut off. For 630 x 442 it is "P6", "630 442"
  // and "255" with their line ends, 15 bytes in all.
  const std::string bytes = test::ReadAll(ppm);
  if (bytes.compare(0, header.size(), header) != 0) return "not a " + size + " PPM";
  return bytes.substr(header.size());
}

std::string AsString(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The directory iterator gives no fixed order, so the names are sorted to be comparable with a
// literal list. Folders are listed as well as files.
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class MouseTest : public MainDialogTest {
 protected:
  // The file is displayed before the baseline is taken, so drawsBefore includes that draw, and the
  // busy changes it caused are dropped. Tests then count from a finished picture.
  void SetUp() override {
    MainDialogTest::SetUp();
    file = dir.Write("hill.ms2", Ms2Text(40, 30));
    Display(file);
    drawsBefore = Draws();
    window.busyChanges.clear();
  }

  std::string file;
  int drawsBefore = 0;
};

TEST_F(MouseTest, DragAndWheelChangeTheViewAsTheButtonsDo) {
  struct Step {
    bool wheel;
    int a, b;  // drag: dx, dy; wheel: delta, unused
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    double azimuth, elevation, zoom;
    int draws;
  };
  // A pixel is worth half a degree: 40 to the right take 20 off the azimuth, 30 - 20 = 10, and 20
  // down add 10 to the elevation. The diagonal sums to dx 8 and dy -10, giving 30 - 4 = 26 and 30
  // - 5 = 25. A notch is 120 units and multiplies or divides the zoom by 1.2, so 240 gives 1.44.
  // After 180 one notch is used and 60 kept, which the -60 cancels.
  const Case cases[] = {
      {"40 pixels right turns as 右回転", {{false, 40, 0}}, 10.0, 30.0, 1.0, 1},
      {"20 pixels left", {{false, -20, 0}}, 40.0, 30.0, 1.0, 1},
      {"20 pixels down tilts as 下", {{false, 0, 20}}, 30.0, 40.0, 1.0, 1},
      // The second and third move arrive while the first one's draw pumps: one more draw.
      {"a diagonal in three moves",
       {{false, 3, -1}, {false, 4, -2}, {false, 1, -7}},
       26.0,
       25.0,
       1.0,
       2},
      {"a notch away is 拡大", {{true, 120, 0}}, 30.0, 30.0, 1.2, 1},
      {"a notch toward is 縮小", {{true, -120, 0}}, 30.0, 30.0, 0.8333333333333334, 1},
      {"two half notches add up", {{true, 60, 0}, {true, 60, 0}}, 30.0, 30.0, 1.2, 1},
      {"half a notch does nothing yet", {{true, 60, 0}}, 30.0, 30.0, 1.0, 0},
      {"two notches at once", {{true, 240, 0}}, 30.0, 30.0, 1.44, 1},
      {"a notch and a half, then half back", {{true, 180, 0}, {true, -60, 0}}, 30.0, 30.0, 1.2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The scene is shared by the cases, so the view goes back to its defaults while the loaded
    // grid stays.
    state.scene.view = {};
    ui::MainDialog fresh(state);  // no part of a wheel notch left over from another case
    platform::headless::HeadlessWindow w(res::MainDialogTemplate());
    w.Open(fresh);
    for (const Step& s : c.steps) {
      if (s.wheel) {
        w.PostMouseWheel(s.a);
      } else {
        w.PostMouseDrag(s.a, s.b);
      }
    }
    w.Run();
    EXPECT_EQ(view().azimuth, c.azimuth);
    EXPECT_EQ(view().elevation, c.elevation);
    EXPECT_EQ(view().zoom, c.zoom);
    EXPECT_EQ(view().emphasis, 0.6);
    // Opening arms timer 1 once and each draw arms it again, so the settings less one are the
    // draws of this window.
    EXPECT_EQ(static_cast<int>(w.timerSets.size()) - 1, c.draws);
  }
}

TEST_F(MouseTest, MovementDuringADrawIsAppliedInOneDrawWhenItEnds) {
  // The first move draws; four more moves and a notch come in while that draw pumps.
  const int first = window.pumpCount;
  window.onPump = [&](int pumpIndex) {
    // Pumps 0 to 3 of the first draw each add a drag and pump 4 adds the notch. The pumps of the
    // second draw have higher numbers and add nothing, so the test ends.
    if (pumpIndex - first < 4) window.PostMouseDrag(10, 2);
    if (pumpIndex - first == 4) window.PostMouseWheel(120);
  };
  window.PostMouseDrag(10, 0);
  window.Run();
  window.onPump = nullptr;

  EXPECT_EQ(Draws(), drawsBefore + 2) << "one draw for the first move, one for all the rest";
  EXPECT_EQ(window.maxPumpDepth, 1) << "no draw ran inside another";
  // The drags sum to dx 10 + 4 * 10 = 50 and dy 4 * 2 = 8: 30 - 25 = 5 and 30 + 4 = 34.
  EXPECT_EQ(view().azimuth, 5.0);
  EXPECT_EQ(view().elevation, 34.0);
  EXPECT_EQ(view().zoom, 1.2);
  EXPECT_EQ(window.busyChanges, (std::vector<bool>{true, false})) << "busy once, throughout";
  // Comparing inside EXPECT_TRUE keeps a failure from printing two whole pictures.
  EXPECT_TRUE(AsString(ui::DialogPictureRgb(window.image())) ==
              RenderedPicture(dir, file, 5.0, 34.0, 1.2))
      << "the picture after the drag differs from korvane-render's at the summed angles";
}

class PictureTest : public MouseTest {
 protected:
  void SetUp() override {
    MouseTest::SetUp();
    dialog.SetPngEncoder([this](int w, int h, const std::vector<std::uint8_t>& rgb) {
      encoded.push_back(rgb);
      return encoderWorks ? std::vector<std::uint8_t>{'P', 'N', 'G', static_cast<std::uint8_t>(w),
                                                      static_cast<std::uint8_t>(h)}
                          : std::vector<std::uint8_t>{};
    });
  }

  // The answer is queued before the command runs, since the save dialog takes it during Run. With
  // no answer queued the dialog counts as cancelled.
  void Save(const std::string& path) {
    window.saveFileAnswers.push_back(path);
    window.PostCommand(platform::kCommandSavePicture);
    window.Run();
  }

  // The encoder reads this through the fixture at each call, so a test can switch it between
  // saves.
  bool encoderWorks = true;
  std::vector<std::vector<std::uint8_t>> encoded;
};

TEST_F(PictureTest, SaveWritesTheEncodedViewportUnderTheChosenName) {
  std::filesystem::create_directory(dir.File("out"));
  const std::string target = dir.File("out/hill.png");
  // The temporary stream is closed at the end of this statement, so the old file is complete on
  // disk before the save replaces it.
  std::ofstream(target) << "an older picture";
  Save(target);

  ASSERT_EQ(window.saveDialogs.size(), 1u);
  EXPECT_EQ(window.saveDialogs[0].proposedName, dir.File("hill.png"));
  EXPECT_EQ(window.saveDialogs[0].filter, "PNG 画像 (*.png)|*.png||");
  ASSERT_EQ(encoded.size(), 1u);
  EXPECT_TRUE(encoded[0] == ui::DialogPictureRgb(window.image()));
  // The low bytes are 630 - 512 = 118 and 442 - 256 = 186.
  EXPECT_EQ(test::ReadAll(target), std::string("PNG") + char(630 & 0xFF) + char(442 & 0xFF));
  // The folder holds the target and nothing else, so no temporary file is left beside it.
  EXPECT_EQ(FilesIn(dir.File("out")), (std::vector<std::string>{"hill.png"}));
  EXPECT_TRUE(window.messageBoxes.empty());

  window.PostCommand(platform::kCommandSavePicture);  // Cancel in the dialog: nothing happens
  window.Run();
  EXPECT_EQ(encoded.size(), 1u);
}

TEST_F(PictureTest, AFailedSaveLeavesNothingAndSaysWhy) {
  std::filesystem::create_directory(dir.File("out"));
  // A folder under the target's name lets the save get as far as putting the file in place and
  // fail there.
  std::filesystem::create_directory(dir.File("out/taken.png"));
  struct Case {
    const char* what;
    std::string path;
    bool encoderWorks;
    const char* reason;
  };
  const Case cases[] = {
      {"the folder does not exist", dir.File("missing/hill.png"), true,
       "保存先のフォルダーが見つかりません。"},
      {"a folder has the name (the rename fails)", dir.File("out/taken.png"), true,
       "同じ名前のフォルダーがあります。"},
      {"the encoder fails", dir.File("out/hill.png"), false, "PNG 形式に変換できませんでした。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window.messageBoxes.clear();
    encoderWorks = c.encoderWorks;
    Save(c.path);
    ASSERT_EQ(window.messageBoxes.size(), 1u);
    EXPECT_EQ(window.messageBoxes[0].text,
              "画像を保存できませんでした。\n\n" + c.path + "\n" + c.reason);
    EXPECT_EQ(window.messageBoxes[0].style, platform::MB_OK | platform::MB_ICONWARNING);
    // The list is the same after all three cases: the folder made above is still there, and
    // neither a partial picture nor a temporary file has joined it.
    EXPECT_EQ(FilesIn(dir.File("out")), (std::vector<std::string>{"taken.png"}));
    EXPECT_FALSE(std::filesystem::exists(dir.File("missing")));
  }
}

TEST_F(PictureTest, SaveAndCopyAskedDuringADrawTakeThePictureAfterIt) {
  const int first = window.pumpCount;
  window.onPump = [&](int pumpIndex) {
    // Both commands arrive in the middle of the draw. The next pump checks that neither has acted
    // yet, as the viewport then holds an unfinished picture.
    if (pumpIndex - first == 2) {
      window.PostCommand(platform::kCommandCopyPicture);
      window.PostCommand(platform::kCommandSavePicture);
      window.saveFileAnswers.push_back(dir.File("during.png"));
    }
    if (pumpIndex - first == 3) {
      EXPECT_TRUE(window.clipboard.empty()) << "the copy waits for the draw to end";
      EXPECT_TRUE(window.saveDialogs.empty()) << "the save waits for the draw to end";
    }
  };
  window.PostCommand(1016);  // 左回転
  window.Run();
  window.onPump = nullptr;

  // The viewport after the draw is the reference: the clipboard and the encoder must both have
  // received these pixels.
  const std::vector<std::uint8_t> finished = ui::DialogPictureRgb(window.image());
  ASSERT_EQ(window.clipboard.size(), 1u);
  EXPECT_EQ(window.clipboard[0].width, 630);
  EXPECT_EQ(window.clipboard[0].height, 442);
  EXPECT_TRUE(window.clipboard[0].rgb == finished);
  // The command turned the azimuth by 10 degrees, from 30 to 40.
  EXPECT_TRUE(AsString(finished) == RenderedPicture(dir, file, 40.0, 30.0, 1.0));
  ASSERT_EQ(encoded.size(), 1u);
  EXPECT_TRUE(encoded[0] == finished);
  EXPECT_TRUE(std::filesystem::exists(dir.File("during.png")));

  window.clipboardAvailable = false;
  window.PostCommand(platform::kCommandCopyPicture);
  window.Run();
  // The box list was not cleared, so a count of one also shows that the copy and the save above
  // raised no message.
  ASSERT_EQ(window.messageBoxes.size(), 1u);
  EXPECT_EQ(window.messageBoxes[0].text, "画像をクリップボードにコピーできませんでした。");
}

TEST(PictureNameTest, TheDisplayedFilesNameWithPng) {
  // The extension is what follows the last dot of the last path part: "out.step7.BMP" loses just
  // ".BMP", and the dot in the folder "v1.2" does not count. A name that is nothing but a leading
  // dot and letters is kept whole, and an empty name falls back to "korvane.png".
  const std::pair<const char*, const char*> cases[] = {
      {"Data05.ms2", "Data05.png"},
      {"/home/u/sim/out.step7.BMP", "/home/u/sim/out.step7.png"},
      {"/data/v1.2/terrain", "/data/v1.2/terrain.png"},
      {".ms2", ".ms2.png"},
      {"", "korvane.png"},
  };
  for (const auto& [file, picture] : cases) EXPECT_EQ(ui::PictureNameFor(file), picture) << file;
}

// The window grown by 550 x 458 pixels: once the resizes settle (timer 2, restarted by each), one
// draw at the viewport's new size, 1180 x 900, which is korvane-render --size's picture of the
// same view; Ctrl+S and Ctrl+C take that picture, and one asked before the resize has settled
// waits for the draw at the new size.
TEST_F(PictureTest, AGrownWindowIsDrawnAtItsViewportsSizeOnceTheResizeSettles) {
  int width = 0;
  int height = 0;
  window.GetClientSize(width, height);
  // Both sizes are taken from the original client size, so the second replaces the first and does
  // not add to it.
  window.PostResize(width + 200, height + 10);
  window.PostResize(width + 550, height + 458);
  window.Run();
  EXPECT_EQ(Draws(), drawsBefore) << "no draw while the size changes";
  EXPECT_EQ(window.timers().count(ui::MainDialog::kResizeTimerId), 1u);
  // Two settings but one running timer: the second resize restarted the wait of 100 ms.
  EXPECT_EQ(std::count(window.timerSets.begin(), window.timerSets.end(),
                       std::make_pair(ui::MainDialog::kResizeTimerId, 100u)),
            2);
  // The image already has the window's new width, although the scene has not been drawn at that
  // size yet.
  EXPECT_EQ(window.image().width, width + 550);

  // The settling timer is fired by hand, so the test does not depend on real time.
  ASSERT_TRUE(window.FireTimer(ui::MainDialog::kResizeTimerId));
  window.Run();
  EXPECT_EQ(Draws(), drawsBefore + 1);
  EXPECT_EQ(window.timers().count(ui::MainDialog::kResizeTimerId), 0u);
  const std::vector<std::uint8_t> grown = ui::DialogPictureRgb(window.image());
  // The viewport grows by as much as the window: 630 + 550 = 1180 and 442 + 458 = 900, with three
  // bytes a pixel.
  EXPECT_EQ(grown.size(), std::size_t{1180} * 900 * 3);
  EXPECT_TRUE(AsString(grown) == RenderedPicture(dir, file, 30.0, 30.0, 1.0, 1180, 900))
      << "the grown viewport differs from korvane-render --size 1180x900";

  window.PostCommand(platform::kCommandCopyPicture);
  window.Run();
  ASSERT_EQ(window.clipboard.size(), 1u);
  EXPECT_EQ(window.clipboard[0].width, 1180);
  EXPECT_EQ(window.clipboard[0].height, 900);
  EXPECT_TRUE(window.clipboard[0].rgb == grown);

  // Back to a smaller size and saved at once: drawn at that size first.
  window.PostResize(width + 10, height + 20);
  window.Run();
  Save(dir.File("small.png"));
  // The save did not wait for the timer: it brought the draw forward, and the timer is gone
  // afterwards without having been fired, so no further draw follows.
  EXPECT_EQ(Draws(), drawsBefore + 2);
  ASSERT_EQ(encoded.size(), 1u);
  // 630 + 10 = 640 and 442 + 20 = 462, so the encoder got the new size and not the 1180 x 900
  // picture.
  EXPECT_EQ(encoded[0].size(), std::size_t{640} * 462 * 3);
  EXPECT_TRUE(AsString(encoded[0]) == RenderedPicture(dir, file, 30.0, 30.0, 1.0, 640, 462));
  EXPECT_EQ(window.timers().count(ui::MainDialog::kResizeTimerId), 0u);
}

using PictureMenuTest = MouseTest;

// The picture's right-click menu: each choice redraws the picture with it, as korvane-render
// draws the same options, and the next menu shows it checked.
TEST_F(PictureMenuTest, ChoicesRedrawAsKorvaneRenderDrawsThem) {
  const std::vector<std::uint8_t> plain = ui::DialogPictureRgb(window.image());
  const std::vector<std::string>& presets = render::ColorMap::PresetNames();
  // The menu command of a preset is the base id plus its place in the list, so the place is looked
  // up by name and survives a reordering.
  const int viridis = static_cast<int>(std::find(presets.begin(), presets.end(), "viridis") -
                                       presets.begin());
  // This searches the menu opened last. A missing item is reported as a failure of its own, so it
  // is not mistaken for an unchecked one.
  auto checked = [&](int command) {
    for (const platform::MenuItem& item : window.pictureMenus.back()) {
      if (item.command == command) return item.checked;
    }
    ADD_FAILURE() << "no item " << command;
    return false;
  };

  window.PostPictureMenu(res::kMenuColourPreset + viridis);
  window.Run();
  ASSERT_EQ(window.pictureMenus.size(), 1u);
  EXPECT_TRUE(checked(res::kMenuColourNone)) << "the menu as it stood when it opened";
  EXPECT_EQ(Draws(), drawsBefore + 1);
  EXPECT_TRUE(AsString(ui::DialogPictureRgb(window.image())) ==
              RenderedPicture(dir, file, 30.0, 30.0, 1.0, 630, 442, "--colormap viridis"));

  window.PostPictureMenu(res::kMenuHillshade);
  window.PostPictureMenu(res::kMenuLegend);
  window.PostPictureMenu(0);  // opened and closed without a choice
  window.Run();
  // The two choices draw once each and the menu closed without a choice draws nothing: 1 + 2 = 3.
  // That last menu was opened after both choices, so it shows their check marks.
  EXPECT_EQ(Draws(), drawsBefore + 3);
  EXPECT_TRUE(checked(res::kMenuColourPreset + viridis));
  EXPECT_FALSE(checked(res::kMenuColourNone));
  EXPECT_TRUE(checked(res::kMenuHillshade));
  EXPECT_TRUE(checked(res::kMenuLegend));
  EXPECT_TRUE(AsString(ui::DialogPictureRgb(window.image())) ==
              RenderedPicture(dir, file, 30.0, 30.0, 1.0, 630, 442,
                              "--colormap viridis --hillshade --legend"));

  // A colour file: one at fault says which line and keeps the map; a good one is drawn.
  window.openFileAnswers.push_back(dir.Write("bad.txt", "0 red\n100 0 0\n"));
  window.PostPictureMenu(res::kMenuColourFile);
  window.Run();
  ASSERT_EQ(window.messageBoxes.size(), 1u);
  EXPECT_NE(window.messageBoxes[0].text.find(dir.File("bad.txt") + ":2: "), std::string::npos)
      << window.messageBoxes[0].text;
  // A refused file causes no draw, so the picture and its colours stay as they were.
  EXPECT_EQ(Draws(), drawsBefore + 3);
  const std::string colours = dir.Write("ramp.txt", "0% 0 0 255\n100% 255 255 0\n");
  window.openFileAnswers.push_back(colours);
  window.PostPictureMenu(res::kMenuColourFile);
  window.PostPictureMenu(res::kMenuLegend);
  window.PostPictureMenu(res::kMenuHillshade);
  window.Run();
  EXPECT_EQ(window.openFileFilters.back(), res::kColourFileFilter);
  // The menu examined is the last of the three, opened after the file had been chosen.
  EXPECT_TRUE(checked(res::kMenuColourFile));
  // The two choices queued behind the file run in its draw's pumps: the legend they turn off is
  // not drawn when that draw ends.
  EXPECT_TRUE(AsString(ui::DialogPictureRgb(window.image())) ==
              RenderedPicture(dir, file, 30.0, 30.0, 1.0, 630, 442, "--colormap '" + colours + "'"));
  // None: today's picture again, also after the next read.
  window.PostPictureMenu(res::kMenuColourNone);
  window.Run();
  EXPECT_TRUE(ui::DialogPictureRgb(window.image()) == plain);
  // Reading the file again must not bring back a colour map that was switched off.
  Display(file);
  EXPECT_TRUE(ui::DialogPictureRgb(window.image()) == plain);
}

}  // namespace
}  // namespace korvane::testing
