// Any bytes as an MS2 file, read twice: by our scanner and by the C library's fscanf with the mesh
// formats. Every conversion must give the same result, the same fields bit for bit and leave the
// same number of bytes consumed. The conversions come in the mesh order (kind token, reals,
// sizes, then runs while they convert); once a run fails the four formats take turns, so that
// each is also tried wherever the others stopped.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/ms2_scanner.h"
#include "tests/fuzz/fuzz_common.h"
#include "tests/ms2_steps.h"

namespace {

using korvane::data::Ms2Scanner;

using namespace korvane::data::steps;

void Report(std::size_t i, Op op, const Step& want, const Step& got) {
  std::fprintf(stderr,
               "conversion %zu (%s) differs\n  fscanf:  result %d, token length %lld, fields %lld "
               "%llx, offset %lld\n  scanner: result %d, token length %lld, fields %lld %llx, "
               "offset %lld\n",
               i, Name(op), want.result, want.length, static_cast<long long>(want.a),
               static_cast<unsigned long long>(want.b), want.offset, got.result, got.length,
               static_cast<long long>(got.a), static_cast<unsigned long long>(got.b), got.offset);
}

void CompareAll(const std::uint8_t* data, std::size_t size) {
  // The C library reads the same bytes from memory as a stream of its own.
  std::FILE* file = size > 0 ? ::fmemopen(const_cast<std::uint8_t*>(data), size, "r")
                             : std::fopen("/dev/null", "r");
  if (!file) std::abort();
  korvane::data::MemorySource source(data, size);
  Ms2Scanner scanner;
  scanner.Open(source);
  // Each conversion consumes a byte or ends a turn of the four without progress; the bound only
  // stops a fault that would loop.
  const std::size_t limit = 4 * size + 64;
  bool runsFailed = false;
  int endedInARow = 0;
  for (std::size_t i = 0, turn = 0; i < limit && endedInARow < 4; ++i) {
    Op op;
    if (i < 3) {
      op = static_cast<Op>(i);
    } else if (!runsFailed) {
      op = Op::kRun;
    } else {
      op = static_cast<Op>(turn++ % 4);
    }
    const Step want = ByFscanf(file, op);
    const Step got = ByScanner(scanner, op);
    if (!(want == got)) {
      Report(i, op, want, got);
      __builtin_trap();
    }
    if (i >= 3 && op == Op::kRun && want.result < 1) runsFailed = true;
    endedInARow = runsFailed && want.result == -1 ? endedInARow + 1 : 0;
  }
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CompareAll(data, size);
  // Again with blanks after the input, so that every run of it is in reach of the scanner's
  // shortcut, which leaves the last bytes of a buffer to the general path.
  std::vector<std::uint8_t> padded(data, data + size);
  padded.resize(size + Ms2Scanner::kLookAhead, '\n');
  CompareAll(padded.data(), padded.size());
  return 0;
}
