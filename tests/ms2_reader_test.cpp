#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "data/readers.h"
#include "platform/headless/headless_window.h"
#include "platform/work_pool.h"
#include "render/draw_mesh.h"
#include "render/view_state.h"
#include "res/control_ids.h"
#include "res/resources.h"
#include "tests/nested_draw.h"
#include "tests/test_files.h"
#include "ui/dialog_draw.h"
#include "ui/display_read.h"

namespace korvane::data {
namespace {

using platform::IDCANCEL;
using platform::IDOK;
using platform::IDRETRY;
using platform::MB_ICONWARNING;
using platform::MB_OK;
using platform::MB_RETRYCANCEL;
using platform::headless::HeadlessWindow;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

const std::string kExample = "1\n0.0,0.0\n4,3\n4,1.0\n2,1.0\n2,2.5\n1,0.5\n5,3.0\n";
const std::vector<float> kExampleLines = {1, 1, 1, 1, 1, 1, 2.5, 2.5, 0.5, 3, 3, 3};

// The same float, bit for bit (so that NaN equals NaN and -0 differs from 0).
bool SameFloat(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Options that send every grid's runs to be scanned ahead, in chunks of a few runs, on a helper
// and the reading thread.
ReadOptions Ahead() {
  static platform::WorkPool pool(1);
  return {.scanAheadCells = 0, .scanChunkBytes = 24, .pool = &pool};
}

// One dialog, one grid and a directory for the files, as a reader meets them.
struct Session {
  Session() : window(res::MainDialogTemplate()) {
    // Something to tell "left alone" from "released": a 1 by 1 grid holding 7 and sizes shown.
    grid.Allocate(1, 1);
    grid.SetCell(0, 0, 7.0f);
    grid.UpdateRange();
    window.SetWindowText(res::kEditMeshX, "old x");
    window.SetWindowText(res::kEditMeshY, "old y");
  }

  // As the Display command reads a name of the MS2 kind from box 1000. Runs are scanned ahead
  // on a helper even for these small files: the large grids' road is the one whose behaviour
  // must be pinned.
  void Read() { fileName = ui::ReadIntoDialog(window, grid, FileKind::kMs2, "", Ahead()); }
  void ReadText(const std::string& text) {
    window.SetWindowText(res::kEditFileName, dir.Write("mesh.ms2", text));
    Read();
  }

  // The cells, grid line 0 first.
  std::vector<float> Lines() const {
    std::vector<float> cells;
    for (int y = 0; y < grid.ny(); ++y)
      for (int x = 0; x < grid.nx(); ++x) cells.push_back(grid.GetCell(x, y));
    return cells;
  }
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : window.messageBoxes) texts.push_back(box.text);
    return texts;
  }
  std::string Boxes() {
    return window.Text(res::kEditMeshX) + " / " +
           window.Text(res::kEditMeshY);
  }

  void ExpectLines(const std::vector<float>& expected) {
    const std::vector<float> cells = Lines();
    ASSERT_EQ(cells.size(), expected.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
      EXPECT_TRUE(SameFloat(cells[i], expected[i]))
          << "cell " << i % grid.nx() << "," << i / grid.nx() << " is " << cells[i] << ", expected "
          << expected[i];
  }

  test::TempDir dir;
  HeadlessWindow window;
  HeightGrid grid;
  std::string fileName;
};

class Ms2ReaderTest : public ::testing::Test, protected Session {};

struct ReadCase {
  const char* name;
  std::string text;
  int nx, ny;
  std::vector<float> lines;           // grid line 0 first
  std::string boxes;                  // "old x / old y" when the reader does not write them
  std::vector<const char*> messages;  // answered Cancel, or OK where that is the only button
};

TEST_F(Ms2ReaderTest, FileTable) {
  const char* bad = res::kMsgBadFile;
  const char* failed = res::kMsgMeshReadFailed;
  const std::string untouched = "old x / old y";
  // clang-format off
  const ReadCase cases[] = {
      {"the example", kExample, 4, 3, kExampleLines, "4 / 3", {}},
      {"kind 2", "2" + kExample.substr(1), 4, 3, kExampleLines, "4 / 3", {}},
      {"kind 01", "01" + kExample.substr(1), 4, 3, kExampleLines, "4 / 3", {}},
      {"kind +1", "+1" + kExample.substr(1), 4, 3, kExampleLines, "4 / 3", {}},
      {"kind 1.5", "1.5" + kExample.substr(1), 4, 3, kExampleLines, "4 / 3", {}},
      {"kind 1abc", "1abc" + kExample.substr(1), 4, 3, kExampleLines, "4 / 3", {}},
      // atoi takes a long and keeps its low 32 bits: 2^32 + 1 gives 1.
      {"kind 4294967297", "4294967297" + kExample.substr(1), 4, 3, kExampleLines, "4 / 3", {}},
      {"kind token of 255 characters", "1" + std::string(254, 'x') + kExample.substr(1),
       4, 3, kExampleLines, "4 / 3", {}},
      {"kind token of 256 characters", "1" + std::string(255, 'x') + kExample.substr(1),
       0, 0, {}, untouched, {bad}},
      {"kind 0", "0" + kExample.substr(1), 0, 0, {}, untouched, {bad}},
      {"kind 3", "3" + kExample.substr(1), 0, 0, {}, untouched, {bad}},
      {"kind -1", "-1" + kExample.substr(1), 0, 0, {}, untouched, {bad}},
      {"kind abc", "abc" + kExample.substr(1), 0, 0, {}, untouched, {bad}},
      {"empty file", "", 0, 0, {}, untouched, {bad}},
      {"only blanks", " \n\t\r\n", 0, 0, {}, untouched, {bad}},

      {"counts 0 and -3 write nothing", "1\n0,0\n3,1\n0,9.0\n-3,8.0\n3,2.0\n",
       3, 1, {2, 2, 2}, "3 / 1", {}},
      {"count-only runs take the last height", "1\n0,0\n3,2\n2,4.5\n1\n3\n",
       3, 2, {4.5, 4.5, 4.5, 4.5, 4.5, 4.5}, "3 / 2", {}},
      {"a count 0 run still gives its height", "1\n0,0\n3,1\n1,1.0\n0,9.0\n2\n",
       3, 1, {1, 9, 9}, "3 / 1", {}},
      {"huge counts cost one line", "1\n0,0\n3,2\n2147483647,1.5\n2147483647,2.5\n",
       3, 2, {1.5, 1.5, 1.5, 2.5, 2.5, 2.5}, "3 / 2", {}},
      {"count 2^31 wraps below 0", "1\n0,0\n3,1\n2147483648,9.0\n3,1.0\n",
       3, 1, {1, 1, 1}, "3 / 1", {}},
      {"nx 0: one run line per grid line", "1\n0,0\n0,3\n1,1\n1,1\n1,1\nnot read\n",
       0, 3, {}, "0 / 3", {}},
      {"nx 0, too few run lines", "1\n0,0\n0,3\n1,1\n1,1\n", 0, 3, {}, "0 / 3", {failed}},
      {"ny 0 reads no run", "1\n0,0\n4,0\n", 4, 0, {}, "4 / 0", {}},
      {"negative size", "1\n0,0\n-4,3\n", 0, 0, {}, "-4 / 3", {}},
      {"too large to allocate", "1\n0,0\n100000,100000\n", 0, 0, {}, "100000 / 100000", {}},
      {"just above the cell limit", "1\n0,0\n16385,16384\n", 0, 0, {}, "16385 / 16384", {}},
      {"largest sizes", "1\n0,0\n2147483647,2147483647\n",
       0, 0, {}, "2147483647 / 2147483647", {}},
      {"smallest sizes", "1\n0,0\n-2147483648,-2147483648\n",
       0, 0, {}, "-2147483648 / -2147483648", {}},
      {"sizes keep the low 32 bits", "1\n0,0\n4294967298,1\n2,5\n", 2, 1, {5, 5}, "2 / 1", {}},
      {"a size beyond a long saturates", "1\n0,0\n99999999999999999999,1\n",
       0, 0, {}, "-1 / 1", {}},
      {"size line missing", "1\n0,0\n", 0, 0, {}, "0 / 0", {}},
      {"second size missing", "1\n0,0\n5\n1,1\n", 5, 0, {}, "5 / 0", {}},
      {"reals line missing: the sizes become the reals", "1\n4,3\n2,1\n2,5.0\n",
       2, 1, {5, 5}, "2 / 1", {}},
      {"reals line unreadable", "1\nabc\n2,1\n2,5.0\n", 0, 0, {}, "0 / 0", {}},
      {"fewer run lines than the grid needs", "1\n0.0,0.0\n4,3\n4,1.0\n2,1.0\n2,2.5\n",
       4, 3, {1, 1, 1, 1, 1, 1, 2.5, 2.5, 0, 0, 0, 0}, "4 / 3", {failed}},
      {"the file ends inside a grid line", "1\n0,0\n4,2\n4,1\n2,5\n",
       4, 2, {1, 1, 1, 1, 5, 5, 0, 0}, "4 / 2", {failed}},
      {"text where a count must be", "1\n0,0\n2,2\n2,1\nx,2\n",
       2, 2, {1, 1, 0, 0}, "2 / 2", {failed}},
      {"more lines than the grid needs", kExample + "7,7.0\ngarbage\n",
       4, 3, kExampleLines, "4 / 3", {}},

      {"several runs on one line", "1 0.0,0.0 4,3 4,1.0 2,1.0 2,2.5 1,0.5 5,3.0",
       4, 3, kExampleLines, "4 / 3", {}},
      {"a line break after each comma",
       "1\n0.0,\n0.0\n4,\n3\n4,\n1.0\n2,\n1.0\n2,\n2.5\n1,\n0.5\n5,\n3.0\n",
       4, 3, kExampleLines, "4 / 3", {}},
      {"tabs, CRLF, blank lines and blanks after commas",
       "\n\n  1\r\n0.0,\t0.0\r\n\r\n4,  3\r\n\t4, 1.0\r\n2,1.0 2,\t2.5\r\n1,0.5\r\n5,3.0\r\n",
       4, 3, kExampleLines, "4 / 3", {}},
      {"blank before a comma: count only, last line", "1\n0,0\n4,1\n2,7.0\n2 ,5.0\n",
       4, 1, {7, 7, 7, 7}, "4 / 1", {}},
      {"blank before a comma: the next run fails", "1\n0,0\n4,2\n2,7.0\n2 ,5.0\n4,1\n",
       4, 2, {7, 7, 7, 7, 0, 0, 0, 0}, "4 / 2", {failed}},

      {"special heights",
       "1\n0,0\n8,1\n1,nan\n1,-INF\n1,1e39\n1,-1e39\n1,0x1p-2\n1,1e\n1,Infinity\n1,-0\n",
       8, 1, {kNan, -kInf, kInf, -kInf, 0.25, 1, kInf, -0.0f}, "8 / 1", {}},
      // The last one lies just above the midpoint of 1 and the next float: rounding through a
      // double would land on the midpoint and then round down to 1.
      {"heights round as strtof",
       "1\n0,0\n4,1\n1,0.1\n1,16777217\n1,3.4028235e38\n1,1.0000000596046447753906251\n",
       4, 1, {0.1f, 16777216.0f, 3.4028235e38f, 1.00000011920928955078125f}, "4 / 1", {}},
  };
  // clang-format on
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Session fresh;
    fresh.ReadText(c.text);
    EXPECT_EQ(fresh.grid.nx(), c.nx);
    EXPECT_EQ(fresh.grid.ny(), c.ny);
    EXPECT_EQ(fresh.grid.sampleType(), SampleType::kFloat32);
    fresh.ExpectLines(c.lines);
    EXPECT_EQ(fresh.Boxes(), c.boxes);
    std::vector<std::string> expectedMessages(c.messages.begin(), c.messages.end());
    EXPECT_EQ(fresh.MessageTexts(), expectedMessages);
    for (const auto& box : fresh.window.messageBoxes) {
      const unsigned style =
          box.text == res::kMsgBadFile ? MB_ICONWARNING | MB_OK : MB_ICONWARNING | MB_RETRYCANCEL;
      EXPECT_EQ(box.style, style);
    }
    // The range always covers the cells as read (empty grids: 0 and 0).
    HeightGrid check;
    check.Allocate(c.nx, c.ny);
    for (int i = 0; i < static_cast<int>(c.lines.size()); ++i)
      check.SetCell(i % c.nx, i / c.nx, c.lines[i]);
    check.UpdateRange();
    EXPECT_TRUE(SameFloat(fresh.grid.minHeight(), check.minHeight()));
    EXPECT_TRUE(SameFloat(fresh.grid.maxHeight(), check.maxHeight()));
    EXPECT_EQ(fresh.fileName, fresh.window.Text(res::kEditFileName));
  }
}

// What a read tells its caller (korvane-render prints it; the dialog's boxes stay as above):
// the status, and for a run that cannot be read, where: the grid line and run (from 0) and the
// line of the file (from 1) where the scan stopped, or the last line where the bytes ended.
TEST(Ms2ReaderOutcome, SaysWhyAndWhereTheReadStopped) {
  const struct {
    const char* name;
    std::string text;
    ReadStatus status;
    std::int64_t line, run, fileLine;
    std::string detail;  // where it matters
  } cases[] = {
      {"the example", kExample, ReadStatus::kRead, -1, -1, 0, ""},
      {"0 x 0 holds no cells and is read", "1\n0,0\n0,0\n", ReadStatus::kRead, -1, -1, 0, ""},
      {"kind 3", "3\n0,0\n1,1\n1,1\n", ReadStatus::kNotThisKind, -1, -1, 0, ""},
      {"over the limit", "1\n0,0\n100000,100000\n1,1\n", ReadStatus::kOverLimit, -1, -1, 0,
       "100000 x 100000 cells is over the limit of 268435456 (set KORVANE_MAX_CELLS to raise "
       "it)"},
      {"negative size", "1\n0,0\n-4,3\n", ReadStatus::kFormNotRead, -1, -1, 0, ""},
      {"second run reads 1,x", "1\n0,0\n3,1\n1,1\n1,x\n1,2\n", ReadStatus::kStoppedEarly, 0, 2, 5,
       "line 5: expected \"count,height\" (grid line 1 of 1, run 3), found \"x\""},
      {"the file ends inside grid line 2", "1\n0.0,0.0\n4,3\n4,1.0\n2,1.0\n",
       ReadStatus::kStoppedEarly, 1, 1, 5,
       "the file ends after line 5: expected \"count,height\" (grid line 2 of 3, run 2)"},
      {"no line end at the end", "1\n0,0\n2,2\n2,1", ReadStatus::kStoppedEarly, 1, 0, 4, ""},
      {"CRLF and a long find", "1\r\n0,0\r\n2,1\r\n" + std::string(40, 'z') + "\r\n",
       ReadStatus::kStoppedEarly, 0, 0, 4,
       "line 4: expected \"count,height\" (grid line 1 of 1, run 1), found \"" +
           std::string(24, 'z') + "...\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const ReadOptions& options : {Ahead(), ReadOptions{}}) {
      MemorySource source(c.text.data(), c.text.size());
      ReadHost host;
      HeightGrid grid;
      Ms2Reader reader(options);
      const ReadOutcome outcome = reader.Read(source, grid, host);
      EXPECT_EQ(outcome.status, c.status);
      EXPECT_EQ(outcome.line, c.line);
      EXPECT_EQ(outcome.run, c.run);
      EXPECT_EQ(outcome.fileLine, c.fileLine);
      EXPECT_FALSE(outcome.retry);
      if (!c.detail.empty()) {
        EXPECT_EQ(DescribeOutcome(outcome), c.detail);
      }
      EXPECT_EQ(DescribeOutcome(outcome).empty(), c.status == ReadStatus::kRead);
    }
  }
}

TEST_F(Ms2ReaderTest, TheExampleGivesItsRangeAndSelectsTheNameFirst) {
  ReadText(kExample);
  EXPECT_EQ(grid.minHeight(), 0.5f);
  EXPECT_EQ(grid.maxHeight(), 3.0f);
  EXPECT_EQ(window.control(res::kEditFileName).selectAllCount, 1);
  EXPECT_EQ(window.control(res::kEditFileName).scrollCaretCount, 1);
  EXPECT_TRUE(window.messageBoxes.empty());
}

TEST_F(Ms2ReaderTest, NamesThatCannotBeOpenedLeaveEverythingAlone) {
  const std::string directory = dir.File("adir.ms2");
  ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
  const std::string fifo = dir.File("pipe.ms2");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // nobody writes it: a read would block
  for (const std::string& name : {dir.File("missing.ms2"), directory, fifo, std::string()}) {
    SCOPED_TRACE(name);
    Session fresh;
    fresh.window.SetWindowText(res::kEditFileName, name);
    fresh.Read();
    ASSERT_EQ(fresh.MessageTexts(), std::vector<std::string>{res::kMsgFileNotFound});
    EXPECT_EQ(fresh.window.messageBoxes[0].style, MB_ICONWARNING | MB_RETRYCANCEL);
    EXPECT_EQ(fresh.grid.nx(), 1);
    EXPECT_EQ(fresh.grid.GetCell(0, 0), 7.0f);
    EXPECT_EQ(fresh.grid.maxHeight(), 7.0f);
    EXPECT_EQ(fresh.Boxes(), "old x / old y");
    EXPECT_EQ(fresh.window.pumpCount, 0);
  }
}

TEST_F(Ms2ReaderTest, RetryAfterFileNotFoundReadsTheFileOnceItIsThere) {
  const std::string name = dir.File("later.ms2");
  window.SetWindowText(res::kEditFileName, name);
  window.messageBoxAnswers = {IDRETRY};
  window.onMessageBox = [&](const std::string&) { dir.Write("later.ms2", kExample); };
  Read();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{res::kMsgFileNotFound});
  ExpectLines(kExampleLines);
  EXPECT_EQ(window.control(res::kEditFileName).selectAllCount, 2);  // the name is read again
  EXPECT_EQ(window.control(res::kEditFileName).scrollCaretCount, 2);
}

TEST_F(Ms2ReaderTest, RetryAfterAFailedRunReadsTheWholeFileAgain) {
  // The first attempt fails on grid line 1 after reading a height of 6; the file is then
  // rewritten, and the second attempt starts over with a count-only run, which takes the height
  // of the last run of this call: the 6 from the failed attempt.
  window.SetWindowText(res::kEditFileName, dir.Write("mesh.ms2", "1\n0,0\n2,2\n2,6.0\n"));
  window.messageBoxAnswers = {IDRETRY};
  std::vector<int> nxSeenByBox;
  window.onMessageBox = [&](const std::string&) {
    nxSeenByBox.push_back(grid.nx());
    dir.Write("mesh.ms2", "1\n0,0\n3,1\n3\n");
  };
  Read();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{res::kMsgMeshReadFailed});
  EXPECT_EQ(nxSeenByBox, std::vector<int>{2});
  ExpectLines({6, 6, 6});
  EXPECT_EQ(Boxes(), "3 / 1");
  EXPECT_EQ(window.pumpCount, 2);  // one pump before grid line 0 in each attempt
}

TEST_F(Ms2ReaderTest, EveryRetryIsANewAttemptUntilCancel) {
  ReadText("1\n0,0\n2,2\n2,6.0\n");  // fails; answered Cancel by default
  EXPECT_EQ(window.messageBoxes.size(), 1u);
  window.messageBoxes.clear();
  window.messageBoxAnswers = {IDRETRY, IDRETRY, IDCANCEL};
  Read();
  ASSERT_EQ(window.messageBoxes.size(), 3u);
  EXPECT_EQ(window.messageBoxes[2].answer, IDCANCEL);
  ExpectLines({6, 6, 0, 0});  // what the cancelled attempt read; the rest stays 0
  EXPECT_EQ(grid.maxHeight(), 6.0f);
  EXPECT_EQ(grid.minHeight(), 0.0f);
}

TEST_F(Ms2ReaderTest, TheBadFileBoxHasOnlyOk) {
  ReadText("9\n");
  ASSERT_EQ(window.messageBoxes.size(), 1u);
  EXPECT_EQ(window.messageBoxes[0].answer, IDOK);
  EXPECT_FALSE(grid.hasStorage());
  EXPECT_EQ(grid.maxHeight(), 0.0f);
}

// A mesh of nx by ny whose cell (x, y) holds y * 1000 + x, one run per cell.
std::string Counting(int nx, int ny) {
  std::string text = "1\n0,0\n" + std::to_string(nx) + "," + std::to_string(ny) + "\n";
  for (int y = 0; y < ny; ++y)
    for (int x = 0; x < nx; ++x) text += "1," + std::to_string(y * 1000 + x) + "\n";
  return text;
}

TEST_F(Ms2ReaderTest, PumpsBeforeEverySixteenthGridLine) {
  std::vector<std::pair<float, float>> seen;  // last line filled, first line not yet filled
  window.onPump = [&](int index) {
    seen.emplace_back(grid.GetCell(2, 16 * index - 1), grid.GetCell(2, 16 * index));
  };
  ReadText(Counting(3, 40));
  ASSERT_EQ(window.pumpCount, 3);  // before lines 0, 16 and 32
  EXPECT_EQ(seen[1], std::make_pair(15002.0f, 0.0f));
  EXPECT_EQ(seen[2], std::make_pair(31002.0f, 0.0f));
  EXPECT_EQ(grid.GetCell(2, 39), 39002.0f);
}

TEST_F(Ms2ReaderTest, AGridReleasedInsideTheReadEndsIt) {
  window.onPump = [&](int index) {
    if (index == 1) grid.Release();  // OK pressed while the read dispatches messages
  };
  ReadText(Counting(3, 40));
  EXPECT_EQ(window.pumpCount, 2);
  EXPECT_FALSE(grid.hasStorage());
  EXPECT_EQ(grid.nx(), 0);
  EXPECT_EQ(grid.maxHeight(), 0.0f);
  EXPECT_TRUE(window.messageBoxes.empty());
}

TEST_F(Ms2ReaderTest, AGridRefilledInsideTheReadIsLeftAsThatWorkLeftIt) {
  // Another load leaves a 2 by 20 grid at the second pump: the read is superseded and stops
  // there, writing none of its own runs into the other grid, with or without its runs scanned
  // ahead on a helper.
  platform::WorkPool pool(2);
  for (const bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "scanned ahead" : "scanned here");
    window.pumpCount = 0;
    window.onPump = [&](int index) {
      if (index != 1) return;
      grid.Release();
      grid.Allocate(2, 20);
      grid.SetCell(1, 1, 7.0f);
      grid.UpdateRange();
    };
    const std::string text = Counting(3, 40);
    MemorySource source(text.data(), text.size());
    ui::DialogReadHost host(window, grid);
    Ms2Reader reader(ahead ? ReadOptions{.scanAheadCells = 0, .scanChunkBytes = 24, .pool = &pool}
                           : ReadOptions{});
    EXPECT_EQ(reader.Read(source, grid, host).status, ReadStatus::kSuperseded);
    EXPECT_EQ(window.pumpCount, 2);
    ASSERT_EQ(grid.nx(), 2);
    ASSERT_EQ(grid.ny(), 20);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 2; ++x)
        EXPECT_EQ(grid.GetCell(x, y), x == 1 && y == 1 ? 7.0f : 0.0f) << x << "," << y;
    EXPECT_EQ(grid.maxHeight(), 7.0f);
    EXPECT_TRUE(window.messageBoxes.empty());
  }
}

TEST_F(Ms2ReaderTest, ANestedReadInsideThePumpLeavesItsOwnGrid) {
  const std::string outer = dir.Write("outer.ms2", Counting(3, 40));
  const std::string inner = dir.Write("inner.ms2", kExample);
  window.SetWindowText(res::kEditFileName, outer);
  window.onPump = [&](int index) {
    if (index != 1) return;
    window.SetWindowText(res::kEditFileName, inner);
    ui::ReadIntoDialog(window, grid, FileKind::kMs2, inner, Ahead());  // the helper is taken
  };
  Read();
  // The outer read finds a 4 by 3 grid after its pump: it reads line 16 into nothing and stops.
  ExpectLines(kExampleLines);
  EXPECT_EQ(grid.maxHeight(), 3.0f);
  EXPECT_EQ(Boxes(), "4 / 3");
}

// The Display command's read runs handlers in its pumps, and a timer tick or a click there draws
// with the dialog's pool, the one whose helper scans the runs ahead. That task waits for the
// read to take its blocks, which it cannot do until the draw returns: the draw must never wait
// for the task's helper, and leaves the picture it leaves on one thread. The file holds many
// more runs than are scanned ahead, so that the task still waits while the draw runs.
TEST(Ms2ReadAndDraw, ADrawInAPumpOfAReadScanningAheadEndsWithItsOneThreadPicture) {
  render::Scene terrain;
  terrain.grid.Allocate(200, 200);
  for (int x = 0; x < 200; ++x)
    for (int y = 0; y < 200; ++y) terrain.grid.SetCell(x, y, render::Terrain(x, y));
  terrain.grid.UpdateRange();
  terrain.palette.Build(terrain.grid);
  auto draw = [&terrain](HeadlessWindow& window, const render::DrawThreading& threading) {
    window.control(res::kCheckWater).check = platform::headless::kChecked;
    ui::DrawInDialog(window, terrain, 30.0, 30.0, threading);
    return window.image().pixels;
  };
  HeadlessWindow lone(res::MainDialogTemplate());
  const std::vector<std::uint32_t> expected = draw(lone, {});

  constexpr int kNx = 256, kNy = 512;  // more cells than the threshold: scanned ahead
  ASSERT_GE(std::int64_t{kNx} * kNy, kScanAheadCells);
  const std::string text = Counting(kNx, kNy);
  for (const int helpers : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << helpers << " helpers");
    Session s;
    platform::WorkPool pool(helpers);
    ASSERT_EQ(pool.size(), helpers + 1);
    std::vector<std::uint32_t> drawn;
    s.window.onPump = [&, done = false](int index) mutable {
      if (index != 1 || done) return;
      done = true;
      if (helpers == 1) {
        EXPECT_FALSE(pool.Start([] {})) << "the read's task holds the helper";
      }
      drawn = draw(s.window, {.pool = &pool, .threads = render::kMaxDrawThreads, .minCells = 0});
    };
    s.window.SetWindowText(res::kEditFileName, s.dir.Write("large.ms2", text));
    ui::ReadIntoDialog(s.window, s.grid, FileKind::kMs2, "", {.pool = &pool});
    EXPECT_EQ(drawn, expected);
    ASSERT_EQ(s.grid.nx(), kNx);
    ASSERT_EQ(s.grid.ny(), kNy);
    int wrong = 0;
    for (int y = 0; y < kNy; ++y)
      for (int x = 0; x < kNx; ++x) wrong += s.grid.GetCell(x, y) != static_cast<float>(y * 1000 + x);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(s.window.messageBoxes.empty());
  }
}

// Runs scanned in chunks, on a helper and on the reading thread, against the same read on one
// scanner: every cell bit for bit, and where and why the read stopped. The runs are of shapes
// that put a chunk's start where a run does not begin ("2, 5.0"), fields longer than what a
// chunk reads past the next one's start, count-only runs, runs past the line's end, and bytes
// that stop the read; chunk sizes from a few bytes, so that every kind of seam is met.
TEST(Ms2ChunkedScan, AgreesWithOneScannerAtEverySeam) {
  std::mt19937 random(2029);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const std::string longField = "0." + std::string(90, '0') + "7";
  auto run = [&]() -> std::string {
    switch (pick(0, 11)) {
      case 0: return std::to_string(pick(0, 3)) + ", " + std::to_string(pick(0, 99)) + ".5\n";
      case 1: return "1," + longField + "\n";
      case 2: return std::to_string(pick(1, 4)) + "\n";  // no height: the last one's
      case 3: return std::to_string(pick(-2, 0)) + ",3.25\n";
      case 4: return "  \t" + std::to_string(pick(1, 9)) + ",-" + std::to_string(pick(0, 9)) + "\r\n";
      case 5: return "12," + std::to_string(pick(0, 255)) + "\n";  // past the line's end
      case 6: return std::string(pick(1, 40), ' ') + "1,1e1 ";
      default: return std::to_string(pick(1, 3)) + "," + std::to_string(pick(0, 255)) + "." +
                      std::to_string(pick(0, 9)) + "\n";
    }
  };
  static platform::WorkPool pool(1);
  auto compare = [&](const std::string& text, std::initializer_list<std::size_t> chunks) {
    auto read = [&](const ReadOptions& options, HeightGrid& grid) {
      MemorySource source(text.data(), text.size());
      ReadHost host;
      Ms2Reader reader(options);
      return reader.Read(source, grid, host);
    };
    HeightGrid plain;
    const ReadOutcome want = read({}, plain);
    for (const std::size_t chunk : chunks) {
      SCOPED_TRACE(::testing::Message() << "chunks of " << chunk << ": \"" << text << '"');
      HeightGrid chunked;
      const ReadOutcome got =
          read({.scanAheadCells = 0, .scanChunkBytes = chunk, .pool = &pool}, chunked);
      EXPECT_EQ(got.status, want.status);
      EXPECT_EQ(got.line, want.line);
      EXPECT_EQ(got.run, want.run);
      EXPECT_EQ(got.fileLine, want.fileLine);
      EXPECT_EQ(got.detail, want.detail);
      ASSERT_EQ(chunked.nx(), plain.nx());
      ASSERT_EQ(chunked.ny(), plain.ny());
      int differ = 0;
      for (int y = 0; y < plain.ny(); ++y)
        for (int x = 0; x < plain.nx(); ++x)
          differ += !SameFloat(chunked.GetCell(x, y), plain.GetCell(x, y));
      EXPECT_EQ(differ, 0);
      if (::testing::Test::HasFailure()) return;
    }
  };
  auto mesh = [&](int nx, int ny) {
    std::string text = "1\n0.0,0.0\n" + std::to_string(nx) + "," + std::to_string(ny) + "\n";
    for (int i = pick(nx * ny / 2, nx * ny + 4); i > 0; --i) text += run();
    if (pick(0, 5) == 0) text.insert(pick(12, static_cast<int>(text.size())), "x");  // stops it
    return text;
  };
  // Small files in chunks of a few bytes: every seam, read by the general conversions.
  for (int file = 0; file < 300 && !::testing::Test::HasFailure(); ++file)
    compare(mesh(pick(1, 9), pick(1, 12)), {3, 7, 16, 41, 100, 333});
  // Larger ones in chunks that the shortcut reads through, with long stretches of blanks that
  // reach past what a chunk may read.
  for (int file = 0; file < 30 && !::testing::Test::HasFailure(); ++file) {
    std::string text = mesh(pick(20, 60), pick(20, 60));
    for (int i = pick(0, 6); i > 0; --i)
      text.insert(pick(20, static_cast<int>(text.size())), std::string(pick(200, 1500), ' '));
    compare(text, {700, 1500, 4096});
  }
}

// A grid read to its end takes its range from the runs as they are stored; it must be exactly
// what UpdateRange finds from the cells: NaN only as the first cell, and of 0 and -0 the one of
// the cell last in storage order (column by column), however the runs and lines fall, on one
// scanner and in chunks scanned ahead.
TEST(Ms2ReadRange, IsWhatTheCellsGiveBitForBit) {
  static platform::WorkPool pool(1);
  auto check = [](const std::string& text) {
    // On one scanner; in chunks; and as a large grid, whose zero is looked for a few cells
    // between two pumps.
    for (const ReadOptions& options :
         {ReadOptions{}, ReadOptions{.scanAheadCells = 0, .scanChunkBytes = 16, .pool = &pool},
          ReadOptions{.pageFillBytes = 0, .rangeChunkCells = 2}}) {
      SCOPED_TRACE(::testing::Message() << (options.pool ? "chunks: \"" : "one scanner: \"")
                                        << text.substr(0, 200) << '"');
      MemorySource source(text.data(), text.size());
      ReadHost host;
      HeightGrid grid;
      Ms2Reader reader(options);
      ASSERT_EQ(reader.Read(source, grid, host).status, ReadStatus::kRead);
      const float min = grid.minHeight(), max = grid.maxHeight();
      grid.UpdateRange();
      EXPECT_TRUE(SameFloat(min, grid.minHeight())) << min << " for " << grid.minHeight();
      EXPECT_TRUE(SameFloat(max, grid.maxHeight())) << max << " for " << grid.maxHeight();
    }
  };
  const std::string head = "1\n0,0\n";
  const std::string wideZeros = [] {
    // Too wide to gather: -0 in the last column of line 0 outlasts 0 further left in line 1.
    std::string t = "1\n0,0\n70000,2\n69999,1\n1,-0\n5,1\n1,0\n69994,1\n";
    return t;
  }();
  const std::string files[] = {
      head + "3,2\n1,-0\n2,0\n3,5\n",                // 0 last in storage order: max 5, min 0
      head + "3,2\n2,0\n1,-0\n3,-5\n",               // max -0 (column 2, line 0)
      head + "3,2\n3,-1\n1,1\n1,-0\n1,1\n",         // -0 alone at column 1, line 1
      head + "3,2\n2,-1\n1,0\n1,-1\n1,-0\n1,-1\n", // column 2 (0) beats column 1 (-0)
      head + "2,3\n2,-0\n1,0\n1\n2,-0\n",           // the same column: the later line
      head + "2,2\n1,nan\n3,4\n2,4\n",                // NaN first: the answer
      head + "2,2\n1,-nan\n3,4\n2,4\n",
      head + "2,2\n1,4\n1,nan\n1,-inf\n1,inf\n",
      head + "2,2\n2,inf\n2,inf\n",
      head + "2,2\n2,-inf\n2,-0\n",
      head + "3,1\n0,9\n1\n7,2\n",                   // count 0 gives a height; a count past the end
      head + "1,1\n1,-0\n",
      head + "1,1\n1,0\n",
      wideZeros,
  };
  for (const std::string& text : files) check(text);
  // Random grids of few distinct heights, so that equal extremes of both signs meet often.
  std::mt19937 random(77);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const char* heights[] = {"0", "-0", "1", "-1", "nan", "inf", "-inf", "0.0", "-0.0"};
  for (int file = 0; file < 300 && !::testing::Test::HasFailure(); ++file) {
    const int nx = pick(1, 7), ny = pick(1, 7);
    std::string text = head + std::to_string(nx) + "," + std::to_string(ny) + "\n";
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx;) {
        const int count = pick(0, 3);
        text += std::to_string(count) + "," + heights[pick(0, file % 3 == 0 ? 8 : 3)] + "\n";
        x += count;
      }
    check(text);
  }
  // A pump that says the read is superseded while the zero is looked for ends the read there.
  struct Superseding : ReadHost {
    int pumps = 0;
    bool Pump() override { return ++pumps < 3; }  // the pump before line 0, then two in the search
  } host;
  const std::string text = head + "9,1\n1,0\n8,1\n";  // the zero, the least, is cell 0
  MemorySource source(text.data(), text.size());
  HeightGrid grid;
  // No helper for the pages: the reader neither waits nor pumps for them.
  Ms2Reader reader({.pageFillBytes = 0,
                    .rangeChunkCells = 2,
                    .runParts = [](int, const std::function<void(int, int)>& job) { job(0, 1); }});
  EXPECT_EQ(reader.Read(source, grid, host).status, ReadStatus::kSuperseded);
  EXPECT_EQ(host.pumps, 3);
}

TEST_F(Ms2ReaderTest, EveryCellLandsInPlaceInWideAndManyLinedGrids) {
  // Lines are gathered between pumps and written column by column; grids wider than that
  // gathering takes are written cell by cell. Both must put every run where it belongs.
  for (const auto& [nx, ny] : {std::pair{300, 70}, std::pair{70000, 2}}) {
    SCOPED_TRACE(::testing::Message() << nx << " x " << ny);
    Session s;
    std::string text = "1\n0,0\n" + std::to_string(nx) + "," + std::to_string(ny) + "\n";
    for (int y = 0; y < ny; ++y) {
      // Runs of 1, 2 and 3 cells, the last one running past the end of the line.
      for (int x = 0; x < nx;) {
        const int count = 1 + (x + y) % 3;
        text += std::to_string(count) + "," + std::to_string(y * 100000 + x) + "\n";
        x += count;
      }
    }
    s.ReadText(text);
    ASSERT_EQ(s.grid.nx(), nx);
    ASSERT_EQ(s.grid.ny(), ny);
    for (int y = 0; y < ny; ++y) {
      for (int x = 0; x < nx;) {
        const int count = 1 + (x + y) % 3;
        for (int i = x; i < std::min(x + count, nx); ++i)
          ASSERT_EQ(s.grid.GetCell(i, y), static_cast<float>(y * 100000 + x)) << i << "," << y;
        x += count;
      }
    }
    EXPECT_TRUE(s.window.messageBoxes.empty());
  }
}

TEST_F(Ms2ReaderTest, TheFailureBoxSeesTheCellsReadSoFar) {
  // The file ends halfway through grid line 1 of a grid whose lines are gathered, and of one
  // too wide for that: the box (and any redraw it lets through) sees every cell read.
  for (const int nx : {4, 70000}) {
    SCOPED_TRACE(nx);
    Session s;
    std::vector<float> seen;
    s.window.onMessageBox = [&](const std::string&) {
      seen = {s.grid.GetCell(nx - 1, 0), s.grid.GetCell(1, 1), s.grid.GetCell(2, 1)};
    };
    s.ReadText("1\n0,0\n" + std::to_string(nx) + ",2\n" + std::to_string(nx) + ",1.5\n2,5\n");
    EXPECT_EQ(seen, (std::vector<float>{1.5f, 5.0f, 0.0f}));
  }
}

TEST_F(Ms2ReaderTest, AFileEndingInsideAnyLineOfABlockLeavesTheRestZero) {
  // Lines are gathered 16 at a time: the last line read may be anywhere in the block, and only
  // its cells read so far go into the grid.
  constexpr int kNx = 21, kNy = 40;
  for (const int endLine : {0, 1, 14, 15, 16, 17, 31}) {
    for (const int endX : {0, 1, 20}) {
      SCOPED_TRACE(::testing::Message() << "ends in line " << endLine << " at cell " << endX);
      Session s;
      std::string text = "1\n0,0\n" + std::to_string(kNx) + "," + std::to_string(kNy) + "\n";
      for (int i = 0; i < endLine * kNx + endX; ++i) text += "1," + std::to_string(i + 1) + "\n";
      s.ReadText(text);
      ASSERT_EQ(s.window.messageBoxes.size(), 1u);
      for (int y = 0; y < kNy; ++y)
        for (int x = 0; x < kNx; ++x) {
          const int i = y * kNx + x;
          ASSERT_EQ(s.grid.GetCell(x, y), i < endLine * kNx + endX ? i + 1.0f : 0.0f)
              << x << "," << y;
        }
    }
  }
}

TEST_F(Ms2ReaderTest, AGridReleasedInsideTheFailureBoxStaysEmpty) {
  window.onMessageBox = [&](const std::string&) { grid.Release(); };
  ReadText("1\n0,0\n2,2\n2,6.0\n");
  EXPECT_EQ(window.messageBoxes.size(), 1u);
  EXPECT_FALSE(grid.hasStorage());
  EXPECT_EQ(grid.maxHeight(), 0.0f);
}

TEST_F(Ms2ReaderTest, HostileFiles) {
  struct Case {
    const char* name;
    std::string text;
    int nx, ny;
    std::size_t messages;
  };
  // Some megabytes of blanks and line ends stand for arbitrarily many: they are skipped like
  // any other whitespace, with nothing kept.
  std::string blanks;
  for (int i = 0; i < (8 << 20) / 4; ++i) blanks += " \n\t\r";
  const Case cases[] = {
      {"megabytes of whitespace between runs", "1\n0,0\n2,1\n1,1\n" + blanks + "1,2\n", 2, 1, 0},
      {"megabytes of whitespace, then the end", "1" + blanks, 0, 0, 0},
      {"megabytes of digits in a count", "1\n0,0\n2,1\n" + std::string(4 << 20, '9') + ",1\n2,3\n",
       2, 1, 0},
      {"megabytes of digits in a height", "1\n0,0\n2,1\n2,0." + std::string(4 << 20, '3') + "\n", 2,
       1, 0},
      {"a huge count on a short line, then nothing", "1\n0,0\n3,2\n2147483647,1\n", 3, 2, 1},
      {"NUL bytes", std::string("1\n0,0\n2,1\n1,\0\n", 14), 2, 1, 1},
      // Found by fuzzing: lines of a grid without columns, several of them between two pumps.
      {"no columns, bytes above 0x7F",
       "2\n0,12\n0,2\n3,2\n1\n3,2\n1,nan\xff\xff\xff\xff\xff\n2p3\n", 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session fresh;
    fresh.ReadText(c.text);
    EXPECT_EQ(fresh.grid.nx(), c.nx);
    EXPECT_EQ(fresh.grid.ny(), c.ny);
    EXPECT_EQ(fresh.window.messageBoxes.size(), c.messages);
  }
}

}  // namespace
}  // namespace korvane::data
