#include "data/ms2_scanner.h"

#include <locale.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "platform/alloc_hook.h"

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

// The digits of a real number as scanf collected them, kept in a bounded form that converts to
// the same float as the whole text would: the first kKeep significant digits, a sticky digit
// standing for any non-zero digit dropped after them, and the power of the base they scale by.
// A decimal midpoint between two floats has at most 113 significant digits, so 200 are enough.
struct FloatDigits {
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
    float v;
    return Exact(power, v) ? v : ByStrtof(power);
  }

  // Both operands exact in float: one correctly rounded operation (Clinger's fast path).
  bool Exact(std::int64_t power, float& v) const {
    if (hexadecimal || keptCount > 19 || droppedNonZero || leading > (1u << 24)) return false;
    const std::int64_t e10 = scale + power;
    if (e10 < -10 || e10 > 10) return false;
    const float m = static_cast<float>(leading);
    v = e10 >= 0 ? m * kPow10[e10] : m / kPow10[-e10];
    if (negative) v = -v;
    return true;
  }

  // The bounded text, converted by strtof in the "C" locale.
  float ByStrtof(std::int64_t power) const {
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

// What scanf collects of a decimal or hexadecimal number, one character at a time: digits, one
// point, the exponent's mark after a digit, a sign just after the mark, the exponent's digits.
struct NumberText {
  FloatDigits digits;
  std::int64_t taken = 0;  // characters collected, the number's sign and "0x" included
  bool digit = false, point = false, exponent = false, afterMark = false;

  // Takes c when it continues the number.
  bool Take(int c) {
    bool isMark = false;
    if (IsDigit(c) && exponent) {
      digits.Exponent(c - '0');
    } else if (IsDigit(c) || (digits.hexadecimal && !exponent && HexValue(c) >= 0)) {
      digits.Mantissa(HexValue(c), point);
      digit = true;
    } else if (afterMark && (c == '-' || c == '+')) {
      digits.exponentNegative = c == '-';
    } else if (digit && !exponent && Lower(c) == (digits.hexadecimal ? 'p' : 'e')) {
      exponent = point = isMark = true;
    } else if (!point && c == '.') {
      point = true;
    } else {
      return false;
    }
    afterMark = isMark;
    ++taken;
    return true;
  }

  // Whether scanf hands the text to strtof: something beyond the sign and "0x" was taken, and a
  // decimal mantissa has a digit ("0x" followed by anything converts, to 0 at least).
  bool Converts(bool sign) const {
    const std::int64_t prefix = (sign ? 1 : 0) + (digits.hexadecimal ? 2 : 0);
    return taken != (sign ? 1 : 0) && taken != prefix &&
           (digits.hexadecimal || digits.mantissaDigits > 0);
  }
};

}  // namespace

Ms2Scanner::Ms2Scanner() = default;

Ms2Scanner::~Ms2Scanner() {
  Close();
}

void Ms2Scanner::Open(ByteSource& source) {
  Close();
  if (!buffer_) {
    platform::CheckAllocation();
    buffer_.reset(new unsigned char[kBufferSize]);
  }
  source_ = &source;
  ended_ = false;
  error_ = 0;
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
    error_ = source_->error();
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
  const bool sign = c == '-' || c == '+';
  const bool negative = c == '-';
  if (sign) {
    c = Get();
    if (c < 0) return Field::kNoMatch;
  }
  if (Lower(c) == 'n' || Lower(c) == 'i') return ScanWord(c, negative, value);
  return ScanNumber(c, sign, negative, value);
}

// Whether the next bytes spell rest, in any case; each byte read is consumed, one that differs too.
bool Ms2Scanner::Expect(const char* rest) {
  for (; *rest != '\0'; ++rest) {
    const int c = Get();
    if (c < 0 || Lower(c) != *rest) return false;
  }
  return true;
}

// "nan", "inf" or "infinity", from the letter after the sign.
Ms2Scanner::Field Ms2Scanner::ScanWord(int first, bool negative, float* value) {
  float v;
  if (Lower(first) == 'n') {
    if (!Expect("an")) return Field::kNoMatch;
    v = std::numeric_limits<float>::quiet_NaN();
  } else {
    if (!Expect("nf")) return Field::kNoMatch;
    const int c = Get();
    if (Lower(c) == 'i') {
      if (!Expect("nity")) return Field::kNoMatch;
    } else if (c >= 0) {
      Unget();
    }
    v = std::numeric_limits<float>::infinity();
  }
  if (value) *value = negative ? -v : v;
  return Field::kConverted;
}

// A decimal or hexadecimal number, from its first character after the sign.
Ms2Scanner::Field Ms2Scanner::ScanNumber(int c, bool sign, bool negative, float* value) {
  NumberText text;
  text.digits.negative = negative;
  text.taken = sign ? 1 : 0;
  if (c == '0') {  // "0x" opens a hexadecimal number; any other "0" is a digit
    ++text.taken;
    c = Get();
    if (Lower(c) == 'x') {
      ++text.taken;
      text.digits.hexadecimal = true;
      c = Get();
    } else {
      text.digit = true;
      text.digits.Mantissa(0, false);
    }
  }
  while (c >= 0 && text.Take(c)) c = Get();
  if (c >= 0) Unget();
  if (!text.Converts(sign)) return Field::kNoMatch;
  if (value) *value = text.digits.Value();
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
  return error_ != 0 ? -1 : 1;
}

int Ms2Scanner::ScanRealsFields() {
  Field f = ScanFloat(nullptr);
  if (f != Field::kConverted) return f == Field::kInputEnded ? -1 : 0;
  if (MatchComma() != Field::kConverted) return 1;
  if (ScanFloat(nullptr) != Field::kConverted) return 1;
  SkipSpace();
  return 2;
}

int Ms2Scanner::ScanReals() {
  const int fields = ScanRealsFields();
  return error_ != 0 ? -1 : fields;
}

int Ms2Scanner::ScanSizesFields(std::int32_t& first, std::int32_t& second) {
  Field f = ScanInt(first);
  if (f != Field::kConverted) return f == Field::kInputEnded ? -1 : 0;
  if (MatchComma() != Field::kConverted) return 1;
  if (ScanInt(second) != Field::kConverted) return 1;
  SkipSpace();
  return 2;
}

int Ms2Scanner::ScanSizes(std::int32_t& first, std::int32_t& second) {
  const int fields = ScanSizesFields(first, second);
  return error_ != 0 ? -1 : fields;
}

int Ms2Scanner::ScanRunSlowFields(std::int32_t& count, float& height) {
  Field f = ScanInt(count);
  if (f != Field::kConverted) return f == Field::kInputEnded ? -1 : 0;
  if (MatchComma() != Field::kConverted) return 1;
  if (ScanFloat(&height) != Field::kConverted) return 1;
  SkipSpace();
  return 2;
}

int Ms2Scanner::ScanRunSlow(std::int32_t& count, float& height) {
  const int fields = ScanRunSlowFields(count, height);
  return error_ != 0 ? -1 : fields;
}

}  // namespace korvane::data
