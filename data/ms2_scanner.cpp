#include "data/ms2_scanner.h"

#include <locale.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace korvane::data {

namespace {

// The floating-point shortcuts rely on float arithmetic being done in float.
static_assert(FLT_EVAL_METHOD == 0);
static_assert(std::numeric_limits<float>::is_iec559);

constexpr std::size_t kBufferSize = std::size_t{256} << 10;
using ms2_detail::IsDigit;
using ms2_detail::IsSpace;
using ms2_detail::kPow10;

inline int Lower(int c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}
inline int HexValue(int c) {
  if (IsDigit(c)) return c - '0';
  c = Lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

locale_t CLocale() {
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// An integer converted as strtol converts it (saturating at the limits of a long), then cut to
// its low 32 bits as the assignment to an int does.
std::int32_t ToInt(bool negative, std::uint64_t magnitude) {
  constexpr std::uint64_t kLongMax = std::numeric_limits<long>::max();
  std::uint64_t bits;
  if (negative)
    bits = magnitude > kLongMax ? kLongMax + 1 : ~magnitude + 1;  // LONG_MIN, or -magnitude
  else
    bits = magnitude > kLongMax ? kLongMax : magnitude;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

// Adds a decimal digit to a magnitude that stops growing once it is past every long.
constexpr std::uint64_t kMagnitudeCap = (std::uint64_t{1} << 63) + 1;
inline std::uint64_t AddDigit(std::uint64_t magnitude, int digit) {
  if (magnitude > kMagnitudeCap / 10) return kMagnitudeCap;
  const std::uint64_t next = magnitude * 10 + static_cast<std::uint64_t>(digit);
  return next > kMagnitudeCap ? kMagnitudeCap : next;
}

}  // namespace

// The digits of a real number as scanf collected them, kept in a bounded form that converts to
// the same float as the whole text would: the first kKeep significant digits, a sticky digit
// standing for any non-zero digit dropped after them, and the power of the base they scale by.
// A decimal midpoint between two floats has at most 113 significant digits, so 200 are enough.
struct Ms2Scanner::FloatDigits {
  static constexpr int kKeep = 200;
  static constexpr std::int64_t kExponentCap = std::int64_t{1} << 40;

  bool negative = false;
  bool hexadecimal = false;
  std::int64_t mantissaDigits = 0;  // every digit before the exponent, leading zeros included
  char kept[kKeep];
  int keptCount = 0;
  bool droppedNonZero = false;
  std::int64_t scale = 0;     // value = kept digits * base^scale * (2 or 10)^exponent
  std::uint64_t leading = 0;  // the first 19 kept digits as an integer (decimal only)
  bool exponentDigits = false;
  bool exponentNegative = false;
  std::int64_t exponent = 0;  // saturates at kExponentCap

  void Mantissa(int digit, bool afterPoint) {
    ++mantissaDigits;
    if (keptCount == 0 && digit == 0) {
      if (afterPoint) --scale;
    } else if (keptCount < kKeep) {
      kept[keptCount++] = "0123456789abcdef"[digit];
      if (afterPoint) --scale;
      if (keptCount <= 19) leading = leading * 10 + static_cast<std::uint64_t>(digit);
    } else {
      if (digit != 0) droppedNonZero = true;
      if (!afterPoint) ++scale;
    }
  }
  void Exponent(int digit) {
    exponentDigits = true;
    if (exponent < kExponentCap) exponent = exponent * 10 + digit;
  }

  float Value() const {
    if (keptCount == 0) return negative ? -0.0f : 0.0f;
    const std::int64_t power = exponentDigits ? (exponentNegative ? -exponent : exponent) : 0;
    if (!hexadecimal && keptCount <= 19 && !droppedNonZero && leading <= (1u << 24)) {
      // Both operands exact in float: one correctly rounded operation (Clinger's fast path).
      const std::int64_t e10 = scale + power;
      if (e10 >= -10 && e10 <= 10) {
        const float m = static_cast<float>(leading);
        const float v = e10 >= 0 ? m * kPow10[e10] : m / kPow10[-e10];
        return negative ? -v : v;
      }
    }
    // The bounded text, converted by strtof in the "C" locale.
    char text[kKeep + 40];
    int n = 0;
    if (negative) text[n++] = '-';
    if (hexadecimal) {
      text[n++] = '0';
      text[n++] = 'x';
    }
    for (int i = 0; i < keptCount; ++i) text[n++] = kept[i];
    std::int64_t digitScale = scale;
    if (droppedNonZero) {
      text[n++] = '1';
      --digitScale;
    }
    std::int64_t e = hexadecimal ? 4 * digitScale + power : digitScale + power;
    // Far beyond this every kept mantissa overflows to infinity or underflows to zero.
    constexpr std::int64_t kLimit = 100000000;
    e = e > kLimit ? kLimit : (e < -kLimit ? -kLimit : e);
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%c%lld",
                  hexadecimal ? 'p' : 'e', static_cast<long long>(e));
    return ::strtof_l(text, nullptr, CLocale());
  }
};

Ms2Scanner::Ms2Scanner() = default;

Ms2Scanner::~Ms2Scanner() {
  Close();
}

void Ms2Scanner::Open(ByteSource& source) {
  Close();
  if (!buffer_) buffer_.reset(new unsigned char[kBufferSize]);
  source_ = &source;
  ended_ = false;
  consumed_ = 0;
  pos_ = end_ = buffer_.get();
}

void Ms2Scanner::Close() {
  source_ = nullptr;
  pos_ = end_ = buffer_.get();
}

bool Ms2Scanner::Refill() {
  if (ended_ || source_ == nullptr) return false;
  const std::size_t n = source_->Read(buffer_.get(), kBufferSize);
  if (n == 0) {
    ended_ = true;  // like a stream's end-of-file flag, this stays
    return false;
  }
  consumed_ += end_ - buffer_.get();
  pos_ = buffer_.get();
  end_ = pos_ + n;
  return true;
}

void Ms2Scanner::SkipSpace() {
  for (;;) {
    while (pos_ != end_ && IsSpace(*pos_)) ++pos_;
    if (pos_ != end_ || !Refill()) return;
  }
}

std::int32_t Ms2Scanner::LeadingNumber(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  std::uint64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) magnitude = AddDigit(magnitude, text[i] - '0');
  return ToInt(negative, magnitude);
}

Ms2Scanner::Field Ms2Scanner::ScanInt(std::int32_t& value) {
  SkipSpace();
  int c = Get();
  if (c < 0) return Field::kInputEnded;
  bool negative = false;
  if (c == '-' || c == '+') {  // a sign is consumed even when no digit follows
    negative = c == '-';
    c = Get();
  }
  if (!IsDigit(c)) {
    if (c >= 0) Unget();
    return Field::kNoMatch;
  }
  std::uint64_t magnitude = 0;
  do {
    magnitude = AddDigit(magnitude, c - '0');
    c = Get();
  } while (IsDigit(c));
  if (c >= 0) Unget();
  value = ToInt(negative, magnitude);
  return Field::kConverted;
}

Ms2Scanner::Field Ms2Scanner::MatchComma() {
  const int c = Get();
  if (c < 0) return Field::kInputEnded;
  if (c != ',') {
    Unget();
    return Field::kNoMatch;
  }
  return Field::kConverted;
}

// The real-number conversion of scanf: it takes the longest text that can begin a number and
// hands it to strtof, so it may consume more than converts ("1e" gives 1 and takes the "e"); a
// letter that breaks "nan" or "infinity" is consumed too.
Ms2Scanner::Field Ms2Scanner::ScanFloat(float* value) {
  SkipSpace();
  int c = Get();
  if (c < 0) return Field::kInputEnded;
  FloatDigits d;
  std::int64_t taken = 0;  // characters collected
  bool sign = false;
  if (c == '-' || c == '+') {
    sign = true;
    d.negative = c == '-';
    ++taken;
    c = Get();
    if (c < 0) return Field::kNoMatch;
  }
  auto expect = [&](const char* rest) {
    for (; *rest != '\0'; ++rest) {
      c = Get();
      if (c < 0 || Lower(c) != *rest) return false;
    }
    return true;
  };
  if (Lower(c) == 'n') {
    if (!expect("an")) return Field::kNoMatch;
    if (value) {
      const float nan = std::numeric_limits<float>::quiet_NaN();
      *value = d.negative ? -nan : nan;
    }
    return Field::kConverted;
  }
  if (Lower(c) == 'i') {
    if (!expect("nf")) return Field::kNoMatch;
    c = Get();
    if (c >= 0) {
      if (Lower(c) == 'i') {
        if (!expect("nity")) return Field::kNoMatch;
      } else {
        Unget();
      }
    }
    if (value) {
      const float inf = std::numeric_limits<float>::infinity();
      *value = d.negative ? -inf : inf;
    }
    return Field::kConverted;
  }

  bool digit = false, point = false, exponent = false, afterMark = false;
  if (c == '0') {
    ++taken;
    c = Get();
    if (Lower(c) == 'x') {
      ++taken;
      d.hexadecimal = true;
      c = Get();
    } else {
      digit = true;
      d.Mantissa(0, false);
    }
  }
  const int mark = d.hexadecimal ? 'p' : 'e';
  while (c >= 0) {
    bool isMark = false;
    if (IsDigit(c) && exponent) {
      d.Exponent(c - '0');
    } else if (IsDigit(c) || (d.hexadecimal && !exponent && HexValue(c) >= 0)) {
      d.Mantissa(HexValue(c), point);
      digit = true;
    } else if (afterMark && (c == '-' || c == '+')) {
      d.exponentNegative = c == '-';
    } else if (digit && !exponent && Lower(c) == mark) {
      exponent = point = isMark = true;
    } else if (!point && c == '.') {
      point = true;
    } else {
      Unget();
      break;
    }
    afterMark = isMark;
    ++taken;
    c = Get();
  }
  if (taken == (sign ? 1 : 0) || (d.hexadecimal && taken == (sign ? 3 : 2))) return Field::kNoMatch;
  // strtof needs a digit in a decimal mantissa; "0x" followed by anything converts (to 0 at
  // least).
  if (!d.hexadecimal && d.mantissaDigits == 0) return Field::kNoMatch;
  if (value) *value = d.Value();
  return Field::kConverted;
}

int Ms2Scanner::ScanToken(std::string& head, std::int64_t& length) {
  SkipSpace();
  int c = Get();
  if (c < 0) return -1;
  head.clear();
  length = 0;
  do {
    if (IsSpace(c)) {
      Unget();
      break;
    }
    if (head.size() < kTokenKeep) head += static_cast<char>(c);
    ++length;
    c = Get();
  } while (c >= 0);
  SkipSpace();
  return 1;
}

int Ms2Scanner::ScanReals() {
  Field f = ScanFloat(nullptr);
  if (f != Field::kConverted) return f == Field::kInputEnded ? -1 : 0;
  if (MatchComma() != Field::kConverted) return 1;
  if (ScanFloat(nullptr) != Field::kConverted) return 1;
  SkipSpace();
  return 2;
}

int Ms2Scanner::ScanSizes(std::int32_t& first, std::int32_t& second) {
  Field f = ScanInt(first);
  if (f != Field::kConverted) return f == Field::kInputEnded ? -1 : 0;
  if (MatchComma() != Field::kConverted) return 1;
  if (ScanInt(second) != Field::kConverted) return 1;
  SkipSpace();
  return 2;
}

int Ms2Scanner::ScanRunSlow(std::int32_t& count, float& height) {
  Field f = ScanInt(count);
  if (f != Field::kConverted) return f == Field::kInputEnded ? -1 : 0;
  if (MatchComma() != Field::kConverted) return 1;
  if (ScanFloat(&height) != Field::kConverted) return 1;
  SkipSpace();
  return 2;
}

}  // namespace korvane::data
