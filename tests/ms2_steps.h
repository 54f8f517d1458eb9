// One conversion of the MS2 formats done two ways, by the C library's fscanf and by our scanner,
// with what it gave (the result, the fields as bits, the bytes consumed afterwards), so that the
// two can be compared: the scanner's tests and its differential fuzz target share this.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

#include "data/ms2_scanner.h"

namespace korvane::data::steps {

inline std::uint32_t Bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

enum class Op { kToken, kReals, kSizes, kRun };
inline const char* Name(Op op) {
  switch (op) {
    case Op::kToken:
      return "%s\\n";
    case Op::kReals:
      return "%lf,%lf\\n";
    case Op::kSizes:
      return "%d,%d\\n";
    case Op::kRun:
      return "%d,%f\\n";
  }
  return "";
}

// What one conversion gave: the result, the fields (as bits), the bytes consumed afterwards.
struct Step {
  int result = 0;
  std::string token;
  long long length = 0;
  std::int64_t a = 0, b = 0;
  long long offset = 0;
  bool operator==(const Step&) const = default;
};

inline Step ByFscanf(std::FILE* file, Op op) {
  Step s;
  switch (op) {
    case Op::kToken: {
      char* token = nullptr;
      int start = 0, end = 0;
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

inline Step ByScanner(Ms2Scanner& scanner, Op op) {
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

inline std::ostream& operator<<(std::ostream& out, const Step& s) {
  return out << "result " << s.result << ", token length " << s.length << ", fields " << s.a << " "
             << std::hex << s.b << std::dec << ", offset " << s.offset;
}

}  // namespace korvane::data::steps
