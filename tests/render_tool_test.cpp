// korvane-render as its users run it: series and turntables frame by frame against single
// pictures, the same bytes with any number of jobs, and every way a run can fail.
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <webp/demux.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "data/gdal_reader.h"
#include "render/color_map.h"
#include "tests/main_dialog_fixture.h"
#include "tests/test_files.h"

// Runs the korvane-render binary as a child process and judges it from outside, by its exit
// status, its standard error and the files it leaves in a temporary folder. Tests write small
// inputs, start the tool through RunTool and decode its PPM, PNG or WebP output to plain RGB
// bytes. Frames of longer runs are compared with SinglePicture, which starts the tool again for
// one file and one azimuth. The helpers delete their scratch files, because several tests compare
// the folder's whole list of names. The environment declared here goes to the child, so a variable
// set by a test reaches the tool.
extern char** environ;

namespace korvane {
namespace {

using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// The picture size the decoders below expect. The header text in SinglePicture and the header
// length in PpmPixels spell out the same numbers, so all of them have to change together.
constexpr int kWidth = 630;
constexpr int kHeight = 442;

// A hilly surface of single-cell runs; each variant differs everywhere.
std::string Hills(int nx, int ny, int variant) {
  // The grid's size stands on the third line, and after it comes one "count,height" run per cell,
  // row after row: 40 x 30 cells give 1200 runs. The wave stays between 5 and 35, and heights
  // below 12 are written as 0, which can leave level ground among the slopes.
  std::string text = "1\n0.0,0.0\n" + std::to_string(nx) + "," + std::to_string(ny) + "\n";
  char run[32];
  for (int y = 0; y < ny; ++y) {
    for (int x = 0; x < nx; ++x) {
      const double h = 20 + 15 * std::sin(x * 0.21 + variant) * std::cos(y * 0.17 - variant);
      std::snprintf(run, sizeof run, "1,%.2f\n", h < 12 ? 0.0 : h);
      text += run;
    }
  }
  return text;
}

// What one run came to. A status of -1 means the child was not started; otherwise it is the exit
// code, or 128 plus the signal number if a signal ended the child, so a crash cannot pass for the
// expected 1 or 2.
struct Result {
  int status = -1;
  std::string err;
};

// Runs korvane-render with these arguments; standard error is kept, standard output dropped.
Result RunTool(const TempDir& dir, const std::vector<std::string>& args) {
  // The error text goes through a file rather than a pipe, so the parent need not drain anything
  // while the child runs and a long message cannot block it.
  const std::string errFile = dir.File("stderr.txt");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // The argument vector holds bare pointers into args and must end with a null pointer. The
  // strings outlive the call, and the casts are there because posix_spawn takes pointers to
  // non-const char.
  std::vector<char*> argv{const_cast<char*>(KORVANE_RENDER_BIN)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  Result result;
  // posix_spawn returns 0 on success and an error number otherwise. It takes the path as given,
  // without a search through PATH, and passes on environ as it stands at this moment.
  if (::posix_spawn(&pid, KORVANE_RENDER_BIN, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Exit code 2 stays 2, while a child ended by signal 11 gives 139.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read after waitpid, when the child has ended and its error text is complete. The file is then
  // removed so that it does not turn up in a later FilesIn.
  result.err = test::ReadAll(errFile);
  std::filesystem::remove(errFile);
  return result;
}

// Azimuth as text that reads back as the very same double.
std::string Exact(double value) {
  // Seventeen significant digits are enough to bring back any IEEE double unchanged. The longest
  // such text, as in -1.7976931348623157e+308, has 24 characters and fits the buffer.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The RGB bytes of korvane-render's single picture of file at this azimuth.
Bytes SinglePicture(const TempDir& dir, const std::string& file, double azimuth,
                    const std::vector<std::string>& options) {
  // A fixed scratch name, reused by each call and removed once read. Callers can therefore list
  // the folder afterwards and find no trace of the comparison picture.
  const std::string out = dir.File("single.ppm");
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--azimuth", Exact(azimuth), "-o", out, file});
  const Result r = RunTool(dir, args);
  // EXPECT and not ASSERT, since ASSERT returns without a value and so does not compile in a
  // function that returns one. On a failed run the code goes on to the header check below.
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string ppm = test::ReadAll(out);
  std::filesystem::remove(out);
  const std::string header = "P6\n630 442\n255\n";
  // The picture has to be exactly the 15 bytes of header and 630 x 442 x 3 = 835380 bytes of
  // pixels. With another size or header the result is empty.
  if (ppm.size() != header.size() + kWidth * kHeight * 3 || ppm.compare(0, header.size(), header))
    return {};
  return Bytes(ppm.begin() + static_cast<std::ptrdiff_t>(header.size()), ppm.end());
}

Bytes PpmPixels(const std::string& path) {
  const std::string ppm = test::ReadAll(path);
  // The length of the header: 3 bytes for "P6", 8 for the size and 4 for the greatest value, line
  // ends included. The header is skipped without a check of its text; a different pixel count
  // shows when the caller compares the bytes.
  constexpr std::size_t kHeader = 15;  // "P6\n630 442\n255\n"
  if (ppm.size() < kHeader) return {};
  return Bytes(ppm.begin() + kHeader, ppm.end());
}

// The RGB bytes of a PNG, decoded by libpng; empty unless it is a 630 x 442 picture.
Bytes PngPixels(const std::string& path) {
  png_image image{};
  // libpng's simplified interface requires the version to be set, and the rest of the structure
  // zeroed, before the first call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // The format has to be chosen after the header is read and before PNG_IMAGE_SIZE, which works
  // out the buffer's size from it: three bytes a pixel here, whatever the file itself stores.
  image.format = PNG_FORMAT_RGB;
  Bytes rgb(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, so the bytes line up with those of a PPM. The
  // size is checked as well, because a well-formed PNG of other dimensions must also count as a
  // failure.
  const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) &&
                  image.width == kWidth && image.height == kHeight;
  png_image_free(&image);
  return ok ? rgb : Bytes{};
}

// A decoded animation. When the decoder cannot be made, the frames stay empty and loops keeps 99,
// which cannot be mistaken for 0, WebP's value for repeating forever.
struct Animation {
  std::vector<Bytes> frames;  // RGB
  std::vector<int> endsMs;    // when each frame ends
  std::uint32_t loops = 99;
  std::uint32_t width = 0, height = 0;
};

// An animated WebP decoded by libwebp's demuxer, frame by frame.
Animation DecodeWebp(const std::string& path) {
  const std::string bytes = test::ReadAll(path);
  // WebPData only points at the bytes and does not own them, so the string has to live until the
  // decoder is deleted at the end.
  WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  // The initialiser fills in the defaults, so it has to run before any field is set.
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  Animation anim;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (!decoder) return anim;
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  anim.loops = info.loop_count;
  anim.width = info.canvas_width;
  anim.height = info.canvas_height;
  while (WebPAnimDecoderHasMoreFrames(decoder)) {
    std::uint8_t* rgba = nullptr;
    int end = 0;
    // Each call gives the whole composed canvas, not just the part that changed, and the time in
    // milliseconds at which the frame ends. The pixels belong to the decoder and are overwritten
    // by the next call, hence the copy below. A frame that fails to decode ends the loop, and the
    // shorter list shows up in the caller's count.
    if (!WebPAnimDecoderGetNext(decoder, &rgba, &end)) break;
    Bytes rgb;
    rgb.reserve(static_cast<std::size_t>(info.canvas_width) * info.canvas_height * 3);
    for (std::size_t i = 0; i < std::size_t{info.canvas_width} * info.canvas_height; ++i) {
      // Takes the first three of every four bytes and drops the alpha, so that the frame can be
      // compared directly with the RGB of a PPM.
      rgb.insert(rgb.end(), rgba + 4 * i, rgba + 4 * i + 3);
    }
    anim.frames.push_back(std::move(rgb));
    anim.endsMs.push_back(end);
  }
  WebPAnimDecoderDelete(decoder);
  return anim;
}

// The names directly inside the folder, without descending: a subfolder counts as one name and its
// contents stay unseen. Tests that care about the contents look there themselves.
std::set<std::string> FilesIn(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Frame j of files x frames with --turn: the file j / frames at azimuth a0 + j * turn, written
// to its numbered name, and nothing else written.
TEST(RenderToolFrames, EachFrameIsTheSinglePictureOfItsFileAndAzimuth) {
  // The rows cover one file with one frame, a turntable, a plain series, and both together. They
  // include an azimuth beyond a full circle, a turn of 0.1 that has no exact binary form, and
  // quarter turns that go from 0 to 360.
  const struct {
    int files;
    int frames;
    double azimuth;
    double turn;
    std::vector<std::string> options;
  } cases[] = {
      {1, 1, 30, 0, {}},
      {1, 5, 30, -4, {}},
      {3, 1, 30, 10, {"--gradient"}},
      {2, 3, -400, -4, {"--hidden-lines"}},
      {2, 2, 30, 0.1, {"--no-water"}},
      {1, 5, 0, 90, {"--gradient", "--hidden-lines", "--zoom", "3"}},  // past every order border
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + " files x " + std::to_string(c.frames) +
                 " frames, turn " + Exact(c.turn));
    TempDir dir;
    std::vector<std::string> files;
    for (int f = 0; f < c.files; ++f) {
      // Even numbers become MS2 files and odd ones BMP, so a run of several files also changes
      // reader on the way. The content depends on f, which makes a frame drawn from the wrong file
      // show as a difference.
      files.push_back(
          f % 2 ? dir.Write("in" + std::to_string(f) + ".bmp", testing::BmpBytes(50 + f, 30, 5 * f))
                : dir.Write("in" + std::to_string(f) + ".ms2", Hills(40, 30, f)));
    }
    // Taken before the run, so that whatever is added later must be one of the numbered frames.
    const std::set<std::string> inputs = FilesIn(dir);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--frames", std::to_string(c.frames), "--turn", Exact(c.turn),
                             "--azimuth", Exact(c.azimuth), "-q", "-o", dir.File("f%03d.ppm")});
    args.insert(args.end(), files.begin(), files.end());
    const Result r = RunTool(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    std::set<std::string> expected = inputs;
    // Frames are numbered across the whole run, file by file. With 2 files of 3 frames, j = 4
    // belongs to file 4 / 3 = 1, and its azimuth is -400 + 4 * -4 = -416: the turn goes on from
    // one file to the next and does not start again.
    for (int j = 0; j < c.files * c.frames; ++j) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d.ppm", j);
      expected.insert(name);
      const Bytes frame = PpmPixels(dir.File(name));
      // Multiplied out from the start rather than added up frame by frame, since repeated addition
      // could round to another double. The pictures are compared byte for byte, so the azimuth has
      // to be the very same number on both sides.
      const double azimuth = c.azimuth + j * c.turn;
      EXPECT_TRUE(frame == SinglePicture(dir, files[j / c.frames], azimuth, c.options))
          << "frame " << j << " differs from the picture at azimuth " << Exact(azimuth);
    }
    // Equality catches both a frame not written and a file too many. It relies on RunTool and
    // SinglePicture having removed their own scratch files.
    EXPECT_EQ(FilesIn(dir), expected);
  }
}

// A series, one PNG per file, and a turntable in one WebP: each frame as its single picture.
TEST(RenderToolFrames, SeriesOfPngsAndTurntableWebp) {
  TempDir dir;
  // The mixed case of the endings is deliberate: the kind of a file has to be recognised whatever
  // the case of its letters.
  const std::vector<std::string> files = {dir.Write("a.ms2", Hills(60, 45, 0)),
                                          dir.Write("b.BMP", testing::BmpBytes(64, 40, 3)),
                                          dir.Write("c.Ms2", Hills(60, 45, 2))};
  // In the pattern %d is the frame number and %% a literal percent sign, so the first picture is
  // named "s0%.png". Neither --azimuth nor --turn is given, which ties the defaults to the 30
  // degrees asked of SinglePicture below for all three files.
  std::vector<std::string> args = {"--gradient", "-q", "-o", dir.File("s%d%%.png")};
  args.insert(args.end(), files.begin(), files.end());
  Result r = RunTool(dir, args);
  ASSERT_EQ(r.status, 0) << r.err;
  for (int j = 0; j < 3; ++j) {
    const Bytes png = PngPixels(dir.File("s" + std::to_string(j) + "%.png"));
    // Checked first because PngPixels and SinglePicture both return an empty vector on failure,
    // and two empty vectors would compare equal.
    ASSERT_FALSE(png.empty()) << "s" << j << "%.png";
    EXPECT_TRUE(png == SinglePicture(dir, files[static_cast<std::size_t>(j)], 30, {"--gradient"}))
        << "series frame " << j;
  }

  // Six frames of -60 degrees make one full turn from the default 30: 30, -30, -90 and so on down
  // to -270.
  r = RunTool(dir, {"--frames", "6", "--turn", "-60", "--fps", "4", "--hidden-lines", "-q", "-o",
                    dir.File("turn.webp"), files[0]});
  ASSERT_EQ(r.status, 0) << r.err;
  const Animation anim = DecodeWebp(dir.File("turn.webp"));
  EXPECT_EQ(anim.loops, 0u);  // forever
  EXPECT_EQ(anim.width, 630u);
  EXPECT_EQ(anim.height, 442u);
  ASSERT_EQ(anim.frames.size(), 6u);
  // At 4 frames a second each frame lasts 1000 / 4 = 250 ms, and the list holds the running end
  // times, not the durations.
  EXPECT_EQ(anim.endsMs, (std::vector<int>{250, 500, 750, 1000, 1250, 1500}));
  for (int j = 0; j < 6; ++j) {
    // Exact equality with the single picture also requires the WebP to be stored without loss.
    EXPECT_TRUE(anim.frames[static_cast<std::size_t>(j)] ==
                SinglePicture(dir, files[0], 30 - 60.0 * j, {"--hidden-lines"}))
        << "turntable frame " << j;
  }
}

// Frames drawn on one thread or on several give the same files, byte for byte.
TEST(RenderToolFrames, AnyNumberOfJobsWritesTheSameBytes) {
  TempDir dir;
  const std::string a = dir.Write("a.ms2", Hills(120, 90, 1));
  const std::string b = dir.Write("b.bmp", testing::BmpBytes(100, 80, 7));
  // One job comes first and serves as the reference for the other two. The job count is part of
  // each output name, so the runs do not overwrite one another.
  for (const char* jobs : {"1", "2", "3"}) {
    const std::string j = jobs;
    Result r = RunTool(dir, {"-j", j, "--frames", "9", "--turn", "-40", "--gradient",
                             "--hidden-lines", "-o", dir.File("t" + j + ".webp"), a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunTool(dir, {"-j", j, "--frames", "4", "--turn", "7.5", "-o",
                      dir.File("n" + j + "_%02d.png"), a, b});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const std::string webp = test::ReadAll(dir.File("t1.webp"));
  // Without this check the comparisons below could hold between files that are all empty.
  ASSERT_FALSE(webp.empty());
  // Two files of 9 frames each give 18, which shows that the reference animation is complete
  // before the others are measured against it.
  EXPECT_EQ(DecodeWebp(dir.File("t1.webp")).frames.size(), 18u);
  for (const char* j : {"2", "3"}) {
    EXPECT_TRUE(test::ReadAll(dir.File(std::string("t") + j + ".webp")) == webp) << "-j " << j;
    // Two files of 4 frames give the numbers 00 to 07.
    for (int k = 0; k < 8; ++k) {
      char one[32], other[32];
      std::snprintf(one, sizeof one, "n1_%02d.png", k);
      std::snprintf(other, sizeof other, "n%s_%02d.png", j, k);
      const std::string expected = test::ReadAll(dir.File(one));
      ASSERT_FALSE(expected.empty()) << one;
      EXPECT_TRUE(test::ReadAll(dir.File(other)) == expected) << other;
    }
  }
}

// The numbered files of parts 1/N to N/N of a run are those of the whole run, byte for byte,
// whether a share ends inside a file or holds no frame at all; a part reads only the files of
// its own frames.
TEST(RenderToolFrames, PartsOfARunTogetherWriteTheWholeRun) {
  // Five frames do not divide evenly by 2 parts. Three files of 2 frames halve to 3 frames each,
  // which cuts the second file in two. Two frames over 3 parts leave at least one part with
  // nothing to draw, and that run must still exit with 0.
  const struct {
    int files;
    int frames;
    int parts;
  } cases[] = {{1, 5, 2}, {3, 2, 2}, {2, 3, 4}, {1, 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + " files x " + std::to_string(c.frames) + " frames in " +
                 std::to_string(c.parts) + " parts");
    TempDir dir;
    std::vector<std::string> files;
    for (int f = 0; f < c.files; ++f) {
      files.push_back(dir.Write("in" + std::to_string(f) + ".ms2", Hills(40, 30, f)));
    }
    // Options shared by the whole run and its parts. Only --part and the output name may differ,
    // or the bytes could not be expected to match.
    const std::vector<std::string> common = {
        "--frames", std::to_string(c.frames), "--turn", "-25", "--gradient", "-q"};
    std::vector<std::string> args = common;
    args.insert(args.end(), {"-o", dir.File("whole%03d.png")});
    args.insert(args.end(), files.begin(), files.end());
    Result r = RunTool(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // Each part into a folder of its own, so that a part that drew more than its share shows.
    std::multiset<std::string> partNames;
    for (int part = 1; part <= c.parts; ++part) {
      const std::string folder = "part" + std::to_string(part);
      std::filesystem::create_directory(dir.path() / folder);
      args = common;
      args.insert(args.end(), {"--part", std::to_string(part) + "/" + std::to_string(c.parts), "-o",
                               dir.File(folder + "/f%03d.PNG")});
      args.insert(args.end(), files.begin(), files.end());
      r = RunTool(dir, args);
      ASSERT_EQ(r.status, 0) << r.err;
      for (const auto& entry : std::filesystem::directory_iterator(dir.path() / folder)) {
        const std::string name = entry.path().filename().string();
        // The three digits after the "f". The upper-case ending of the part files also shows that
        // the output's kind is recognised whatever its case.
        partNames.insert(name.substr(1, 3));
        const std::string whole = test::ReadAll(dir.File("whole" + name.substr(1, 3) + ".png"));
        // The test for an empty reference makes a part fail when it writes a number that the whole
        // run does not have.
        EXPECT_TRUE(!whole.empty() && test::ReadAll(entry.path().string()) == whole)
            << folder << "/" << name << " differs from the whole run's";
      }
    }
    // A multiset, because a frame drawn by two parts then appears twice and breaks the equality; a
    // plain set would hide it.
    std::multiset<std::string> wholeNames;
    for (const std::string& name : FilesIn(dir)) {
      if (name.starts_with("whole")) wholeNames.insert(name.substr(5, 3));
    }
    EXPECT_EQ(wholeNames.size(), static_cast<std::size_t>(c.files * c.frames));
    EXPECT_EQ(partNames, wholeNames);
  }

  TempDir dir;
  const std::string good = dir.Write("good.ms2", Hills(30, 20, 0));
  const std::string missing = dir.File("missing.ms2");
  // Two files of 2 frames are 4 in all, so part 1/2 holds frames 0 and 1, both of the first file.
  // It has to succeed although the second path names no file.
  Result r =
      RunTool(dir, {"--frames", "2", "--part", "1/2", "-o", dir.File("f%d.ppm"), good, missing});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"good.ms2", "f0.ppm", "f1.ppm"}));
  // Part 2/2 holds frames 2 and 3, which belong to the absent file, so the same arguments now fail
  // on opening it.
  r = RunTool(dir, {"--frames", "2", "--part", "2/2", "-o", dir.File("g%d.ppm"), good, missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "korvane-render: " + missing + ": No such file or directory\n");
}

// Usage errors exit 2; a file that cannot be read or an output that cannot be written exits 1
// with "korvane-render: NAME: reason". Neither leaves any output behind, not even in part.
// A slope rising to the east, in map view (straight down, north up, one pixel a cell): cell
// (x, y) of a 60 x 40 grid lands on pixel (285 + x, 241 - y).
std::string EastwardSlope() {
  std::string text = "1\n0.0,0.0\n60,40\n";
  for (int y = 0; y < 40; ++y) {
    // Heights run from 100 at x = 0, where y is a multiple of 3, to 100 + 7 * 59 + 2 = 515 at x =
    // 59, where y % 3 is 2. The colour maps in the tests below are built for exactly 100 to 515,
    // so a change to this formula has to be carried over there.
    for (int x = 0; x < 60; ++x) text += "1," + std::to_string(100 + 7 * x + y % 3) + "\n";
  }
  return text;
}
// These options are what makes the pixel positions given above hold: at elevation 0 height does
// not shift a dot, and zoom 1 puts neighbouring cells one pixel apart. The grid's middle cell (30,
// 20) lands on (315, 221).
const std::vector<std::string> kMapView = {"--elevation", "0", "--zoom", "1", "--no-water"};

TEST(RenderToolColour, EveryPresetDrawsAndViridisBrightensWithHeight) {
  TempDir dir;
  const std::string slope = dir.Write("slope.ms2", EastwardSlope());
  // The picture without a colour map, which each preset and the hillshading have to differ from.
  const Bytes plain = SinglePicture(dir, slope, 0.0, kMapView);
  ASSERT_FALSE(plain.empty());
  auto at = [](const Bytes& rgb, int x, int y) {
    // Three bytes a pixel, row by row from the top: pixel (285, 241) starts at byte (241 * 630 +
    // 285) * 3 = 456345.
    const std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 3;
    return std::array<int, 3>{rgb[i], rgb[i + 1], rgb[i + 2]};
  };
  for (const std::string& name : render::ColorMap::PresetNames()) {
    SCOPED_TRACE(name);
    std::vector<std::string> options = kMapView;
    options.insert(options.end(), {"--colormap", name});
    const Bytes picture = SinglePicture(dir, slope, 0.0, options);
    ASSERT_EQ(picture.size(), plain.size());
    EXPECT_NE(picture, plain);
    // The checks that follow rest on viridis growing lighter from end to end, so the other presets
    // are held only to drawing something different.
    if (name != "viridis") continue;
    // Along a row, west to east: the lightness (Rec. 601 luma) never falls and rises overall.
    double last = -1.0, first = -1.0;
    for (int x = 0; x < 60; ++x) {
      // The row of cells with y = 20, whose heights climb evenly by 7 from 102 to 515.
      const auto [r, g, b] = at(picture, 285 + x, 241 - 20);
      const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
      if (first < 0) first = luma;
      // The half unit of slack allows for colour channels being rounded to whole numbers, which
      // can lower the luma slightly between neighbours. At the first cell last is still -1, so the
      // check passes there.
      EXPECT_GE(luma, last - 0.5) << "x " << x;
      last = luma;
    }
    EXPECT_GT(last - first, 100.0);
    // The ends of the map: viridis's first and last colours.
    const render::ResolvedColorMap map(*render::ColorMap::Preset("viridis"), 100, 515, {});
    auto colour = [](std::array<int, 3> c) {
      // Red goes into the lowest byte, then green, then blue, the order the map's own colours are
      // compared in: (1, 2, 3) becomes 0x030201.
      return static_cast<platform::Colour>(c[0] | c[1] << 8 | c[2] << 16);
    };
    EXPECT_EQ(colour(at(picture, 285, 241)), map.At(100));
    // Cell (59, 38) is one of the highest, as 38 % 3 is 2 and its height is therefore 515; cell
    // (0, 0) above is one of the lowest, with 100.
    EXPECT_EQ(colour(at(picture, 285 + 59, 241 - 38)), map.At(515));
  }
  // Hillshading alone keeps the greens' hue and darkens the slope facing away from the light.
  std::vector<std::string> shaded = kMapView;
  // No --colormap is given here, so a difference from the plain picture can come from the shading
  // alone.
  shaded.insert(shaded.end(), {"--hillshade", "--light", "270,30"});
  EXPECT_NE(SinglePicture(dir, slope, 0.0, shaded), plain);
}

// The legend: a bar at the right of every picture, whatever its size, with the map's greatest
// height's colour at its head and its least's at its foot.
TEST(RenderToolColour, TheLegendBarStandsAtTheRightAtAnySize) {
  TempDir dir;
  const std::string slope = dir.Write("slope.ms2", EastwardSlope());
  // Built over 100 to 515 like the map in the test above, so that its two end colours can be
  // looked for in the picture.
  const render::ResolvedColorMap map(*render::ColorMap::Preset("magma"), 100, 515, {});
  for (const auto& size : {std::pair{630, 442}, std::pair{1920, 1080}}) {
    const int w = size.first, h = size.second;  // plain names: clang 14 captures no binding
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const std::string out = dir.File("legend.ppm");
    const Result r = RunTool(dir, {"--colormap", "magma", "--legend", "--size",
                                   std::to_string(w) + "x" + std::to_string(h), "-o", out, slope});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string ppm = test::ReadAll(out);
    const std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    // Has to hold before pixel is used, since that lambda indexes into the text without checking
    // bounds.
    ASSERT_EQ(ppm.size(), header.size() + static_cast<std::size_t>(w) * h * 3);
    auto pixel = [&](int x, int y) {
      // Read as unsigned bytes: a plain char may be signed, and a channel above 127 would then
      // turn negative and spoil the shifts.
      const auto* p = reinterpret_cast<const std::uint8_t*>(ppm.data() + header.size()) +
                      (static_cast<std::size_t>(y) * w + x) * 3;
      return static_cast<platform::Colour>(p[0] | p[1] << 8 | p[2] << 16);
    };
    int bar = -1;
    // Searches columns from the right edge to the middle and stops at the first that looks like a
    // bar. It keeps the uppermost pixel of the greatest height's colour and the lowest pixel of
    // the least's.
    for (int x = w - 1; x >= w / 2 && bar < 0; --x) {
      int top = -1, bottom = -1;
      for (int y = 0; y < h; ++y) {
        if (top < 0 && pixel(x, y) == map.At(515)) top = y;
        if (pixel(x, y) == map.At(100)) bottom = y;
      }
      // The two ends must lie more than half the picture apart, over 221 rows at a height of 442,
      // so that stray dots close together do not count. It also demands the greatest height at the
      // top, which a bar drawn upside down would fail.
      if (top >= 0 && bottom > top + h / 2) bar = x;
    }
    // From column 472 at a width of 630 and from 1440 at 1920. If no column qualified, bar is
    // still -1 and fails here too.
    EXPECT_GE(bar, w * 3 / 4) << "no bar in the right quarter";
  }
}

TEST(RenderToolErrors, ExitStatusMessageAndNothingLeftBehind) {
  TempDir dir;
  const std::string good = dir.Write("good.ms2", Hills(30, 20, 0));
  const std::string bmp = dir.Write("good.bmp", testing::BmpBytes(30, 20));
  // An otherwise whole BMP with just its first signature byte changed, so the signature is the one
  // thing the reader can object to.
  dir.Write("notbm.bmp", "XM" + testing::BmpBytes(30, 20).substr(2));
  dir.Write("bad.ms2", "1\n0.0,0.0\n4,3\n4,1.0\n2,1.0\n");  // ends in the second line
  dir.Write("badrun.ms2", "1\n0,0\n3,1\n1,1\n1,x\n1,2\n");  // "1,x" reads as a count alone
  // 100000 x 100000 is 10000000000 cells, above the default limit of 268435456. The single run
  // that follows is far too little data, yet the complaint has to be about the size.
  dir.Write("big.ms2", "1\n0.0,0.0\n100000,100000\n1,1.0\n");
  // Run below with a cell limit raised above its 1000000000000 cells, so it gets past that check
  // and is refused for memory: at 4 bytes a cell it needs 4000000000000 bytes, or 3.6 TiB.
  dir.Write("huge.ms2", "1\n0.0,0.0\n1000000,1000000\n1,1.0\n");
  std::string bigBmp = testing::BmpBytes(30, 20);
  for (const int at : {18, 22}) {  // width and height 100000 (0x186A0)
    // The four bytes of each number go in lowest first, as BMP stores them. The pixel data still
    // belongs to a 30 x 20 picture, so the refusal has to come from the header's size.
    bigBmp[at] = '\xA0', bigBmp[at + 1] = '\x86', bigBmp[at + 2] = '\x01', bigBmp[at + 3] = 0;
  }
  dir.Write("big.bmp", bigBmp);
  // One file stops just after the signature and the next at 40 bytes, past the width and height
  // but short of the 54 that the two standard headers take. Both must be reported as ending inside
  // the header.
  dir.Write("cut.bmp", "BMxx");
  dir.Write("cut2.bmp", testing::BmpBytes(30, 20).substr(0, 40));
  dir.Write("notes.txt", "hello\n");
  dir.Write("plain.txt", "x");
  // Folders named like an input and an output: these paths exist and have a proper ending, but
  // cannot be read or written as files.
  std::filesystem::create_directory(dir.path() / "folder.bmp");
  std::filesystem::create_directory(dir.path() / "taken.png");
  const std::string missing = dir.File("missing.ms2");
  const std::string out = dir.File("out.png");
  const std::string webp = dir.File("out.webp");
  const std::string numbered = dir.File("f%02d.png");

  // One run of the tool per row. The message is a prefix of the expected error text, so rows can
  // leave out a tail that depends on the machine or on the usage hint; a row whose message ends in
  // a newline fixes the whole first line.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;          // what stderr starts with
    const char* maxCells = nullptr;  // KORVANE_MAX_CELLS for the run, where set
  } cases[] = {
      // Usage errors.
      {{}, 2, "korvane-render: no FILE given"},
      {{"--frames", "0", "-o", out, good}, 2, "korvane-render: --frames: must be at least 1"},
      {{"--frames", "-3", "-o", out, good}, 2, "korvane-render: --frames: must not be negative"},
      {{"--frames", "ten", "-o", out, good}, 2, "korvane-render: --frames: not a whole number"},
      {{"--frames", "2.5", "-o", webp, good}, 2, "korvane-render: --frames: not a whole number"},
      {{"--frames", "99999999999999999999", "-o", webp, good},
       2,
       "korvane-render: --frames: at most 100000"},
      {{"--frames", "60000", "-o", numbered, good, bmp},
       2,
       "korvane-render: 2 files of 60000 frames are more than the 100000"},
      {{"--frames", "3601", "-o", webp, good},
       2,
       "korvane-render: 3601 frames are more than the 3600 a WebP may hold"},
      {{"--fps", "0", "-o", webp, good}, 2, "korvane-render: --fps: from 0.01 to 1000"},
      {{"--fps", "fast", "-o", webp, good}, 2, "korvane-render: --fps: not a number"},
      {{"--turn", "nan", "-o", webp, good}, 2, "korvane-render: --turn: not a finite number"},
      {{"-j", "0", "-o", out, good}, 2, "korvane-render: -j: must be at least 1"},
      {{"--jobs", "-2", "-o", out, good}, 2, "korvane-render: --jobs: must not be negative"},
      {{"--zoom"}, 2, "korvane-render: --zoom: a value is missing"},
      {{"--zoom", "x", good}, 2, "korvane-render: --zoom: not a number"},
      {{"--bogus", good}, 2, "korvane-render: unknown option: --bogus"},
      {{"--frames", "2", "-o", out, good}, 2, "korvane-render: 2 frames need an OUT ending in"},
      {{"-o", out, good, bmp}, 2, "korvane-render: 2 frames need an OUT ending in"},
      {{"-o", dir.File("f%s.png"), good}, 2, "korvane-render: OUT: a % starts a frame number"},
      {{"-o", dir.File("f%-3d.png"), good}, 2, "korvane-render: OUT: a % starts a frame number"},
      {{"-o", dir.File("f%5.2d.png"), good}, 2, "korvane-render: OUT: a % starts a frame number"},
      {{"-o", dir.File("f%d_%d.png"), good}, 2, "korvane-render: OUT: more than one frame number"},
      {{"-o", dir.File("f%n.png"), good}, 2, "korvane-render: OUT: a % starts a frame number"},
      {{"-o", dir.File("f%d.webp"), good}, 2, "korvane-render: OUT: numbered frames are PNG"},
      {{"--csv", dir.File("g.csv"), good, bmp}, 2, "korvane-render: --csv writes the grid of one"},
      {{good}, 2, "korvane-render: nothing to do: give -o OUT for pictures, --info"},
      {{"--gradient", "-q", good, bmp}, 2, "korvane-render: nothing to do"},
      {{"--gradient=yes", "-o", out, good}, 2, "korvane-render: --gradient takes no value"},
      {{"--az", "10", "-o", out, good}, 2, "korvane-render: unknown option: --az"},
      // Colours: a colour file at fault names itself and its line; an unknown name lists the
      // maps; the light and the range are checked.
      {{"--colormap", dir.Write("bad.clr", "# heights\n0 0 0 0\n50% 10 20 300\n"), "-o", out, good},
       2,
       "korvane-render: " + dir.File("bad.clr") + ":3: red, green and blue must be whole numbers"},
      {{"--colormap", "rainbow", "-o", out, good},
       2,
       "korvane-render: --colormap: \"rainbow\" is neither a colour map (terrain, viridis, "
       "cividis, magma, gray, greens) nor a colour file"},
      {{"--colormap", dir.path().string(), "-o", out, good}, 2, "korvane-render: " + dir.path().string()},
      {{"--light", "400,45", "--hillshade", "-o", out, good}, 2, "korvane-render: --light: AZ,ALT"},
      {{"--light", "315", "--hillshade", "-o", out, good}, 2, "korvane-render: --light: AZ,ALT"},
      {{"--light", "315,-1", "--hillshade", "-o", out, good}, 2, "korvane-render: --light: AZ,ALT"},
      {{"--colormap-range", "5,5", "--colormap", "gray", "-o", out, good},
       2,
       "korvane-render: --colormap-range: LO,HI"},
      {{"--legend", "-o", out, good}, 2, "korvane-render: --legend shows the colour map"},
      // Output names of a kind that is not written.
      {{"-o", dir.File("out.jpg"), good}, 2, "korvane-render: OUT: written as .png, .ppm, .webp"},
      {{"-o", dir.File("out.JPG"), good}, 2, "korvane-render: OUT: written as .png, .ppm, .webp"},
      {{"-o", dir.File("out.tif"), good}, 2, "korvane-render: OUT: written as .png, .ppm, .webp"},
      {{"-o", dir.File("png"), good}, 2, "korvane-render: OUT: written as .png, .ppm, .webp"},
      {{"--frames", "2", "-o", dir.File("f%d.jpg"), good},
       2,
       "korvane-render: OUT: numbered frames are written as .png or .ppm"},
      // View values: finite, zoom and emphasis greater than 0.
      {{"--azimuth", "nan", "-o", out, good}, 2, "korvane-render: --azimuth: not a finite number"},
      {{"--azimuth", "1e400", "-o", out, good}, 2, "korvane-render: --azimuth: not a finite"},
      {{"--elevation", "-inf", "-o", out, good}, 2, "korvane-render: --elevation: not a finite"},
      {{"--zoom", "0", "-o", out, good}, 2, "korvane-render: --zoom: must be greater than 0"},
      {{"--zoom", "-2", "-o", out, good}, 2, "korvane-render: --zoom: must be greater than 0"},
      {{"--zoom=inf", "-o", out, good}, 2, "korvane-render: --zoom: not a finite number"},
      {{"--emphasis", "-5", "-o", out, good},
       2,
       "korvane-render: --emphasis: must be greater than"},
      {{"--emphasis", "-0", "-o", out, good},
       2,
       "korvane-render: --emphasis: must be greater than"},
      {{"--azimuth", "1e308", "--turn", "1e308", "--frames", "3", "-o", webp, good},
       2,
       "korvane-render: --turn: the azimuth of the last frame is not a finite number"},
      // Shares of a run.
      {{"--part", "0/2", "-o", numbered, good}, 2, "korvane-render: --part: I/N, the I-th of N"},
      {{"--part", "3/2", "-o", numbered, good}, 2, "korvane-render: --part: I/N, the I-th of N"},
      {{"--part", "1/0", "-o", numbered, good}, 2, "korvane-render: --part: I/N, the I-th of N"},
      {{"--part", "1", "-o", numbered, good}, 2, "korvane-render: --part: I/N, the I-th of N"},
      {{"--part", "1/2/3", "-o", numbered, good}, 2, "korvane-render: --part: I/N, the I-th of N"},
      {{"--part", "1/2", "--frames", "4", "-o", webp, good},
       2,
       "korvane-render: --part: a WebP needs the whole run in one process"},
      {{"--part", "1/2", "-o", out, good}, 2, "korvane-render: --part shares numbered frames"},
      {{"--part", "1/2", "--info", good}, 2, "korvane-render: --part shares numbered frames"},
      // Files that cannot be read.
      {{"-o", out, missing}, 1, "korvane-render: " + missing + ": No such file or directory\n"},
      // Any other name is a raster where the build reads them (GDAL's reason when it cannot
      // read it), and a name of no kind where it does not; an empty name has no kind either way.
      {{"-o", out, dir.File("notes.txt")},
       1,
       "korvane-render: " + dir.File("notes.txt") +
           (data::GdalBuilt() ? ": not recognized as a supported file format.\n"  // named once
                              : ": neither an MS2 nor a BMP file name (the last three letters "
                                "tell the kind); this build reads MS2 and BMP files only (built "
                                "without GDAL)\n")},
      {{"-o", out, ""}, 1, "korvane-render: : neither an MS2 nor a BMP file name"},
      {{"--info", dir.File("notes.txt")}, 1, "korvane-render: " + dir.File("notes.txt") + ": "},
      {{"-o", out, dir.File("notbm.bmp")},
       1,
       "korvane-render: " + dir.File("notbm.bmp") + ": not a BMP image (no \"BM\" signature)\n"},
      {{"-o", out, dir.File("folder.bmp")},
       1,
       "korvane-render: " + dir.File("folder.bmp") + ": is a folder\n"},
      {{"-o", out, dir.File("bad.ms2")},
       1,
       "korvane-render: " + dir.File("bad.ms2") +
           ": the file ends after line 5: expected \"count,height\" (grid line 2 of 3, run 2)\n"},
      {{"--info", dir.File("badrun.ms2")},
       1,
       "korvane-render: " + dir.File("badrun.ms2") +
           ": line 5: expected \"count,height\" (grid line 1 of 1, run 3), found \"x\"\n"},
      // Grids that cannot be held, and a BMP that ends inside its header.
      {{"-o", out, dir.File("big.ms2")},
       1,
       "korvane-render: " + dir.File("big.ms2") +
           ": 100000 x 100000 cells is over the limit of 268435456 (set KORVANE_MAX_CELLS to "
           "raise it)\n"},
      {{"--info", dir.File("big.bmp")},
       1,
       "korvane-render: " + dir.File("big.bmp") + ": 100000 x 100000 cells is over the limit of 1000"
           " (set KORVANE_MAX_CELLS to raise it)\n",
       "1000"},
      {{"--csv", dir.File("g.csv"), dir.File("huge.ms2")},
       1,
       "korvane-render: " + dir.File("huge.ms2") + ": 1000000 x 1000000 cells need 3.6 TiB, more "
           "than the ",
       "99999999999999"},
      {{"-o", out, dir.File("cut.bmp")},
       1,
       "korvane-render: " + dir.File("cut.bmp") + ": the file ends inside its BMP header"},
      {{"-o", out, dir.File("cut2.bmp")},
       1,
       "korvane-render: " + dir.File("cut2.bmp") + ": the file ends inside its BMP header"},
      // A series stops at the file it cannot read, and leaves none of its frames.
      {{"--frames", "3", "-o", numbered, good, bmp, missing, good},
       1,
       "korvane-render: " + missing + ": No such file or directory\n"},
      {{"--frames", "3", "-o", webp, good, dir.File("bad.ms2")},
       1,
       "korvane-render: " + dir.File("bad.ms2") + ": "},
      // Outputs that cannot be written.
      {{"-o", dir.File("nofolder/out.png"), good},
       1,
       "korvane-render: " + dir.File("nofolder/out.png") + ": No such file or directory\n"},
      {{"-o", dir.File("plain.txt/out.webp"), good},
       1,
       "korvane-render: " + dir.File("plain.txt/out.webp") + ": Not a directory\n"},
      {{"-o", dir.File("taken.png"), good},
       1,
       "korvane-render: " + dir.File("taken.png") + ": Is a directory\n"},
      {{"--csv", dir.File("g.csv"), "-o", dir.File("nofolder/out.png"), good},
       1,
       "korvane-render: " + dir.File("nofolder/out.png") + ": No such file or directory\n"},
      {{"--csv", dir.File("nofolder/g.csv"), good},
       1,
       "korvane-render: " + dir.File("nofolder/g.csv") + ": No such file or directory\n"},
  };
  // Taken after the table, because building it also writes bad.clr into the folder. An earlier
  // snapshot would make each row look as if it had left that file behind.
  const std::set<std::string> before = FilesIn(dir);
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE("korvane-render" + line);
    // Set in this process, since the child inherits its environment, and cleared again after the
    // run so that the next row works with the default limit.
    if (c.maxCells != nullptr) ::setenv("KORVANE_MAX_CELLS", c.maxCells, 1);
    const Result r = RunTool(dir, c.args);
    ::unsetenv("KORVANE_MAX_CELLS");
    EXPECT_EQ(r.status, c.status);
    // Compares the beginning of the text with the message. Output shorter than the message does
    // not compare equal, so an empty standard error fails as well.
    EXPECT_EQ(r.err.compare(0, c.message.size(), c.message), 0) << r.err;
    // Usage errors print two lines, other failures exactly one. Counting them also catches a
    // reason printed twice or extra noise from a library.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.status == 2 ? 2 : 1) << r.err;
    // The folder must hold the same names as before, so temporary files and the frames of a series
    // that broke off midway have to be gone too.
    EXPECT_EQ(FilesIn(dir), before);
    // FilesIn does not look inside subfolders, so anything left in the folder that stands in the
    // output's place has to be checked for separately.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "taken.png"));
  }
}

// A file that truly holds no cells is no error: its (empty) grid is drawn and described.
TEST(RenderToolErrors, FilesWithoutCellsStillRender) {
  TempDir dir;
  const std::string empty = dir.Write("empty.ms2", "1\n0.0,0.0\n0,0\n");
  const std::string out = dir.File("out.png");
  // A picture and a CSV are asked for in one run, so a grid without a lowest or highest cell has
  // to pass through both writers.
  const Result r = RunTool(dir, {"-o", out, "--csv", dir.File("g.csv"), empty});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // PngPixels gives an empty result unless the file decodes at 630 x 442, so this size shows that
  // a complete picture was written.
  EXPECT_EQ(PngPixels(out).size(), std::size_t{kWidth} * kHeight * 3);
  // With no cells the CSV is an empty text, without so much as a line end.
  EXPECT_EQ(test::ReadAll(dir.File("g.csv")), "");
}

}  // namespace
}  // namespace korvane
