/*
 * Checks how a BMP picture turns into a height grid and the two size texts of the main dialog.
 * Small helpers build files byte by byte as strings, and Session hands them to the reader, mostly
 * from memory, and keeps the grid and window that the checks look at. For files of one byte per
 * pixel, Expected works out the same result separately and ExpectAsWorkedOut compares the two; the
 * other pixel forms have cells worked out by hand. A Session that serves several reads needs Reset
 * between them, or what one read left could pass for the result of the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/readers.h"
#include "platform/headless/headless_window.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "tests/test_files.h"
#include "ui/display_read.h"

namespace korvane::data {
namespace {

using platform::headless::HeadlessWindow;
using Bytes = std::vector<std::uint8_t>;

// Stores the low byte first, as BMP fields are laid out. It overwrites in place and never grows
// the string, so at + 1 must already lie inside it.
void Put16(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  // Little-endian again: 1078, which is 0x436, becomes the bytes 36 04 00 00. The "no pixel data"
  // case below meets exactly these two first bytes in the file size at offset 2.
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

constexpr std::uint8_t kPad = 0xEE;  // padding bytes, larger than every pixel in the tests

// A BMP file as a paint program writes one: file header, 40-byte information header, a colour
// table of 256 entries (a gray ramp, or reds when gray is false), then the rows in file order,
// each padded with kPad to a multiple of 4 bytes. rowBytes is the stored length of a row before
// padding (the width for 8 bits per pixel).
std::string BmpFile(std::int32_t width, std::int32_t height, const std::vector<Bytes>& rows,
                    std::uint16_t bitsPerPixel = 8, bool gray = true) {
  // 14 bytes of file header and 40 of information header. Fields not set below stay 0, among them
  // the compression at 30, where 0 means uncompressed.
  std::string file(54, '\0');
  file[0] = 'B';
  file[1] = 'M';
  // The pixel data start after the headers and 256 entries of 4 bytes, at 1078. The tests that cut
  // files count from this number.
  Put32(file, 10, 54 + 1024);
  Put32(file, 14, 40);
  Put32(file, 18, static_cast<std::uint32_t>(width));
  // A negative height, which marks rows stored from the top down, keeps its two's complement bits
  // through the cast.
  Put32(file, 22, static_cast<std::uint32_t>(height));
  Put16(file, 26, 1);
  Put16(file, 28, bitsPerPixel);
  for (int i = 0; i < 256; ++i) {
    const char level = static_cast<char>(i);
    // The braces build the string from single characters, so the closing zero of an entry is kept;
    // a plain literal would end at it. Entries are blue, green, red, zero, which makes the second
    // form reds.
    file += gray ? std::string{level, level, level, '\0'} : std::string{'\0', '\0', level, '\0'};
  }
  // The number of rows is not held against height: passing none gives a file whose header promises
  // pixels that are not there.
  for (const Bytes& row : rows) {
    std::string stored(row.begin(), row.end());
    while (stored.size() % 4 != 0) stored += static_cast<char>(kPad);
    file += stored;
  }
  // Written last, because the size is known only once the rows are in.
  Put32(file, 2, static_cast<std::uint32_t>(file.size()));
  return file;
}

// The first 30 bytes of a header, alone.
std::string Header(std::uint32_t offset, std::int32_t width, std::int32_t height) {
  // Ends right after the bits per pixel at 28 and 29, the last field that Expected looks at. A
  // caller that needs the full 54 bytes appends 24 more.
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
  // Stays false for a file without the signature; the grid and the size boxes must then be as
  // Reset left them.
  bool touched = false;
  std::string boxes;
  int nx = 0, ny = 0;
  std::vector<float> lines;  // grid line 0 first
};
// A deliberately simple second reader to compare with: no blocks, no colour table, one byte per
// pixel. It is of use only for files of that form, so callers keep others away from it.
Outcome Expected(const std::string& file) {
  Outcome out;
  std::size_t pos = 0;
  auto read = [&](std::uint8_t* to, std::size_t n) {
    // At or past the end nothing is copied, and the rest of the target keeps what it held. That is
    // how a cut file repeats older bytes.
    const std::size_t have = pos < file.size() ? std::min(n, file.size() - pos) : 0;
    std::memcpy(to, file.data() + pos, have);
    pos += have;
  };
  // The zeros stand in for header bytes the file lacks: a file of 20 bytes still gives the low
  // half of its width, and a height of 0.
  Bytes header(30, 0);
  read(header.data(), 30);
  if (header[0] != 'B' || header[1] != 'M') return out;
  auto le32 = [&](int at) {
    // Widened to unsigned before shifting, since a top byte of 0x80 or more shifted by 24 would
    // not fit a signed int.
    return std::uint32_t{header[at]} | std::uint32_t{header[at + 1]} << 8 |
           std::uint32_t{header[at + 2]} << 16 | std::uint32_t{header[at + 3]} << 24;
  };
  const std::int32_t width = static_cast<std::int32_t>(le32(18));
  const std::int32_t height = static_cast<std::int32_t>(le32(22));
  // Negated in 64 bits: the smallest height, -2147483648, has no positive counterpart in 32.
  const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
  out.touched = true;
  // Set before the size is judged, so an image too large for the grid still shows its measures in
  // the boxes while the grid ends up 0 by 0.
  out.boxes = std::to_string(width) + " / " + std::to_string(rows);
  // The test of rows comes before the product and before the cast to int below. With both factors
  // under 2^31 the product fits in 64 bits.
  if (width < 0 || rows > INT32_MAX || std::int64_t{width} * rows > HeightGrid::kMaxCells)
    return out;
  out.nx = width;
  out.ny = static_cast<int>(rows);
  out.lines.assign(static_cast<std::size_t>(out.nx) * out.ny, 0.0f);
  if (out.ny == 0) return out;
  // An absolute position, taken as unsigned. One past the end of the file is no error: the reads
  // then deliver nothing.
  pos = le32(10);
  // Rounds up to a multiple of 4: width 3 gives 4, width 5 gives 8, and width 0 gives 0, so such
  // rows read nothing.
  const std::size_t stride = (static_cast<std::size_t>(width) + 3) / 4 * 4;
  Bytes buffer(std::max<std::size_t>(4000, stride), 0);
  // The header lies in the buffer before the first row is read, so a file without pixel data
  // yields rows that begin with "BM".
  std::copy(header.begin(), header.end(), buffer.begin());
  for (int r = 0; r < out.ny; ++r) {
    read(buffer.data(), stride);
    const int line = height < 0 ? out.ny - 1 - r : r;
    // The buffer is not cleared between rows. In a 3 by 3 file cut after 4, 5 of its second row,
    // the 3 of the first row remains, giving 4, 5, 3, and the third row repeats that.
    for (int x = 0; x < out.nx; ++x)
      out.lines[static_cast<std::size_t>(line) * out.nx + x] = buffer[x];
  }
  return out;
}

// A dialog window and a grid for the reader to fill, with the checks on both. Tests that go
// through files on disk also use its temporary directory.
struct Session {
  Session() : window(res::MainDialogTemplate()) { Reset(); }
  // A 1 by 1 grid holding 7, and the size boxes' old texts: as a new session starts, so that one
  // window (costly to build) serves many reads.
  void Reset() {
    // Drops whatever size an earlier read left, so that the 1 by 1 grid starts afresh.
    grid.Release();
    grid.Allocate(1, 1);
    grid.SetCell(0, 0, 7.0f);
    // Brings the stored range in line with the cell just set; ExpectUntouched relies on a greatest
    // height of 7.
    grid.UpdateRange();
    window.SetWindowText(res::kEditMeshX, "old x");
    window.SetWindowText(res::kEditMeshY, "old y");
  }
  // The file as the Display command reads it.
  void Read(const std::string& name) { ui::ReadIntoDialog(window, grid, FileKind::kBmp, name); }
  void ReadBytes(const std::string& bytes) { ReadBytes(bytes, kBmpBlockBytes); }
  // The bytes from memory, as the dialog's read does, with rows taken blockBytes at a time.
  ReadOutcome ReadBytes(const std::string& bytes, std::size_t blockBytes) {
    // Built from pointer and length, so zero bytes inside the file do not end it.
    MemorySource source(bytes.data(), bytes.size());
    ui::DialogReadHost host(window, grid);
    return ReadBmp(source, grid, host, {.bmpBlockBytes = blockBytes});
  }
  // Puts the texts into the same "x / y" form as Outcome::boxes, so one string comparison covers
  // both.
  std::string Boxes() {
    return window.Text(res::kEditMeshX) + " / " +
           window.Text(res::kEditMeshY);
  }
  std::vector<float> Lines() const {
    std::vector<float> cells;
    for (int y = 0; y < grid.ny(); ++y)
      for (int x = 0; x < grid.nx(); ++x) cells.push_back(grid.GetCell(x, y));
    return cells;
  }
  // Looks for the marks that Reset leaves, so it holds only if Reset was the last thing to change
  // this session before the read.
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
    // The sample type is asked for only when the grid holds storage, which an image without cells
    // need not have.
    if (grid.hasStorage()) {
      EXPECT_EQ(grid.sampleType(), SampleType::kUint8);
    }
    // These two must stop the check on a difference: std::mismatch below walks the expected cells
    // for as many steps as the grid has cells and would run past their end.
    ASSERT_EQ(grid.nx(), want.nx);
    ASSERT_EQ(grid.ny(), want.ny);
    const std::vector<float> cells = Lines();
    const auto mismatch = std::mismatch(cells.begin(), cells.end(), want.lines.begin());
    if (mismatch.first != cells.end()) {
      // Turns the index back into a position: with 5 columns, index 7 is cell 2,1. Only the first
      // difference is reported, so a wrong wide image does not flood the log.
      const std::size_t i = mismatch.first - cells.begin();
      ADD_FAILURE() << "cell " << i % want.nx << "," << i / want.nx << " is " << *mismatch.first
                    << ", expected " << *mismatch.second;
    }
    // An empty list has no smallest element to dereference; the range expected of a grid without
    // cells is 0 to 0.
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
  // Neighbours in a row differ by 7 and rows by 13, modulo a prime, so a shifted pixel or a row on
  // the wrong line shows up. The seed makes the images of different cases differ.
  std::vector<Bytes> rows(height, Bytes(width));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      rows[y][x] = static_cast<std::uint8_t>((x * 7 + y * 13 + seed) % 251);
  return rows;
}

// Small images with the cells written out by hand. They are checked against the reader and, where
// Expected applies, against Expected too, which guards the working-out that the larger tests lean
// on.
TEST(BmpHeightReader, ImageTable) {
  // The cases cut this at 1078 + 4 + 2, which leaves one whole padded row and two pixels of the
  // second.
  const std::string cut3x3 = BmpFile(3, 3, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  const std::string topDownCut = BmpFile(2, -3, {{1, 2}, {3, 4}, {5, 6}});
  const struct Case {
    const char* name;
    std::string file;
    std::string boxes;
    int nx, ny;
    std::vector<float> lines;  // grid line 0 (the bottom of the picture) first
  } cases[] = {
      // clang-format off
      {"3 by 2: the fourth byte of each row is padding",
       BmpFile(3, 2, {{10, 20, 30}, {40, 50, 60}}), "3 / 2", 3, 2, {10, 20, 30, 40, 50, 60}},
      {"width 4 has no padding",
       BmpFile(4, 2, {{1, 2, 3, 4}, {5, 6, 7, 8}}), "4 / 2", 4, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"width 5 has three padding bytes",
       BmpFile(5, 2, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}}), "5 / 2", 5, 2,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"width 0 and height 7", BmpFile(0, 7, {}), "0 / 7", 0, 7, {}},
      {"height 0", BmpFile(3, 0, {}), "3 / 0", 3, 0, {}},
      {"top-down: the last row read is the bottom",
       BmpFile(3, -2, {{1, 2, 3}, {4, 5, 6}}), "3 / 2", 3, 2, {4, 5, 6, 1, 2, 3}},
      // Blue, green, red: 0.299 R + 0.587 G + 0.114 B rounded, 28.5 up to 29; gray stays gray.
      {"24 bits per pixel: gray levels, luma for colours",
       BmpFile(2, 2, {{1, 2, 3, 250, 0, 0}, {0, 0, 255, 7, 7, 7}}, 24), "2 / 2", 2, 2,
       {2, 29, 76, 7}},
      {"a colour table is ignored",
       BmpFile(3, 1, {{0, 200, 255}}, 8, false), "3 / 1", 3, 1, {0, 200, 255}},
      {"cut in the middle of a row: the rest repeats the buffer",
       cut3x3.substr(0, 1078 + 4 + 2), "3 / 3", 3, 3, {1, 2, 3, 4, 5, 3, 4, 5, 3}},
      {"cut at a row's end",
       cut3x3.substr(0, 1078 + 4), "3 / 3", 3, 3, {1, 2, 3, 1, 2, 3, 1, 2, 3}},
      {"top-down and cut: carried over in file order",
       topDownCut.substr(0, 1078 + 4 + 1), "2 / 3", 2, 3, {3, 2, 3, 2, 1, 2}},
      {"cut inside the header before the width",
       BmpFile(3, 3, {}).substr(0, 18), "0 / 0", 0, 0, {}},
      {"cut inside the width", BmpFile(3, 3, {}).substr(0, 20), "3 / 0", 3, 0, {}},
      // The pixel data would start at 1078, past the end: every row is the buffer as the
      // header left it, "BM" first.
      {"cut inside the header after the height",
       BmpFile(2, 2, {}).substr(0, 24), "2 / 2", 2, 2, {'B', 'M', 'B', 'M'}},
      {"no pixel data: the rows are the header bytes",
       BmpFile(4, 1, {}).substr(0, 54), "4 / 1", 4, 1, {'B', 'M', 0x36, 0x04}},
      // clang-format on
  };
  // Files shorter than 30 bytes go to the plain working-out without a look at byte 28, which they
  // may not have; it fills their header with zeros. The 24-bit case is kept from it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.ReadBytes(c.file);
    EXPECT_EQ(s.Boxes(), c.boxes);
    EXPECT_EQ(s.grid.nx(), c.nx);
    EXPECT_EQ(s.grid.ny(), c.ny);
    EXPECT_EQ(s.Lines(), c.lines);
    // The plain working-out of one byte per pixel agrees, range included.
    if (c.file.size() < 30 || c.file[28] == 8) s.ExpectAsWorkedOut(c.file);
    EXPECT_TRUE(s.window.messageBoxes.empty());
  }
}

// Goes by file name, through the same call as the dialog, because the cases are about what a name
// leads to: nothing, a directory, a pipe, or a file without the two signature letters.
TEST(BmpHeightReader, FilesThatAreNotReadLeaveEverythingAlone) {
  Session s;
  // This session lends only its directory; the reads happen in fresh ones.
  const std::string directory = s.dir.File("adir.bmp");
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  const std::string fifo = s.dir.File("pipe.bmp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // nobody writes it: a read would block
  std::string wrongSignature = BmpFile(3, 2, {{1, 2, 3}, {4, 5, 6}});
  // Everything but the second signature letter is a sound image, so the signature alone must
  // decide.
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

// Widths at and beyond the 4000 bytes of the row buffer: 4000 fills it exactly, 4001 has a stride
// of 4004, 5000 needs a much larger one. Cut in the first row after 3000 bytes, columns 3000 to
// 4999 are 0 in all three rows.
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
  // One cell without help from Expected: the last column of the third row is (34993 + 26 + 1) %
  // 251 = 131.
  EXPECT_EQ(s.grid.GetCell(4999, 2), (4999 * 7 + 2 * 13 + 1) % 251);
}

TEST(BmpHeightReader, ManyRowsCutAnywhere) {
  // Blocks of three rows: a cut at any byte of the pixel data, inside a row, on a row's end or on
  // a block's end, for images stored either way up.
  constexpr int kWidth = 37, kRows = 11;  // stride 40
  // Three strides, so the 11 rows come as three blocks of three and one of two, and the last block
  // is short even in a whole file.
  constexpr std::size_t kBlock = 3 * 40;
  Session s;
  for (const int height : {kRows, -kRows}) {
    const std::string full = BmpFile(kWidth, height, Pattern(kWidth, kRows, 9));
    // From no pixel data at all to the whole file: 440 bytes of rows give 441 cuts for either
    // height, which is why one session serves them all.
    for (std::size_t cut = 1078; cut <= full.size(); ++cut) {
      SCOPED_TRACE(::testing::Message() << height << " rows, cut after " << cut - 1078 << " bytes");
      const std::string file = full.substr(0, cut);
      s.Reset();
      // A file that ends early is still read successfully; the rows that lack bytes are filled
      // from the buffer.
      EXPECT_TRUE(s.ReadBytes(file, kBlock).ok());
      s.ExpectAsWorkedOut(file);
      // Stops at the first bad cut, as the hundreds after it would mostly fail alike.
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Offsets and sizes at the edges of their 32-bit fields. In the case with offset 0 the file is 30
// bytes and the stride 8, so three rows are whole and the fourth gets 6 bytes, just its width.
TEST(BmpHeightReader, HostileHeaders) {
  const struct Case {
    const char* name;
    std::string file;
    std::string boxes;
    int nx, ny;
  } cases[] = {
      {"offset past the end", Header(100000, 32, 2) + "pixels", "32 / 2", 32, 2},
      {"offset beyond 2^31",
       Header(0xFFFFFFF0u, 5, 3) + std::string(24, '\0') + std::string(64, 'p'), "5 / 3", 5, 3},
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
    // Multiplied in 64 bits, since nx may be INT32_MAX. The bound keeps a case with a huge grid
    // from being worked out cell by cell.
    if (c.nx * static_cast<std::int64_t>(c.ny) < 100000) s.ExpectAsWorkedOut(c.file);
  }
}

TEST(BmpHeightReader, RandomFilesAgreeWithThePlainWorkingOut) {
  // A fixed seed repeats the same files from run to run, so a failing number can be looked up
  // again. Adding or removing a draw changes the files after it.
  std::mt19937 random(20240611);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  Session s;
  for (int i = 0; i < 1500; ++i) {
    // About one file in ten has a width around the 4000 bytes of the row buffer; the others run
    // from -2, which must be refused, to 40.
    const int width = pick(0, 9) == 0 ? pick(3990, 4100) : pick(-2, 40);
    const int rows = pick(0, 20);
    const int height = pick(0, 2) == 0 ? -rows : rows;
    // A header of one byte per pixel, uncompressed, its colour table as long as 8 bits need; the
    // rest of the file is random bytes, cut anywhere from inside the header on.
    std::string file = Header(0, width, height) + std::string(24, '\0');
    // Random values in header fields that must not influence the result. The number of colours, at
    // 46, is left at 0.
    for (const std::size_t at : {34, 38, 42, 50})
      Put32(file, at, static_cast<std::uint32_t>(random()));
    const int offset = pick(0, 4) == 0 ? pick(0, 80) : pick(30, 60);
    // Now and then an offset of 2^31 or more, which would be negative if it were read as signed.
    Put32(file, 10, pick(0, 30) == 0 ? 0x80000000u + pick(0, 1000) : offset);
    // A negative width counts as 0 here, so that the length below stays sensible.
    const std::size_t stride = (std::max(width, 0) + 3) / 4 * 4;
    // From none to 120 percent of the pixel data, multiplied before dividing. Width 10 and 5 rows
    // make 60 bytes, and a draw of 50 takes 30 of them.
    const std::size_t length = 30 + pick(0, 60) + stride * rows * pick(0, 120) / 100;
    while (file.size() < length) file += static_cast<char>(pick(0, 255));
    // Only shortens, and only when the length is under 54: the file then ends inside the header.
    file.resize(length);
    // Blocks of a row up to a few rows, so that block boundaries fall inside small files.
    const std::size_t block = stride * pick(0, 4) + pick(0, 3);
    SCOPED_TRACE(::testing::Message()
                 << "file " << i << ": " << width << " x " << height << ", offset " << offset
                 << ", " << file.size() << " bytes, block " << block);
    s.Reset();
    s.ReadBytes(file, block);
    s.ExpectAsWorkedOut(file);
    if (::testing::Test::HasFailure()) break;
  }
}

// The bytes of a string literal, zeros included.
template <std::size_t N>
std::string Raw(const char (&bytes)[N]) {
  // N counts the zero that ends the literal, which is left off. The explicit length keeps the
  // zeros inside, where a plain conversion would stop.
  return std::string(bytes, N - 1);
}

// A BMP file with a 40-byte header: bits per pixel and compression as given, a colour table of
// blue-green-red-zero entries (its size in the header), bit-field masks after the header where
// given, then the pixel data as given.
std::string MadeBmp(std::int32_t width, std::int32_t height, std::uint16_t bits,
                    std::uint32_t compression, const std::string& table, const std::string& pixels,
                    const std::string& masks = "") {
  std::string file = Header(0, width, height) + std::string(24, '\0');
  // Replaces the 8 bits per pixel that Header wrote.
  Put16(file, 28, bits);
  Put32(file, 30, compression);
  Put32(file, 46, static_cast<std::uint32_t>(table.size() / 4));
  file += masks + table;
  // Has to come after masks and table and before the pixels: the length at this point is where the
  // pixel data begin, for example 54 + 12 = 66 with three masks and no table.
  Put32(file, 10, static_cast<std::uint32_t>(file.size()));
  file += pixels;
  Put32(file, 2, static_cast<std::uint32_t>(file.size()));
  return file;
}

// Colour-table entries of the given gray levels.
std::string GrayTable(std::initializer_list<int> levels) {
  std::string table;
  for (const int v : levels) table += std::string{char(v), char(v), char(v), '\0'};
  return table;
}
// Entry v has level v, so run-length cases with this table can state their indices directly as
// levels.
std::string GrayRamp(int entries) {
  std::string table;
  for (int v = 0; v < entries; ++v) table += std::string{char(v), char(v), char(v), '\0'};
  return table;
}

std::string Le32Bytes(std::uint32_t v) {
  std::string s(4, '\0');
  Put32(s, 0, v);
  return s;
}

// Forms beyond plain gray ramps: other tables, bit depths, bit fields and run lengths. A table of
// grays gives levels, a table with colours gives the indices, and direct colours become luma.
TEST(BmpHeightReader, OtherPixelForms) {
  // Index i has level 10 * i, so the byte 0x12 gives 10 and 20, and the index 15 gives 150.
  const std::string tenLevels =
      GrayTable({0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150});
  // Entry 0 is black and entry 1 red. Since red is not gray, pixels through this table must come
  // out as 0 and 1, not as luma.
  const std::string redAndBlack = std::string{0, 0, 0, 0} + std::string{0, 0, char(255), 0};
  // Pixel data right after the header, its rows looking like gray table entries: still no table.
  std::string grayLooking;
  std::vector<float> grayLookingLines;
  // 256 rows of 4 bytes are as long as a full table. The last row has r + 1 = 256, which wraps to
  // 0 as a byte, hence the modulo in the expected cells.
  for (int r = 0; r < 256; ++r) {
    const char v = static_cast<char>(r + 1);
    grayLooking += std::string{v, v, v, 9};
    grayLookingLines.insert(grayLookingLines.end(),
                            {float((r + 1) % 256), float((r + 1) % 256), float((r + 1) % 256), 9});
  }
  // Two examples: the 16-bit pixel 0x4210 has 16 in its three 5-bit fields, and 16 * 8 + 16 / 4 =
  // 132. In the delta case two pixels of 5 leave x at 2, the delta moves to 3,1 where 9 is set,
  // and the next line is filled with 7.
  const struct Case {
    const char* name;
    std::string file;
    int nx, ny;
    std::vector<float> lines;  // grid line 0 (the bottom of the picture) first
  } cases[] = {
      // clang-format off
      {"8 bits, a gray table out of ramp order: the entries' levels; past the table, the index",
       MadeBmp(4, 1, 8, 0, GrayTable({200, 100, 0}), Raw("\x00\x01\x02\x07")), 4, 1, {200, 100, 0, 7}},
      {"8 bits, gray table, top-down, cut: carried over in file order, then levels",
       MadeBmp(2, -3, 8, 0, GrayTable({9, 8, 7, 6}), Raw("\x00\x01..\x02\x03..\x01")),
       2, 3, {8, 6, 7, 6, 9, 8}},
      {"8 bits without a colour table: the indices", MadeBmp(4, 256, 8, 0, "", grayLooking), 4,
       256, grayLookingLines},
      {"1 bit, a colour table: the indices; 10 pixels in two bytes, padded to four",
       MadeBmp(10, 1, 1, 0, redAndBlack, Raw("\xAB\xC0\xFF\xFF")), 10, 1,
       {1, 0, 1, 0, 1, 0, 1, 1, 1, 1}},
      {"4 bits, a gray table, odd width",
       MadeBmp(3, 2, 4, 0, tenLevels, Raw("\x12\x30\xEE\xEE\x45\x60\xEE\xEE")), 3, 2,
       {10, 20, 30, 40, 50, 60}},
      {"16 bits, 5-5-5 by default: bits repeated downwards, colours by luma",
       MadeBmp(4, 1, 16, 0, "", Raw("\xFF\x7F\x00\x00\x10\x42\x00\x7C")), 4, 1,
       {255, 0, 132, 76}},
      {"16 bits, 5-6-5 bit fields",
       MadeBmp(2, 1, 16, 3, "", Raw("\xFF\xFF\x1F\x00"),
               Le32Bytes(0xF800) + Le32Bytes(0x07E0) + Le32Bytes(0x001F)), 2, 1, {255, 29}},
      {"32 bits, 10-bit fields: their top 8 bits",
       MadeBmp(2, 1, 32, 3, "", Le32Bytes(0x3FFFFFFF) + Le32Bytes(0x20080200),
               Le32Bytes(0x3FF00000) + Le32Bytes(0x000FFC00) + Le32Bytes(0x000003FF)), 2, 1,
       {255, 128}},
      {"32 bits without bit fields: blue, green, red, and a byte ignored",
       MadeBmp(2, 1, 32, 0, "", Raw("\x05\x05\x05\x99\x00\x00\xFF\x00")), 2, 1,
       {5, 76}},
      {"24 bits, cut inside the second row: the missing pixels are 0",
       MadeBmp(2, 2, 24, 0, "", Raw("\x01\x01\x01\x02\x02\x02\xEE\xEE\x03\x03\x03\x04")),
       2, 2, {1, 2, 3, 0}},
      // RLE4 runs alternate the two indices of their byte; a literal of 5 takes 3 bytes and a pad.
      {"RLE4: runs, a literal, end of line, end of bitmap",
       MadeBmp(6, 2, 4, 2, tenLevels,
               Raw("\x04\x12\x02\x34\x00\x00" "\x00\x05\x56\x78\x90\x00\x01\xF0\x00\x01")),
       6, 2, {10, 20, 10, 20, 30, 40, 50, 60, 70, 80, 90, 150}},
      {"RLE8: a delta skips pixels, which stay 0",
       MadeBmp(4, 3, 8, 1, GrayRamp(256),
               Raw("\x02\x05\x00\x02\x01\x01\x01\x09\x00\x00\x04\x07\x00\x01")),
       4, 3, {5, 5, 0, 0, 0, 0, 0, 9, 7, 7, 7, 7}},
      {"RLE8: a stream cut inside a literal; the rest is 0",
       MadeBmp(4, 2, 8, 1, GrayRamp(256), Raw("\x03\x08\x00\x00\x00\x04\x01\x02")),
       4, 2, {8, 8, 8, 0, 1, 2, 0, 0}},
      {"RLE8: a run into the row's padding, as ImageMagick writes them; the padding is dropped",
       MadeBmp(3, 2, 8, 1, GrayRamp(256), Raw("\x04\x05\x00\x00\x02\x06\x00\x02\x01\x00\x01\x07")),
       3, 2, {5, 5, 5, 6, 6, 0}},
      {"RLE8 with a colour table: the indices",
       MadeBmp(3, 1, 8, 1, redAndBlack + std::string(8, '\x40'), Raw("\x03\x01\x00\x01")),
       3, 1, {1, 1, 1}},
      {"RLE8 top-down: the last row in the file is the bottom",
       MadeBmp(2, -2, 8, 1, GrayRamp(256), Raw("\x02\x01\x00\x00\x02\x02\x00\x01")),
       2, 2, {2, 2, 1, 1}},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    const ReadOutcome result = s.ReadBytes(c.file, kBmpBlockBytes);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.detail, "");
    EXPECT_EQ(s.Boxes(), std::to_string(c.nx) + " / " + std::to_string(c.ny));
    EXPECT_EQ(s.grid.nx(), c.nx);
    EXPECT_EQ(s.grid.ny(), c.ny);
    EXPECT_EQ(s.grid.sampleType(), SampleType::kUint8) << "every form: a byte a cell";
    EXPECT_EQ(s.Lines(), c.lines);
    // The range must cover the levels finally stored, not the indices or raw bytes they came from.
    EXPECT_EQ(s.grid.minHeight(), *std::min_element(c.lines.begin(), c.lines.end()));
    EXPECT_EQ(s.grid.maxHeight(), *std::max_element(c.lines.begin(), c.lines.end()));
    // Rows taken one at a time give the same.
    Session one;
    one.ReadBytes(c.file, 1);
    EXPECT_EQ(one.Lines(), c.lines);
  }
}

// Files with a BMP signature whose form is not supported or whose contents contradict themselves.
// They must be refused with a reason, before anything in the dialog changes.
TEST(BmpHeightReader, FormsThatCannotBeReadAreRefusedAndLeaveEverythingAlone) {
  const std::string ramp = GrayRamp(256);
  // Used by the file that is cut to 60 bytes, which leaves 6 of the 12 mask bytes after the
  // header.
  const std::string rgbMasks = Le32Bytes(0xFF0000) + Le32Bytes(0xFF00) + Le32Bytes(0xFF);
  std::string unknownHeader = MadeBmp(2, 2, 24, 0, "", std::string(16, '\x10'));
  // The image is otherwise a readable 24-bit one, so only the header size can cause the refusal.
  Put32(unknownHeader, 14, 64);
  const struct Case {
    const char* name;
    std::string file;
    // Matched as a substring, so the rest of the message may be reworded freely. The run-length
    // cases count stored rows: at width 3 a row takes 4 bytes, so an RLE8 run of 5 is too long,
    // and an RLE4 run of 9 exceeds its 8 pixels.
    const char* reason;  // a part of the reason given
  } cases[] = {
      // clang-format off
      {"JPEG inside", MadeBmp(2, 2, 0, 4, "", "\xFF\xD8\xFF\xE0 and so on"), "JPEG"},
      {"PNG inside", MadeBmp(2, 2, 0, 5, "", "\x89PNG\r\n\x1A\n and so on"), "PNG"},
      {"unknown compression", MadeBmp(2, 2, 8, 7, ramp, "pixels.."), "compression"},
      {"unknown header size", unknownHeader, "header size"},
      {"2 bits per pixel", MadeBmp(2, 2, 2, 0, GrayRamp(4), "pixels.."), "bits per pixel"},
      {"RLE8 with 4 bits per pixel", MadeBmp(2, 2, 4, 1, GrayRamp(16), Raw("\x00\x01")), "bits per pixel"},
      {"a mask with a gap", MadeBmp(1, 1, 32, 3, "", "1234",
                                    Le32Bytes(0xF0F00000) + Le32Bytes(0xFF00) + Le32Bytes(0xFF)),
       "masks"},
      {"a mask of nothing", MadeBmp(1, 1, 32, 3, "", "1234",
                                    Le32Bytes(0xFF0000) + Le32Bytes(0) + Le32Bytes(0xFF)), "masks"},
      {"overlapping masks", MadeBmp(1, 1, 32, 3, "", "1234",
                                    Le32Bytes(0xFF0000) + Le32Bytes(0xFF00) + Le32Bytes(0xFFF)),
       "masks"},
      {"a mask beyond 16 bits", MadeBmp(1, 1, 16, 3, "", "12..",
                                        Le32Bytes(0x1F0000) + Le32Bytes(0x3E0) + Le32Bytes(0x1F)),
       "masks"},
      {"the file ends inside its masks", MadeBmp(1, 1, 32, 3, "", "", rgbMasks).substr(0, 60),
       "masks"},
      {"a 4-bit colour table past the file's end", MadeBmp(2, 2, 4, 0, GrayRamp(16), "").substr(0, 90),
       "colour table"},
      {"a run past the row", MadeBmp(3, 2, 8, 1, ramp, Raw("\x05\x01\x00\x01")), "past the end of its row"},
      {"a literal past the row", MadeBmp(4, 2, 8, 1, ramp, Raw("\x02\x01\x00\x03\x01\x02\x03\x00")),
       "past the end of its row"},
      {"an RLE4 run past the row", MadeBmp(3, 1, 4, 2, GrayRamp(16), "\x09\x12"),
       "past the end of its row"},
      {"a delta below the image", MadeBmp(4, 2, 8, 1, ramp, Raw("\x00\x02\x00\x03")), "delta"},
      {"a delta past the row", MadeBmp(3, 2, 8, 1, ramp, Raw("\x00\x02\x05\x00")), "delta"},
      {"pixels after the last row", MadeBmp(1, 1, 8, 1, ramp, Raw("\x01\x01\x00\x00\x01\x01")),
       "below the last row"},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    const ReadOutcome result = s.ReadBytes(c.file, kBmpBlockBytes);
    EXPECT_EQ(result.status, ReadStatus::kFormNotRead);
    EXPECT_NE(result.detail.find(c.reason), std::string::npos) << result.detail;
    // Some streams begin well, such as a good run before a literal that is too long. A reader that
    // put pixels straight into the grid would fail here.
    s.ExpectUntouched();
    EXPECT_TRUE(s.window.messageBoxes.empty());
  }
  Session s;
  // Without the signature the answer is a different status from the refusals above: not a BMP at
  // all, rather than one that cannot be read.
  EXPECT_EQ(s.ReadBytes("BN", kBmpBlockBytes).status, ReadStatus::kNotThisKind);
}

// A terrain of gray levels with broad slopes, flat water and fine detail, so that run-length
// coding meets long runs and short literals alike.
int TerrainLevel(int x, int y) {
  // Lies between 18 and 238, as the waves add at most 110 either way.
  const double h = 128 + 90 * std::sin(x / 9.0) * std::cos(y / 7.0) + 20 * std::sin((x + y) / 3.0);
  // All heights under 70 become the single level 40: these are the flat stretches that give long
  // runs.
  return h < 70 ? 40 : static_cast<int>(h) & 0xFF;
}

// Compares the reader with an independent program: ImageMagick writes the terrain in several BMP
// forms, reads each back as raw gray bytes, and the grid must hold the same levels.
TEST(BmpHeightReader, FilesWrittenByImageMagickGiveTheGrayLevelsItReads) {
  if (std::system("convert -version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick's convert is missing (scripts/setup installs it): the BMP forms "
                    "it writes are not checked";
  test::TempDir dir;
  // 67 is no multiple of 4, so rows need padding in the forms with fewer than 32 bits per pixel.
  // The PGM header below repeats both numbers and has to change with them.
  constexpr int kWidth = 67, kHeight = 45;
  std::string pgm = "P5\n67 45\n255\n";
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pgm += static_cast<char>(TerrainLevel(x, y));
  const std::string png = dir.File("terrain.png");
  ASSERT_EQ(std::system(("convert '" + dir.Write("terrain.pgm", pgm) + "' '" + png + "'").c_str()),
            0);
  const struct Form {
    const char* options;
    int bits;
    int compression;  // -1: an OS/2 header, which has none
  } forms[] = {
      {"", 8, 1},  // ImageMagick's default for a grayscale image: RLE8
      {"-define bmp:format=bmp2", 8, -1},
      {"-define bmp:format=bmp3", 8, 1},
      {"-define bmp:format=bmp4", 8, 1},
      {"-type TrueColor", 24, 0},
      {"-type TrueColorAlpha", 32, 3},
      {"-type Palette -compress None", 8, 0},
      {"-colors 16", 4, 0},
      {"-type Bilevel", 1, 0},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(std::string("convert ") + form.options);
    const std::string bmp = dir.File("terrain.bmp"), gray = dir.File("terrain.gray");
    // The old file is removed first, so a failed conversion cannot leave the previous form to be
    // tested again. The && makes a failure of the first convert fail the whole command.
    ASSERT_EQ(std::system(("rm -f '" + bmp + "'; convert '" + png + "' " + form.options + " '" +
                           bmp + "' && convert '" + bmp + "' -depth 8 'gray:" + gray + "'")
                              .c_str()),
              0);
    const std::string file = test::ReadAll(bmp);
    const std::string want = test::ReadAll(gray);
    ASSERT_EQ(want.size(), std::size_t{kWidth} * kHeight);
    // The checks below index into the header, up to the compression field at 30 to 33.
    ASSERT_GE(file.size(), 34u);
    // The form is the one meant.
    if (form.compression < 0) {
      // The older header is 12 bytes long and has 16-bit measures, which puts its bits per pixel
      // at 24 instead of 28.
      EXPECT_EQ(file[14], 12);
      EXPECT_EQ(file[24], form.bits);
    } else {
      EXPECT_EQ(file[28], form.bits);
      EXPECT_EQ(file[30], form.compression);
    }
    Session s;
    const ReadOutcome result = s.ReadBytes(file, kBmpBlockBytes);
    EXPECT_TRUE(result.ok()) << result.detail;
    ASSERT_EQ(s.grid.nx(), kWidth);
    ASSERT_EQ(s.grid.ny(), kHeight);
    int mismatches = 0;
    for (int row = 0; row < kHeight; ++row) {  // ImageMagick's rows run from the top down
      for (int x = 0; x < kWidth; ++x) {
        // Through an unsigned byte, because a plain char may be signed and would turn level 200
        // into -56.
        const float expected = static_cast<std::uint8_t>(want[row * kWidth + x]);
        if (s.grid.GetCell(x, kHeight - 1 - row) != expected && mismatches++ < 3)
          ADD_FAILURE() << "at x " << x << ", row " << row
                        << " from the top: " << s.grid.GetCell(x, kHeight - 1 - row)
                        << ", ImageMagick reads " << expected;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

}  // namespace
}  // namespace korvane::data
