// Display and file selection: the kind of a name, the file stamp, the reader, the palette and
// the draw; the open-file dialog and dropped files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/gdal_reader.h"
#include "tests/main_dialog_fixture.h"

namespace korvane::testing {
namespace {

using platform::MB_ICONWARNING;
using platform::MB_RETRYCANCEL;
using platform::headless::Message;

constexpr const char* kNotFound = "ファイルが見つかりません。";

// Every file here is written with this last-write time, so a recorded stamp shows.
class DisplayTest : public MainDialogTest {
 protected:
  void SetUp() override {
    MainDialogTest::SetUp();
    Preload();
  }

  // A grid already in memory, with a range, and a stamp from an earlier display.
  void Preload() {
    state.scene.grid.Release();
    state.scene.grid.Allocate(2, 2);
    state.scene.grid.SetCell(1, 1, 200.0f);
    state.scene.grid.UpdateRange();
    state.scene.palette = {};
    state.fileStamp = kEarlier;
    window.messageBoxes.clear();
  }

  std::string WriteStamped(const std::string& name, const std::string& bytes) {
    const std::string path = dir.Write(name, bytes);
    SetWriteTime(path, LocalSeconds(2021, 3, 4, 5, 6, 7), 250'000'000);
    return path;
  }

  bool PaletteIsBlack() const {
    for (auto entry : state.scene.palette.entries)
      if (entry != 0) return false;
    return true;
  }

  const platform::LocalTime kEarlier = StampOf(2001, 2, 3, 4, 5, 6);
  const platform::LocalTime kFileTime = StampOf(2021, 3, 4, 5, 6, 7);
};

TEST_F(DisplayTest, TheLastThreeCharactersChooseTheReader) {
  enum Kind { kMs2, kBmp, kNone };
  struct Case {
    std::string name;  // in the temporary folder; written with the content of `content`
    Kind content;
    Kind expected;
  };
  const std::vector<Case> cases = {
      {"Data05.ms2", kMs2, kMs2}, {"DATA05.MS2", kMs2, kMs2},    {"x.Ms2", kMs2, kMs2},
      {"mapms2", kMs2, kMs2},     {"map.bmp", kBmp, kBmp},       {"MAP.BMP", kBmp, kBmp},
      {"picturebmp", kBmp, kBmp}, {"notes.txt", kMs2, kNone},    {"map.bm", kBmp, kNone},
      {"map.bmp ", kBmp, kNone},  {"mesh.ms2.txt", kMs2, kNone}, {"mesh.sm2", kMs2, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    Preload();
    window.control(1028).text = "old";
    const std::string path =
        WriteStamped(c.name, c.content == kMs2 ? Ms2Text(4, 3) : BmpBytes(3, 2));
    const int before = Draws();
    Display(path);

    EXPECT_TRUE(window.messageBoxes.empty());
    EXPECT_EQ(Draws(), before + 1);
    EXPECT_FALSE(PaletteIsBlack()) << "rebuilt from the range before the draw";
    switch (c.expected) {
      case kMs2:
        EXPECT_EQ(grid().nx(), 4);
        EXPECT_EQ(grid().ny(), 3);
        EXPECT_EQ(window.control(1028).text, "4");
        EXPECT_TRUE(SameSecond(state.fileStamp, kFileTime));
        break;
      case kBmp:
        EXPECT_EQ(grid().nx(), 3);
        EXPECT_EQ(grid().ny(), 2);
        EXPECT_EQ(window.control(1028).text, "3");
        EXPECT_TRUE(SameSecond(state.fileStamp, kFileTime));
        break;
      case kNone:
        if (data::GdalBuilt()) {
          // Read as a raster: GDAL reads the BMP bytes, refuses the MS2 text (the grid stays);
          // the name is stamped for auto refresh either way.
          EXPECT_EQ(grid().nx(), c.content == kBmp ? 3 : 2);
          EXPECT_EQ(window.control(1028).text, c.content == kBmp ? "3" : "old");
          EXPECT_TRUE(SameSecond(state.fileStamp, kFileTime));
          break;
        }
        EXPECT_EQ(grid().nx(), 2) << "the grid in memory is drawn again";
        EXPECT_EQ(window.control(1028).text, "old");
        EXPECT_EQ(state.fileStamp, kEarlier);
        break;
    }
  }
}

// A tiled GeoTIFF cut short in its tiles (GDAL reads its header and its first tiles, then fails)
// is never shown as terrain: the grid, the size boxes and the picture stay as they were, as for
// any failed read. (A BMP's silent refusal is the same from the outside.)
TEST_F(DisplayTest, ACorruptRasterLeavesTheGridAndThePictureAsTheyWere) {
  if (!data::GdalBuilt()) GTEST_SKIP() << "built without GDAL";
  Display(WriteStamped("before.ms2", Ms2Text(6, 5)));
  const std::vector<std::uint32_t> picture = window.image().pixels;
  const int before = Draws();
  Display(std::string(KORVANE_TEST_DATA) + "/cut_tiles.tif");
  EXPECT_EQ(Draws(), before + 1);
  EXPECT_TRUE(window.messageBoxes.empty());
  EXPECT_EQ(grid().nx(), 6);
  EXPECT_EQ(grid().ny(), 5);
  EXPECT_EQ(window.control(1028).text, "6");
  EXPECT_EQ(window.control(1029).text, "5");
  EXPECT_TRUE(window.image().pixels == picture) << "the picture changed";
}

TEST_F(DisplayTest, ShortAndEmptyNamesReadNothing) {
  for (const std::string name : {"", "2", "s2", "p", "mp"}) {
    SCOPED_TRACE("name \"" + name + "\"");
    const int before = Draws();
    Display(name);
    EXPECT_TRUE(window.messageBoxes.empty());
    EXPECT_EQ(state.fileStamp, kEarlier);
    EXPECT_EQ(grid().nx(), 2);
    EXPECT_EQ(Draws(), before + 1);
    EXPECT_FALSE(PaletteIsBlack());
    state.scene.palette = {};
  }
}

TEST_F(DisplayTest, SelectsTheNameBeforeReadingIt) {
  const int selects = window.control(1000).selectAllCount;
  const int scrolls = window.control(1000).scrollCaretCount;
  Display("notes.txt");
  EXPECT_GE(window.control(1000).selectAllCount, selects + 1);
  EXPECT_GE(window.control(1000).scrollCaretCount, scrolls + 1);
}

TEST_F(DisplayTest, RecordsTheLocalWriteTimeOfTheFile) {
  const std::string path = dir.Write("stamp.ms2", Ms2Text(4, 3));
  SetWriteTime(path, LocalSeconds(2019, 12, 31, 23, 59, 58), 999'000'000);
  Display(path);
  EXPECT_EQ(state.fileStamp.year, 2019);
  EXPECT_EQ(state.fileStamp.month, 12);
  EXPECT_EQ(state.fileStamp.day, 31);
  EXPECT_EQ(state.fileStamp.hour, 23);
  EXPECT_EQ(state.fileStamp.minute, 59);
  EXPECT_EQ(state.fileStamp.second, 58);
  EXPECT_EQ(state.fileStamp.dayOfWeek, 2);  // a Tuesday
  EXPECT_EQ(state.fileStamp.milliseconds, 999);
}

TEST_F(DisplayTest, MissingMs2FileKeepsTheStampAndDrawsAfterTheMessage) {
  int drawsAtMessage = -1;
  window.onMessageBox = [&](const std::string&) { drawsAtMessage = Draws(); };
  const int before = Draws();
  Display(dir.File("missing.ms2"));
  EXPECT_EQ(state.fileStamp, kEarlier);
  ASSERT_EQ(window.messageBoxes.size(), 1u);
  EXPECT_EQ(window.messageBoxes[0].text, kNotFound);
  EXPECT_EQ(window.messageBoxes[0].style, MB_ICONWARNING | MB_RETRYCANCEL);
  EXPECT_EQ(drawsAtMessage, before);
  EXPECT_EQ(Draws(), before + 1);
  EXPECT_EQ(grid().nx(), 2) << "the previous grid stays and is drawn";
}

TEST_F(DisplayTest, MissingBmpFileKeepsTheStampSilently) {
  const int before = Draws();
  Display(dir.File("missing.bmp"));
  EXPECT_EQ(state.fileStamp, kEarlier);
  EXPECT_TRUE(window.messageBoxes.empty());
  EXPECT_EQ(grid().nx(), 2);
  EXPECT_EQ(Draws(), before + 1);
}

// A file that another program holds open for writing cannot be stamped, but is read all the same.
TEST_F(DisplayTest, FileOpenForWritingIsReadButNotStamped) {
  const std::string path = WriteStamped("busy.ms2", Ms2Text(5, 3));
  {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const bool leases = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    if (!leases) GTEST_SKIP() << "no file leases here: the time is read with a plain stat";
  }
  const int writer = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  Display(path);
  ::close(writer);
  EXPECT_EQ(state.fileStamp, kEarlier);
  EXPECT_EQ(grid().nx(), 5);
  EXPECT_TRUE(window.messageBoxes.empty());

  // Once the writer has closed it, the next tick finds a time unlike the stamp and displays it.
  window.FireTimer();
  window.Run();
  EXPECT_TRUE(SameSecond(state.fileStamp, kFileTime));
}

// A name of 300 characters is cut to its first 254 before anything looks at it.
TEST_F(DisplayTest, LongNamesAreCutTo254Characters) {
  std::string prefix = dir.path().string() + "/";
  const std::size_t room = 254 - prefix.size();
  ASSERT_GT(room, 120u) << "temporary folder name too long for this test";
  const std::string folder = prefix + std::string(room - 101, 'd');
  std::filesystem::create_directory(folder);

  struct Case {
    std::string fileName;  // 100 characters, so that folder + "/" + fileName is 254
    std::string tail;      // cut off
    bool read;
  };
  const Case cases[] = {
      {std::string(97, 'f') + "bmp", ".tail.txt", true},
      {std::string(97, 'g') + "txt", ".tail.ms2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    Preload();
    const std::string path = folder + "/" + c.fileName;
    ASSERT_EQ(path.size(), 254u);
    dir.Write(path.substr(prefix.size()), BmpBytes(3, 2));
    SetWriteTime(path, LocalSeconds(2021, 3, 4, 5, 6, 7));
    std::string name = path + c.tail;
    name += std::string(300 - name.size(), 'x');
    name.replace(name.size() - c.tail.size(), c.tail.size(), c.tail);
    ASSERT_EQ(name.size(), 300u);

    Display(name);
    EXPECT_TRUE(window.messageBoxes.empty());
    if (c.read || data::GdalBuilt()) {  // a name cut short of ".bmp" is read as a raster
      EXPECT_EQ(grid().nx(), 3);
      EXPECT_TRUE(SameSecond(state.fileStamp, kFileTime));
    } else {
      EXPECT_EQ(grid().nx(), 2);
      EXPECT_EQ(state.fileStamp, kEarlier);
    }
  }
}

TEST_F(DisplayTest, DrawsTheLoadedGridWithTheCurrentView) {
  state.scene.view.azimuth = -400.0;  // the layered draw shows it reduced into 0 .. 360
  Display(WriteStamped("view.ms2", Ms2Text(6, 5)));
  EXPECT_EQ(window.control(1026).text, "320.0");
  EXPECT_EQ(window.control(1028).text, "6");
  EXPECT_EQ(window.control(1029).text, "5");
  EXPECT_EQ(state.scene.view.azimuth, -400.0);
}

// File selection.

TEST_F(DisplayTest, SelectedFileGoesIntoTheBoxAndNothingElseHappens) {
  const std::string path = WriteStamped("chosen.bmp", BmpBytes(3, 2));
  const int selects = window.control(1000).selectAllCount;
  const int before = Draws();
  window.openFileAnswers.push_back(path);
  window.PostCommand(1025);
  window.Run();

  EXPECT_EQ(
      window.openFileFilters,
      std::vector<std::string>{
          "対象ファイル(グレースケールBMPファイル、MS2ファイル) (*.bmp;*.ms2)|*.bmp; *.ms2|"
          "標高ラスタ(GeoTIFF、SRTM、ESRI ASCII、16ビットPNG・PGM など) "
          "(*.tif;*.tiff;*.hgt;*.asc;*.png;*.pgm;*.grd;*.vrt;*.dem;*.img;*.bil;*.flt;*.gtx;*.nc;"
          "*.xyz)|*.tif; *.tiff; *.hgt; *.asc; *.png; *.pgm; *.grd; *.vrt; *.dem; *.img; *.bil; "
          "*.flt; *.gtx; *.nc; *.xyz|すべてのファイル (*)|*||"});
  EXPECT_EQ(window.control(1000).text, path);
  EXPECT_EQ(window.control(1000).selectAllCount, selects);
  EXPECT_EQ(Draws(), before);
  EXPECT_EQ(grid().nx(), 2);
  EXPECT_EQ(state.fileStamp, kEarlier);

  // With auto refresh on, the next tick displays it.
  window.FireTimer();
  window.Run();
  EXPECT_EQ(grid().nx(), 3);
  EXPECT_TRUE(SameSecond(state.fileStamp, kFileTime));
  EXPECT_EQ(Draws(), before + 1);
}

TEST_F(DisplayTest, CancelledFileSelectionLeavesTheBox) {
  window.control(1000).text = "keep.ms2";
  window.openFileAnswers.push_back(std::nullopt);
  window.PostCommand(1025);
  window.PostCommand(1025);  // no answer scripted: Cancel as well
  window.Run();
  EXPECT_EQ(window.openFileFilters.size(), 2u);
  EXPECT_EQ(window.control(1000).text, "keep.ms2");
  EXPECT_EQ(Draws(), 0);
  EXPECT_EQ(state.fileStamp, kEarlier);
}

TEST_F(DisplayTest, DroppedFileGoesIntoTheBoxLikeASelectedOne) {
  const std::string path = WriteStamped("dropped.ms2", Ms2Text(7, 3));
  window.Post({Message::kDropFile, 0, path, {}});
  window.Run();
  EXPECT_EQ(window.control(1000).text, path);
  EXPECT_EQ(Draws(), 0);
  EXPECT_EQ(grid().nx(), 2);

  window.FireTimer();
  window.Run();
  EXPECT_EQ(grid().nx(), 7);
  EXPECT_EQ(Draws(), 1);
}

}  // namespace
}  // namespace korvane::testing
