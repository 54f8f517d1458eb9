#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/readers.h"
#include "platform/headless/headless_window.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "tests/test_files.h"

namespace korvane::data {
namespace {

using platform::headless::HeadlessWindow;
using Bytes = std::vector<std::uint8_t>;

void Put16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

constexpr std::uint8_t kPad = 0xEE;  // padding bytes, larger than every pixel in the tests

// A BMP file as a paint program writes one: file header, 40-byte information header, a colour
// table of 256 entries (a gray ramp, or reds when gray is false), then the rows in file order,
// each padded with kPad to a multiple of 4 bytes. rowBytes is the stored length of a row before
// padding (the width for 8 bits per pixel).
std::string BmpFile(std::int32_t width, std::int32_t height, const std::vector<Bytes>& rows,
                    std::uint16_t bitsPerPixel = 8, bool gray = true) {
  std::string file(54, '\0');
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 10, 54 + 1024);
  Put32(file, 14, 40);
  Put32(file, 18, static_cast<std::uint32_t>(width));
  Put32(file, 22, static_cast<std::uint32_t>(height));
  Put16(file, 26, 1);
  Put16(file, 28, bitsPerPixel);
  for (int i = 0; i < 256; ++i) {
    const char level = static_cast<char>(i);
    file += gray ? std::string{level, level, level, '\0'} : std::string{'\0', '\0', level, '\0'};
  }
  for (const Bytes& row : rows) {
    std::string stored(row.begin(), row.end());
    while (stored.size() % 4 != 0) stored += static_cast<char>(kPad);
    file += stored;
  }
  Put32(file, 2, static_cast<std::uint32_t>(file.size()));
  return file;
}

// The first 30 bytes of a header, alone.
std::string Header(std::uint32_t offset, std::int32_t width, std::int32_t height) {
  std::string file(30, '\0');
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 10, offset);
  Put32(file, 14, 40);
  Put32(file, 18, static_cast<std::uint32_t>(width));
  Put32(file, 22, static_cast<std::uint32_t>(height));
  Put16(file, 26, 1);
  Put16(file, 28, 8);
  return file;
}

// What the reader must make of a file, worked out the plain way: one zero-filled row buffer of
// max(4000, stride) bytes that every read overwrites only as far as the file reaches.
struct Outcome {
  bool touched = false;
  std::string boxes;
  int nx = 0, ny = 0;
  std::vector<float> lines;  // grid line 0 first
};
Outcome Expected(const std::string& file) {
  Outcome out;
  std::size_t pos = 0;
  auto read = [&](std::uint8_t* to, std::size_t n) {
    const std::size_t have = pos < file.size() ? std::min(n, file.size() - pos) : 0;
    std::memcpy(to, file.data() + pos, have);
    pos += have;
  };
  Bytes header(30, 0);
  read(header.data(), 30);
  if (header[0] != 'B' || header[1] != 'M') return out;
  auto le32 = [&](int at) {
    return std::uint32_t{header[at]} | std::uint32_t{header[at + 1]} << 8 |
           std::uint32_t{header[at + 2]} << 16 | std::uint32_t{header[at + 3]} << 24;
  };
  const std::int32_t width = static_cast<std::int32_t>(le32(18));
  const std::int32_t height = static_cast<std::int32_t>(le32(22));
  const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
  out.touched = true;
  out.boxes = std::to_string(width) + " / " + std::to_string(rows);
  if (width < 0 || rows > INT32_MAX || std::int64_t{width} * rows > HeightGrid::kMaxCells)
    return out;
  out.nx = width;
  out.ny = static_cast<int>(rows);
  out.lines.assign(static_cast<std::size_t>(out.nx) * out.ny, 0.0f);
  if (out.ny == 0) return out;
  pos = le32(10);
  const std::size_t stride = (static_cast<std::size_t>(width) + 3) / 4 * 4;
  Bytes buffer(std::max<std::size_t>(4000, stride), 0);
  std::copy(header.begin(), header.end(), buffer.begin());
  for (int r = 0; r < out.ny; ++r) {
    read(buffer.data(), stride);
    const int line = height < 0 ? out.ny - 1 - r : r;
    for (int x = 0; x < out.nx; ++x)
      out.lines[static_cast<std::size_t>(line) * out.nx + x] = buffer[x];
  }
  return out;
}

struct Session {
  Session() : window(res::MainDialogTemplate()) {
    grid.Allocate(1, 1);
    grid.SetCell(0, 0, 7.0f);
    grid.UpdateRange();
    window.SetWindowText(res::kEditMeshX, "old x");
    window.SetWindowText(res::kEditMeshY, "old y");
  }
  void Read(const std::string& name) { BmpHeightReader::Read(window, grid, name); }
  void ReadBytes(const std::string& bytes) { Read(dir.Write("image.bmp", bytes)); }
  std::string Boxes() {
    return window.GetWindowText(res::kEditMeshX, 255) + " / " +
           window.GetWindowText(res::kEditMeshY, 255);
  }
  std::vector<float> Lines() const {
    std::vector<float> cells;
    for (int y = 0; y < grid.ny(); ++y)
      for (int x = 0; x < grid.nx(); ++x) cells.push_back(grid.GetCell(x, y));
    return cells;
  }
  void ExpectUntouched() {
    EXPECT_EQ(grid.nx(), 1);
    EXPECT_EQ(grid.GetCell(0, 0), 7.0f);
    EXPECT_EQ(grid.maxHeight(), 7.0f);
    EXPECT_EQ(Boxes(), "old x / old y");
  }
  // Everything as the plain working-out says; the range as UpdateRange gives it.
  void ExpectAsWorkedOut(const std::string& file) {
    const Outcome want = Expected(file);
    if (!want.touched) {
      ExpectUntouched();
      return;
    }
    EXPECT_EQ(Boxes(), want.boxes);
    ASSERT_EQ(grid.nx(), want.nx);
    ASSERT_EQ(grid.ny(), want.ny);
    const std::vector<float> cells = Lines();
    const auto mismatch = std::mismatch(cells.begin(), cells.end(), want.lines.begin());
    if (mismatch.first != cells.end()) {
      const std::size_t i = mismatch.first - cells.begin();
      ADD_FAILURE() << "cell " << i % want.nx << "," << i / want.nx << " is " << *mismatch.first
                    << ", expected " << *mismatch.second;
    }
    if (cells.empty()) {
      EXPECT_EQ(grid.minHeight(), 0.0f);
      EXPECT_EQ(grid.maxHeight(), 0.0f);
    } else {
      EXPECT_EQ(grid.minHeight(), *std::min_element(cells.begin(), cells.end()));
      EXPECT_EQ(grid.maxHeight(), *std::max_element(cells.begin(), cells.end()));
    }
  }

  test::TempDir dir;
  HeadlessWindow window;
  HeightGrid grid;
};

// Rows of width bytes with the pattern (x * 7 + y * 13 + seed) mod 251.
std::vector<Bytes> Pattern(int width, int height, int seed = 0) {
  std::vector<Bytes> rows(height, Bytes(width));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      rows[y][x] = static_cast<std::uint8_t>((x * 7 + y * 13 + seed) % 251);
  return rows;
}

TEST(BmpHeightReader, ImageTable) {
  const std::string cut3x3 = BmpFile(3, 3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  const std::string topDownCut = BmpFile(2, -3, {{1, 2}, {3, 4}, {5, 6}});
  const struct Case {
    const char* name;
    std::string file;
    std::string boxes;
    int nx, ny;
    std::vector<float> lines;  // grid line 0 (the bottom of the picture) first
  } cases[] = {
      {"3 by 2: the fourth byte of each row is padding",
       BmpFile(3, 2, {{10, 20, 30}, {40, 50, 60}}),
       "3 / 2",
       3,
       2,
       {10, 20, 30, 40, 50, 60}},
      {"width 4 has no padding",
       BmpFile(4, 2, {{1, 2, 3, 4}, {5, 6, 7, 8}}),
       "4 / 2",
       4,
       2,
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"width 5 has three padding bytes",
       BmpFile(5, 2, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}),
       "5 / 2",
       5,
       2,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"width 0 and height 7", BmpFile(0, 7, {}), "0 / 7", 0, 7, {}},
      {"height 0", BmpFile(3, 0, {}), "3 / 0", 3, 0, {}},
      {"top-down: the last row read is the bottom",
       BmpFile(3, -2, {{1, 2, 3}, {4, 5, 6}}),
       "3 / 2",
       3,
       2,
       {4, 5, 6, 1, 2, 3}},
      // Two 24-bit pixels (6 bytes, padded to 8) per row, read as 8-bit rows of stride 4.
      {"24 bits per pixel read as one byte per pixel",
       BmpFile(2, 2, {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}, 24),
       "2 / 2",
       2,
       2,
       {1, 2, 5, 6}},
      {"a colour table is ignored",
       BmpFile(3, 1, {{0, 200, 255}}, 8, false),
       "3 / 1",
       3,
       1,
       {0, 200, 255}},
      {"cut in the middle of a row: the rest repeats the buffer",
       cut3x3.substr(0, 54 + 1024 + 4 + 2),
       "3 / 3",
       3,
       3,
       {1, 2, 3, 4, 5, 3, 4, 5, 3}},
      {"cut at a row's end",
       cut3x3.substr(0, 54 + 1024 + 4),
       "3 / 3",
       3,
       3,
       {1, 2, 3, 1, 2, 3, 1, 2, 3}},
      {"top-down and cut: carried over in file order",
       topDownCut.substr(0, 54 + 1024 + 4 + 1),
       "2 / 3",
       2,
       3,
       {3, 2, 3, 2, 1, 2}},
      {"cut inside the header before the width",
       BmpFile(3, 3, {}).substr(0, 18),
       "0 / 0",
       0,
       0,
       {}},
      {"cut inside the width", BmpFile(3, 3, {}).substr(0, 20), "3 / 0", 3, 0, {}},
      // Offset 54 lies past the end: every row is the buffer, "BM" and the header bytes.
      {"cut inside the header after the height",
       BmpFile(2, 2, {}).substr(0, 24),
       "2 / 2",
       2,
       2,
       {'B', 'M', 'B', 'M'}},
      {"no pixel data: the rows are the header bytes",
       BmpFile(4, 1, {}).substr(0, 54),
       "4 / 1",
       4,
       1,
       {'B', 'M', 0x36, 0x04}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.ReadBytes(c.file);
    EXPECT_EQ(s.Boxes(), c.boxes);
    EXPECT_EQ(s.grid.nx(), c.nx);
    EXPECT_EQ(s.grid.ny(), c.ny);
    EXPECT_EQ(s.Lines(), c.lines);
    s.ExpectAsWorkedOut(c.file);  // the plain working-out agrees, range included
    EXPECT_TRUE(s.window.messageBoxes.empty());
  }
}

TEST(BmpHeightReader, FilesThatAreNotReadLeaveEverythingAlone) {
  Session s;
  const std::string directory = s.dir.File("adir.bmp");
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  const std::string fifo = s.dir.File("pipe.bmp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // nobody writes it: a read would block
  std::string wrongSignature = BmpFile(3, 2, {{1, 2, 3}, {4, 5, 6}});
  wrongSignature[1] = 'N';
  const std::string names[] = {
      s.dir.File("missing.bmp"),
      directory,
      fifo,
      "",
      s.dir.Write("wrong.bmp", wrongSignature),
      s.dir.Write("empty.bmp", ""),
      s.dir.Write("one.bmp", "B"),
      s.dir.Write("lower.bmp", "bm" + wrongSignature.substr(2)),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Session fresh;
    fresh.Read(name);
    fresh.ExpectUntouched();
    EXPECT_TRUE(fresh.window.messageBoxes.empty());
  }
}

TEST(BmpHeightReader, WideImagesAreReadInFull) {
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"4000 wide", BmpFile(4000, 3, Pattern(4000, 3))},
      {"4001 wide", BmpFile(4001, 2, Pattern(4001, 2, 5))},
      {"5000 wide", BmpFile(5000, 3, Pattern(5000, 3, 1))},
      {"5000 wide, top-down", BmpFile(5000, -3, Pattern(5000, 3, 2))},
      // The buffer beyond 4000 bytes starts as zeros, the first 30 as the header.
      {"5000 wide, cut in the first row",
       BmpFile(5000, 3, Pattern(5000, 3, 3)).substr(0, 1078 + 3000)},
      {"5000 wide, cut in the second row",
       BmpFile(5000, 3, Pattern(5000, 3, 4)).substr(0, 1078 + 5000 + 4500)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.ReadBytes(c.file);
    s.ExpectAsWorkedOut(c.file);
  }
  Session s;
  s.ReadBytes(cases[2].file);
  EXPECT_EQ(s.grid.GetCell(4999, 2), (4999 * 7 + 2 * 13 + 1) % 251);
}

TEST(BmpHeightReader, ManyRowsCutAnywhere) {
  // Enough rows that the reader cannot hold them at once; cut at places that fall inside a row,
  // on a row's end and near the end, for images stored either way up.
  for (const int height : {700, -700}) {
    const std::string full = BmpFile(4000, height, Pattern(4000, 700, 9));
    for (const std::size_t rowsIn : {std::size_t{0}, std::size_t{261}, std::size_t{262},
                                     std::size_t{263}, std::size_t{500}, std::size_t{699}}) {
      for (const std::size_t extra : {std::size_t{0}, std::size_t{1234}}) {
        SCOPED_TRACE(testing::Message() << height << " rows, cut after " << rowsIn << " rows and "
                                        << extra << " bytes");
        const std::string file = full.substr(0, 1078 + rowsIn * 4000 + extra);
        Session s;
        s.ReadBytes(file);
        s.ExpectAsWorkedOut(file);
      }
    }
    Session s;
    s.ReadBytes(full);
    s.ExpectAsWorkedOut(full);
  }
}

TEST(BmpHeightReader, HostileHeaders) {
  const struct Case {
    const char* name;
    std::string file;
    std::string boxes;
    int nx, ny;
  } cases[] = {
      {"offset past the end", Header(100000, 32, 2) + "pixels", "32 / 2", 32, 2},
      {"offset beyond 2^31", Header(0xFFFFFFF0u, 5, 3) + std::string(64, 'p'), "5 / 3", 5, 3},
      {"offset 0: the rows start with the header", Header(0, 6, 4), "6 / 4", 6, 4},
      {"cells just above the limit", Header(30, 16385, 16384), "16385 / 16384", 0, 0},
      {"largest width and height", Header(30, INT32_MAX, INT32_MAX), "2147483647 / 2147483647", 0,
       0},
      {"largest width, height 0: no cells", Header(30, INT32_MAX, 0), "2147483647 / 0", INT32_MAX,
       0},
      {"smallest height", Header(30, 3, INT32_MIN), "3 / 2147483648", 0, 0},
      {"smallest height, width 0", Header(30, 0, INT32_MIN), "0 / 2147483648", 0, 0},
      {"smallest width", Header(30, INT32_MIN, 2), "-2147483648 / 2", 0, 0},
      {"negative width, top-down", Header(30, -1, -1), "-1 / 1", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.ReadBytes(c.file);
    EXPECT_EQ(s.Boxes(), c.boxes);
    EXPECT_EQ(s.grid.nx(), c.nx);
    EXPECT_EQ(s.grid.ny(), c.ny);
    if (c.nx * static_cast<std::int64_t>(c.ny) < 100000) s.ExpectAsWorkedOut(c.file);
  }
}

TEST(BmpHeightReader, AShortFileClaimingALargeAllowedImageFillsItFromTheBuffer) {
  // 4000 x 65535 cells is within the grid's limit; the file ends after its 30 header bytes, so
  // every row is the buffer: the header bytes, then zeros.
  const std::string header = Header(30, 4000, 65535);
  Session s;
  s.ReadBytes(header);
  ASSERT_EQ(s.grid.nx(), 4000);
  ASSERT_EQ(s.grid.ny(), 65535);
  EXPECT_EQ(s.Boxes(), "4000 / 65535");
  for (const int y : {0, 1, 30000, 65534}) {
    for (int x = 0; x < 30; ++x)
      EXPECT_EQ(s.grid.GetCell(x, y), static_cast<std::uint8_t>(header[x])) << x << "," << y;
    EXPECT_EQ(s.grid.GetCell(30, y), 0.0f);
    EXPECT_EQ(s.grid.GetCell(3999, y), 0.0f);
  }
  EXPECT_EQ(s.grid.minHeight(), 0.0f);
  EXPECT_EQ(
      s.grid.maxHeight(),
      static_cast<std::uint8_t>(*std::max_element(header.begin(), header.end(), [](char a, char b) {
        return static_cast<std::uint8_t>(a) < static_cast<std::uint8_t>(b);
      })));
  s.grid.Release();
}

TEST(BmpHeightReader, RandomFilesAgreeWithThePlainWorkingOut) {
  std::mt19937 random(20240611);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int i = 0; i < 1500; ++i) {
    const int width = pick(0, 9) == 0 ? pick(3990, 4100) : pick(-2, 40);
    const int rows = pick(0, 9) == 0 ? pick(0, 400) : pick(0, 20);
    const int height = pick(0, 2) == 0 ? -rows : rows;
    std::string file = Header(0, width, height);
    const int offset = pick(0, 4) == 0 ? pick(0, 80) : pick(30, 60);
    Put32(file, 10, pick(0, 30) == 0 ? 0x80000000u + pick(0, 1000) : offset);
    const std::size_t stride = (std::max(width, 0) + 3) / 4 * 4;
    const std::size_t length = 30 + pick(0, 60) + stride * rows * pick(0, 120) / 100;
    while (file.size() < length) file += static_cast<char>(pick(0, 255));
    SCOPED_TRACE(testing::Message() << "file " << i << ": " << width << " x " << height
                                    << ", offset " << offset << ", " << file.size() << " bytes");
    Session s;
    s.ReadBytes(file);
    s.ExpectAsWorkedOut(file);
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace korvane::data
