// The MS2 scanner against the C library's own fscanf on the same bytes: field by field (result,
// values bit for bit, bytes consumed), and whole reads of the mesh reader against the same
// algorithm run over fscanf.
#include "data/ms2_scanner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "data/readers.h"
#include "platform/regular_file.h"
#include "platform/headless/headless_window.h"
#include "platform/work_pool.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "tests/ms2_steps.h"
#include "tests/test_files.h"
#include "ui/display_read.h"

namespace korvane::data {
namespace {

using namespace steps;

// Runs the conversions on the file both ways; fails at the first difference. With ops empty:
// the mesh order (token, reals, sizes, then runs until the input gives no count).
// scanner: one that may have read other files before, as the reader's Retry reuses its own.
void Compare(Ms2Scanner& scanner, const std::string& path, std::vector<Op> ops,
             const std::string& label) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  const platform::RegularFile opened(path);
  ASSERT_TRUE(opened.isOpen());
  FileSource source(opened.fd());
  scanner.Open(source);
  const bool meshOrder = ops.empty();
  if (meshOrder) ops = {Op::kToken, Op::kReals, Op::kSizes};
  for (std::size_t i = 0;; ++i) {
    const Op op = i < ops.size() ? ops[i] : (meshOrder ? Op::kRun : ops.back());
    const Step want = ByFscanf(file, op);
    const Step got = ByScanner(scanner, op);
    if (!(want == got)) {
      ADD_FAILURE() << label << ": conversion " << i << " (" << Name(op) << ")\n  fscanf:  " << want
                    << "\n  scanner: " << got;
      break;
    }
    if (i + 1 >= ops.size() && want.result < 1 && (!meshOrder || i >= 3)) break;
    if (i > 10000000) break;
  }
  std::fclose(file);
  scanner.Close();
}

void Compare(const std::string& path, std::vector<Op> ops, const std::string& label) {
  Ms2Scanner scanner;
  Compare(scanner, path, std::move(ops), label);
}

// Texts that probe where a conversion stops and what it gives.
const char* const kTrickyFields[] = {
    "1",
    "-1",
    "+1",
    "01",
    "-0",
    "+0",
    "0",
    "00",
    "1.5",
    ".5",
    "5.",
    ".",
    "-.",
    "+.",
    "-",
    "+",
    "--1",
    "+-1",
    "1e",
    "1e+",
    "1e-",
    "1e5",
    "1E5",
    "1e+5",
    "1e-5",
    "1e+-5",
    "1ee5",
    "1e5e",
    "1e5.5",
    "1.2.3",
    ".e5",
    "e5",
    "-e5",
    "1.e5",
    "0e",
    "0e5",
    "0x",
    "0X",
    "-0x",
    "0x1",
    "0x1p",
    "0x1p-",
    "0x1p3",
    "0x1P3",
    "0x.8",
    "0x.",
    "-0x.",
    "0x.p1",
    "0x1.8p1",
    "0x1e",
    "0x1e5",
    "0xg",
    "0x1pg",
    "0x1p1f",
    "0xp1",
    "0x1.fffffep127",
    "0x1.ffffffp127",
    "0x1p-149",
    "0x1p-150",
    "0x1.8p-150",
    "0x1p-151",
    "nan",
    "NaN",
    "-nan",
    "+nan",
    "na",
    "nax",
    "n",
    "inf",
    "INF",
    "-inf",
    "infinity",
    "Infinity",
    "infin",
    "infinite",
    "infx",
    "in",
    "i",
    "infi",
    "1e39",
    "-1e39",
    "3.4028235e38",
    "3.4028236e38",
    "1e-45",
    "1e-46",
    "7e-46",
    "1.4e-45",
    "16777217",
    "16777216.5",
    "0.1",
    "1.0000000596046447753906251",
    "1.000000059604644775390625",
    "4294967296",
    "4294967297",
    "2147483647",
    "2147483648",
    "-2147483648",
    "-2147483649",
    "9223372036854775807",
    "9223372036854775808",
    "-9223372036854775808",
    "-9223372036854775809",
    "99999999999999999999999",
    "000000000000000000000000001",
    "1,",
    ",",
    ",1",
    "1 ,2",
    "1, 2",
    "1,\n2",
    "a",
    "1a",
    "0.000000000000000000000000000000000000000000001",
    "123456789012345678901234567890e-20",
    "1e2147483648",
    "1e-2147483649",
    "0e99999999999",
    "1e99999999999999999999",
    "0.0000000000000000000000000000000000000000000000000000000000001e60",
};

// The runs scanned ahead read the file at their own offsets, from two threads at once: each read
// gives the bytes at its offset, leaves the position and the source's error alone, and says why
// a read failed.
TEST(FileSource, ReadsAtOffsetsLeavingThePositionAlone) {
  test::TempDir dir;
  const platform::RegularFile opened(dir.Write("bytes", "0123456789"));
  ASSERT_TRUE(opened.isOpen());
  FileSource source(opened.fd());
  std::uint8_t first[3], at[4];
  ASSERT_EQ(source.Read(first, 3), 3u);
  int error = -1;
  EXPECT_EQ(source.ReadAt(6, at, 4, error), 4u);
  EXPECT_EQ(std::string(at, at + 4), "6789");
  EXPECT_EQ(error, 0);
  EXPECT_EQ(source.ReadAt(8, at, 4, error), 2u);  // the end
  EXPECT_EQ(std::string(at, at + 2), "89");
  EXPECT_EQ(source.Read(first, 3), 3u);  // on from where Read was
  EXPECT_EQ(std::string(first, first + 3), "345");

  const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  FileSource failing(folder);
  EXPECT_EQ(failing.ReadAt(0, at, 4, error), 0u);
  EXPECT_EQ(error, EISDIR);
  EXPECT_EQ(failing.error(), 0);
  ::close(folder);
}

TEST(Ms2Scanner, TrickyFieldsAgreeWithFscanf) {
  test::TempDir dir;
  const std::vector<std::vector<Op>> sequences = {
      {Op::kRun}, {Op::kSizes}, {Op::kReals}, {Op::kToken, Op::kRun}};
  const char* const separators[] = {"", "\n", " ", ",", "x", "\t\n"};
  int n = 0;
  Ms2Scanner scanner;  // one for every file, as a fresh one each time costs more than the scan
  for (const char* a : kTrickyFields) {
    for (const char* b : {"1", "2.5", "x", "0x1p1", "inf", "1e"}) {
      for (const char* sep : separators) {
        // "a,b" and "a" then "b", both as a count and as a height.
        const std::string texts[] = {std::string(a) + "," + b + sep + b,
                                     std::string("3,") + a + sep + b + "," + a,
                                     std::string(a) + sep + a + "\n" + b};
        for (const std::string& text : texts) {
          // Appended, not "f" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) about that insert.
          std::string name = "f";
          name.append(std::to_string(n++ % 8)).append(".ms2");
          const std::string path = dir.Write(name, text);
          for (const auto& ops : sequences) Compare(scanner, path, ops, '"' + text + '"');
        }
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
}

// Text for one real number, of every sort fscanf meets in a damaged or hand-written file.
std::string RandomReal(std::mt19937& random) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  auto digits = [&](int count, bool hex = false) {
    std::string s;
    for (int i = 0; i < count; ++i)
      s += (hex ? "0123456789abcdefABCDEF" : "0123456789")[pick(0, hex ? 21 : 9)];
    return s;
  };
  std::string s;
  if (pick(0, 3) == 0) s += "+-"[pick(0, 1)];
  switch (pick(0, 9)) {
    case 0: {
      const char* const special[] = {"nan",   "inf", "infinity",  "NAN",  "Inf", "in",
                                     "infin", "na",  "infinityx", "nanx", "i",   "n"};
      s += special[pick(0, 11)];
      break;
    }
    case 1:
      s += "0x" + digits(pick(0, 4), true);
      if (pick(0, 1)) s += "." + digits(pick(0, 4), true);
      if (pick(0, 1))
        s += std::string("pP"[pick(0, 1)] == 'p' ? "p" : "P") +
             (pick(0, 1) ? std::string(1, "+-"[pick(0, 1)]) : "") + digits(pick(0, 3));
      break;
    case 2:
      s += digits(pick(20, 300));  // longer than any fast path
      if (pick(0, 1)) s += "." + digits(pick(0, 300));
      break;
    default:
      // A short whole part: when a damaged file makes a run's height a grid size, the grid
      // stays small.
      s += digits(pick(0, 3));
      if (pick(0, 2)) s += "." + digits(pick(0, 9));
      if (pick(0, 2) == 0)
        s += std::string(1, "eE"[pick(0, 1)]) +
             (pick(0, 1) ? std::string(1, "+-"[pick(0, 1)]) : "") + digits(pick(0, 3));
      break;
  }
  return s;
}

std::string RandomInt(std::mt19937& random) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::string s;
  if (pick(0, 4) == 0) s += "+-"[pick(0, 1)];
  switch (pick(0, 9)) {
    case 0: {
      // Numbers that wrap or saturate; as sizes they give grids that are tiny or refused, so
      // that no case costs a large allocation.
      const char* const wide[] = {
          "2147483647",           "2147483648", "4294967295",          "4294967296",
          "4294967297",           "4294967302", "9223372036854775807", "9223372036854775808",
          "18446744073709551617", "00000000003"};
      s += wide[pick(0, 9)];
      break;
    }
    case 1:
      s += std::string(pick(0, 1) ? pick(1, 5) : pick(10, 30), '9');
      break;
    case 2:
      s += "";
      break;
    default:
      s += std::to_string(pick(0, 7));
      break;
  }
  return s;
}

std::string RandomBlank(std::mt19937& random) {
  const char* const blanks[] = {"", "", " ", "\n", "\t", "\r\n", "\v", "\f", "  \n\n"};
  return blanks[std::uniform_int_distribution<int>(0, 8)(random)];
}

// An MS2-like file: mostly well formed, with damage of every kind sprinkled in.
std::string RandomMesh(std::mt19937& random) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const char* const kinds[] = {"1", "2", "01", "+1", "1.5", "0", "3", "-1", "abc", "1x", "2,"};
  std::string s = RandomBlank(random) + (pick(0, 4) ? "1" : kinds[pick(0, 10)]);
  s += RandomBlank(random) + "\n";
  if (pick(0, 9)) s += RandomReal(random) + "," + RandomBlank(random) + RandomReal(random) + "\n";
  const int nx = pick(0, 9) == 0 ? pick(-2, 0) : pick(1, 6);
  const int ny = pick(0, 9) == 0 ? pick(-1, 0) : pick(1, 6);
  if (pick(0, 9)) s += std::to_string(nx) + "," + RandomBlank(random) + std::to_string(ny) + "\n";
  const int runs = pick(0, 40);
  for (int i = 0; i < runs; ++i) {
    s += RandomBlank(random);
    switch (pick(0, 12)) {
      case 0:
        s += RandomInt(random);  // count only
        break;
      case 1:
        s += RandomInt(random) + " ," + RandomReal(random);
        break;
      case 2:
        s += RandomInt(random) + "," + RandomBlank(random) + RandomReal(random);
        break;
      case 3:
        s += std::string(1, "x,.-\0e"[pick(0, 5)]);
        break;
      default:
        s += std::to_string(pick(-1, 4)) + "," + RandomReal(random);
        break;
    }
    s += pick(0, 5) ? "\n" : RandomBlank(random);
  }
  if (pick(0, 3) == 0) s.resize(pick(0, static_cast<int>(s.size())));
  return s;
}

TEST(Ms2Scanner, RandomFilesAgreeWithFscanfFieldByField) {
  test::TempDir dir;
  std::mt19937 random(7001);
  const Op all[] = {Op::kToken, Op::kReals, Op::kSizes, Op::kRun};
  for (int i = 0; i < 4000 && !::testing::Test::HasFailure(); ++i) {
    const std::string text = RandomMesh(random);
    const std::string path = dir.Write("r.ms2", text);
    Compare(path, {}, "file " + std::to_string(i) + " \"" + text + '"');
    // With blanks after it, every run of it is in reach of the shortcut.
    const std::string padded = dir.Write("p.ms2", text + std::string(Ms2Scanner::kLookAhead, '\n'));
    Compare(padded, {}, "file " + std::to_string(i) + " followed by blanks");
    // And the four conversions in a random order, over the same bytes.
    std::vector<Op> ops;
    for (int k = 0; k < 30; ++k)
      ops.push_back(all[std::uniform_int_distribution<int>(0, 3)(random)]);
    Compare(path, ops, "file " + std::to_string(i) + " in random order");
  }
}

// Runs conversions until the input ends, both ways; a run that converts nothing is followed by a
// token, which steps over the bytes that stopped it. Fails at the first difference.
void CompareRunsSkippingJunk(const std::string& path, const std::string& label) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  const platform::RegularFile opened(path);
  ASSERT_TRUE(opened.isOpen());
  FileSource source(opened.fd());
  Ms2Scanner scanner;
  scanner.Open(source);
  for (Op op = Op::kRun;;) {
    const Step want = ByFscanf(file, op);
    const Step got = ByScanner(scanner, op);
    if (!(want == got)) {
      ADD_FAILURE() << label << ": at offset " << want.offset << " (" << Name(op)
                    << ")\n  fscanf:  " << want << "\n  scanner: " << got;
      break;
    }
    if (want.result == -1) break;
    op = op == Op::kRun && want.result == 0 ? Op::kToken : Op::kRun;
  }
  std::fclose(file);
}

TEST(Ms2Scanner, RunsOfEveryShapeAgreeWithFscanfWhereTheShortcutReadsThem) {
  // Every run here has the bytes the shortcut needs after it, except the file's last few. Blanks
  // before a run go up to and past the most that the shortcut steps over; counts and
  // heights go up to and past the digits the shortcut converts; heights and line ends are also
  // of the kinds that only the general path takes.
  const std::string window(64, ' ');  // the most blanks the shortcut steps over
  const std::string lead[] = {"", " ", "\t", "\r\n", "\v\f", window.substr(3), window.substr(1),
                              window, window + "  "};
  const char* const counts[] = {"",
                                "0",
                                "1",
                                "10",
                                "7",
                                "-3",
                                "+12",
                                "-",
                                "12345678",
                                "-123456789",
                                "1234567890123456",
                                "-9999999999999999",
                                "12345678901234567",
                                "00000000000000001",
                                "2147483648",
                                "-4294967297",
                                "9223372036854775808"};
  const char* const separators[] = {",", " ,", ", ", ",\t\n ", ",,"};
  const char* const heights[] = {
      "0",        "-0",        "+5",        "1.5",        ".5",         "5.",       ".",
      "-.25",     "+.",        "16777216",  "16777217",   "1677721.7",  "12345678", "123456789",
      "0.1234567", "0.12345678", "00000000.1", "000000001", "99999999",  "1e3",      "1.5e-3",
      "0x1p3",    "inf",       "-nan",      "1.2.3",      "1..5",       "--1",      "3.40282e38"};
  const std::string ends[] = {"\n", " ", "\r\n", "\v\f\n", "x\n", "e\n", ",\n", window + "\n",
                              ""};
  std::vector<std::string> runs;
  for (const std::string& l : lead)
    for (const char* c : counts)
      for (const char* s : separators)
        for (const char* h : heights)
          for (const std::string& e : ends) runs.push_back(l + c + s + h + e);
  // Neighbours in a random order, so that what follows a run in its window varies too.
  std::mt19937 random(1234);
  std::shuffle(runs.begin(), runs.end(), random);
  std::string text;
  for (const std::string& run : runs) text += run;
  test::TempDir dir;
  CompareRunsSkippingJunk(dir.Write("shapes.ms2", text), "runs of every shape");
}

TEST(Ms2Scanner, HeightsRoundAsStrtofOverManyNumbers) {
  // One file of many runs: short decimals (the shortcut), long and exponent forms (strtof), in
  // a buffer large enough that runs straddle its refills.
  std::mt19937 random(42);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::string text;
  for (int i = 0; i < 200000; ++i) {
    std::string digits = std::to_string(pick(0, 99999999) >> pick(0, 26));
    const int point = pick(0, static_cast<int>(digits.size()));
    if (pick(0, 3)) digits.insert(point, ".");
    if (pick(0, 5) == 0) digits += "e" + std::to_string(pick(-14, 14));
    if (pick(0, 30) == 0) digits = RandomReal(random);
    text += std::to_string(pick(-1, 3)) + "," + (pick(0, 1) ? "-" : "") + digits +
            (pick(0, 20) ? "\n" : " ");
  }
  test::TempDir dir;
  const std::string path = dir.Write("many.ms2", text);
  Compare(path, {Op::kRun}, "many numbers");
}

TEST(Ms2Scanner, LongFieldsAndBlanksAcrossTheBuffer) {
  // Fields far longer than any buffer the scanner keeps, and blanks across buffer refills.
  const std::string zeros(700000, '0');
  const std::string threes(600000, '3');
  const std::string texts[] = {
      "1," + zeros + "1.5\n2,0." + zeros + "1e700005\n",
      "1,0." + threes + "\n1,1" + threes + "e-600000\n",
      "1,1." + zeros + "1\n1,1." + zeros + "\n",  // just above 1, exactly 1
      "1," + std::string(300000, ' ') + "2.5\n" + std::string(300000, '\n') + "1,2\n",
      "1,0x" + std::string(300000, 'f') + "p-1200000\n1,0x0." + zeros + "1p2800000\n",
      std::string(500000, '9') + ",1\n-" + std::string(500000, '9') + ",1\n",
      "1,1e" + std::string(400000, '9') + "\n1,1e-" + std::string(400000, '9') + "\n",
  };
  test::TempDir dir;
  int n = 0;
  for (const std::string& text : texts) {
    const std::string path = dir.Write("long.ms2", text);
    Compare(path, {Op::kRun}, "long text " + std::to_string(n++));
  }
}

// The mesh reader's algorithm run over fscanf: what the reader must do, field for field.
struct Outcome {
  int nx = 0, ny = 0;
  std::vector<std::uint32_t> cells;  // grid line 0 first, as bits
  std::string boxes;
  std::vector<std::string> messages;
  std::uint32_t min = 0, max = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome ByFscanfReader(const std::string& path) {
  Outcome out;
  out.boxes = "old x / old y";
  HeightGrid grid;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return out;
  char* token = nullptr;
  int start = 0, end = 0;
  const int got = std::fscanf(file, " %n%ms%n\n", &start, &token, &end);
  const int kind = got == 1 && end - start <= 255 ? std::atoi(token) : 0;
  std::free(token);
  if (kind != 1 && kind != 2) {
    std::fclose(file);
    out.messages.push_back(res::kMsgBadFile);
  } else {
    double r0, r1;
    (void)std::fscanf(file, "%lf,%lf\n", &r0, &r1);
    int nx = 0, ny = 0;
    (void)std::fscanf(file, "%d,%d\n", &nx, &ny);
    out.boxes = std::to_string(nx) + " / " + std::to_string(ny);
    grid.Allocate(nx, ny);
    float last = 0.0f;
    for (int y = 0; y < grid.ny(); ++y) {
      long long x = 0;
      do {
        int count = 0;
        float height = 0.0f;
        const int fields = std::fscanf(file, "%d,%f\n", &count, &height);
        if (fields < 1) {
          out.messages.push_back(res::kMsgMeshReadFailed);
          y = grid.ny();
          break;
        }
        if (fields == 2) last = height;
        for (long long i = x; i < std::min<long long>(x + count, grid.nx()); ++i)
          grid.SetCell(static_cast<int>(i), y, last);
        if (count > 0) x += count;
      } while (x < grid.nx());
    }
    std::fclose(file);
    grid.UpdateRange();
  }
  out.nx = grid.nx();
  out.ny = grid.ny();
  for (int y = 0; y < grid.ny(); ++y)
    for (int x = 0; x < grid.nx(); ++x) out.cells.push_back(Bits(grid.GetCell(x, y)));
  out.min = Bits(grid.minHeight());
  out.max = Bits(grid.maxHeight());
  return out;
}

Outcome ByReader(const std::string& path, std::int64_t aheadCells) {
  // One window for every read: a new one each time costs more than the read (its client image).
  static platform::headless::HeadlessWindow window(res::MainDialogTemplate());
  window.messageBoxes.clear();
  window.SetWindowText(res::kEditFileName, path);
  window.SetWindowText(res::kEditMeshX, "old x");
  window.SetWindowText(res::kEditMeshY, "old y");
  HeightGrid grid;
  static platform::WorkPool pool(1);
  ui::ReadIntoDialog(window, grid, FileKind::kMs2, path,
                     {.scanAheadCells = aheadCells, .pool = &pool});
  Outcome out;
  out.nx = grid.nx();
  out.ny = grid.ny();
  for (int y = 0; y < grid.ny(); ++y)
    for (int x = 0; x < grid.nx(); ++x) out.cells.push_back(Bits(grid.GetCell(x, y)));
  out.boxes = window.Text(res::kEditMeshX) + " / " +
              window.Text(res::kEditMeshY);
  for (const auto& box : window.messageBoxes) out.messages.push_back(box.text);
  out.min = Bits(grid.minHeight());
  out.max = Bits(grid.maxHeight());
  return out;
}

TEST(Ms2Scanner, TheReaderAgreesWithTheSameReadOverFscanf) {
  test::TempDir dir;
  std::mt19937 random(90210);
  std::vector<std::string> texts;
  for (const char* field : kTrickyFields) {
    texts.push_back(std::string("1\n0,0\n3,2\n1,") + field + "\n2\n1," + field + "\n2,7\n");
    texts.push_back(std::string(field) + "\n0,0\n2,1\n2,1\n");
    texts.push_back(std::string("1\n") + field + "\n2,1\n2,1\n");
    texts.push_back(std::string("1\n0,0\n") + field + "\n2,1\n2,1\n2,1\n");
  }
  for (int i = 0; i < 3000; ++i) texts.push_back(RandomMesh(random));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string path = dir.Write("m.ms2", texts[i]);
    const Outcome want = ByFscanfReader(path);
    // Every eighth file has its runs scanned ahead on a helper, as large grids do.
    const Outcome got = ByReader(path, i % 8 == 0 ? 0 : kScanAheadCells);
    if (!(want == got)) {
      ADD_FAILURE() << "file " << i << " \"" << texts[i] << "\": " << want.nx << "x" << want.ny
                    << " [" << want.boxes << "] " << want.messages.size() << " messages, reader "
                    << got.nx << "x" << got.ny << " [" << got.boxes << "] " << got.messages.size()
                    << " messages";
      break;
    }
  }
}

TEST(Ms2Scanner, TheShortcutsProductIsTheQuotientForEveryHeightItReads) {
  // Every mantissa and point the shortcut converts: the product in double, rounded once, is the
  // correctly rounded quotient of the two exact floats, which is what strtof gives.
  for (int fraction = 0; fraction <= 8; ++fraction) {
    std::uint32_t differ = 0, first = 0;
    for (std::uint32_t m = 0; m <= (1u << 24); ++m) {
      const float product = ms2_detail::ShortQuotient(m, fraction);
      const float quotient = ms2_detail::Quotient(m, fraction);
      if (std::memcmp(&product, &quotient, sizeof product) != 0 && differ++ == 0) first = m;
    }
    EXPECT_EQ(differ, 0u) << "fraction " << fraction << ", first at " << first;
  }
}

TEST(Ms2Scanner, LeadingNumberIsAtoi) {
  for (const char* text :
       {"1", "+1", "-1", "01", "1.5", "1abc", "abc", "", "-", "+-1", "4294967297", "2147483648",
        "-2147483649", "99999999999999999999", "-99999999999999999999", "9223372036854775807",
        "9223372036854775808", "-9223372036854775808"}) {
    EXPECT_EQ(Ms2Scanner::LeadingNumber(text), std::atoi(text)) << text;
  }
}

}  // namespace
}  // namespace korvane::data
