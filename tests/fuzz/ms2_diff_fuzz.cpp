// Any bytes as an MS2 file, read twice: by our scanner and by the C library's fscanf with the mesh
// formats. Every conversion must give the same result, the same fields bit for bit and leave the
// same number of bytes consumed. The conversions come in the mesh order (kind token, reals,
// sizes, then runs while they convert); once a run fails the four formats take turns, so that
// each is also tried wherever the others stopped.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/ms2_scanner.h"
#include "tests/fuzz/fuzz_common.h"

namespace {

using korvane::data::Ms2Scanner;

enum class Op { kToken, kReals, kSizes, kRun };

struct Step {
  int result = 0;
  std::string token;
  long long length = 0;
  std::int64_t a = 0, b = 0;
  long long offset = 0;
  bool operator==(const Step&) const = default;
};

std::uint32_t Bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

Step ByFscanf(std::FILE* file, Op op) {
  Step s;
  switch (op) {
    case Op::kToken: {
      char* token = nullptr;
      int start = 0, end = 0;
      // "%s\n", with the token's length measured (it may hold zero bytes).
      s.result = std::fscanf(file, " %n%ms%n\n", &start, &token, &end);
      if (s.result == 1) {
        s.length = end - start;
        s.token.assign(token, std::min<std::size_t>(Ms2Scanner::kTokenKeep, s.length));
      }
      std::free(token);
      break;
    }
    case Op::kReals: {
      double x = 0, y = 0;
      s.result = std::fscanf(file, "%lf,%lf\n", &x, &y);
      break;
    }
    case Op::kSizes: {
      int x = -7, y = -7;
      s.result = std::fscanf(file, "%d,%d\n", &x, &y);
      s.a = x;
      s.b = y;
      break;
    }
    case Op::kRun: {
      int count = -7;
      float height = -7.0f;
      s.result = std::fscanf(file, "%d,%f\n", &count, &height);
      s.a = count;
      s.b = Bits(height);
      break;
    }
  }
  s.offset = std::ftell(file);
  return s;
}

Step ByScanner(Ms2Scanner& scanner, Op op) {
  Step s;
  switch (op) {
    case Op::kToken: {
      std::string head;
      std::int64_t length = 0;
      s.result = scanner.ScanToken(head, length);
      if (s.result == 1) {
        s.length = length;
        s.token = head;
      }
      break;
    }
    case Op::kReals:
      s.result = scanner.ScanReals();
      break;
    case Op::kSizes: {
      std::int32_t x = -7, y = -7;
      s.result = scanner.ScanSizes(x, y);
      s.a = x;
      s.b = y;
      break;
    }
    case Op::kRun: {
      std::int32_t count = -7;
      float height = -7.0f;
      s.result = scanner.ScanRun(count, height);
      s.a = count;
      s.b = Bits(height);
      break;
    }
  }
  s.offset = scanner.Offset();
  return s;
}

void Report(std::size_t i, Op op, const Step& want, const Step& got) {
  static const char* const kNames[] = {"%s\\n", "%lf,%lf\\n", "%d,%d\\n", "%d,%f\\n"};
  std::fprintf(stderr,
               "conversion %zu (%s) differs\n  fscanf:  result %d, token length %lld, fields %lld "
               "%llx, offset %lld\n  scanner: result %d, token length %lld, fields %lld %llx, "
               "offset %lld\n",
               i, kNames[static_cast<int>(op)], want.result, want.length,
               static_cast<long long>(want.a), static_cast<unsigned long long>(want.b), want.offset,
               got.result, got.length, static_cast<long long>(got.a),
               static_cast<unsigned long long>(got.b), got.offset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = korvane::fuzz::Input().Hold(data, size);
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) std::abort();
  Ms2Scanner scanner;
  if (!scanner.Open(path)) std::abort();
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
  return 0;
}
