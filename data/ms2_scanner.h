// Reads the fields of an MS2 mesh file exactly as the C library's fscanf reads them with the
// formats of the mesh format, in the "C" locale, but over one large buffer and without a library
// call per run. What each conversion accepts, what it consumes when it fails part-way, how an
// integer that overflows wraps, and how a height rounds are all fscanf's (GNU C library).
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace korvane::data {

namespace ms2_detail {
// Character classes of the "C" locale.
inline bool IsSpace(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}
// Powers of ten that a float holds exactly.
inline constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                   1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
// m / 10^fraction for m at most 2^24 and fraction at most 10: both operands are exact floats,
// so the one division rounds the quotient correctly, as strtof rounds it (Clinger's fast path).
inline float Quotient(std::uint32_t m, int fraction) {
  return fraction == 0 ? static_cast<float>(m) : static_cast<float>(m) / kPow10[fraction];
}

// Which of the first kBytes bytes at p are digits and which are blanks, bit i for byte i; the
// bits from kBytes up are clear, so that neither class runs past the bytes looked at.
//
// Looked at with SSE2: every x86-64 has it, so the baseline build needs no dispatch by CPU, and
// elsewhere a plain loop gives the same bits. Wider vectors do not pay here: a run is about ten
// bytes, so 64 bytes classed once serve several runs, 16 or 32 hold an uncommon one, and the
// shortcut is inlined into the loop that asks for runs, where a call through a table chosen by
// CPU would cost more per run than wider registers save.
struct ByteClasses {
  std::uint64_t digit = 0, space = 0;
};
template <int kBytes>
inline ByteClasses Classify(const unsigned char* p) {
  static_assert(kBytes == 16 || kBytes == 32 || kBytes == 64);
  ByteClasses k;
#if defined(__SSE2__)
  for (int half = 0; half < kBytes / 16; ++half) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
    // Bytes in [first, first + n): moved so that first lands on -128, then one signed compare.
    auto range = [v](int first, int n) {
      const __m128i moved = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(-128 - first)));
      return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + n)));
    };
    const __m128i digit = range('0', 10);
    const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), range('\t', 5));
    k.digit |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(digit)))
               << (16 * half);
    k.space |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(space)))
               << (16 * half);
  }
#else
  for (int i = 0; i < kBytes; ++i) {
    k.digit |= static_cast<std::uint64_t>(IsDigit(p[i])) << i;
    k.space |= static_cast<std::uint64_t>(IsSpace(p[i])) << i;
  }
#endif
  return k;
}

// The eight bytes at p as one number, p[0] in the lowest byte.
inline std::uint64_t Load8(const unsigned char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

// The value of the first n decimal digits in the bytes of x (Load8's order; n at most 8),
// without a branch per digit: the digits move to the top so that the bytes below stand for
// leading zeros, then each multiplication joins neighbouring pairs, quads and octets.
inline std::uint64_t Digits(std::uint64_t x, int n) {
  const int shift = 4 * (8 - n);  // twice, so that n = 0 moves all out without a shift of 64
  x = ((x & 0x0f0f0f0f0f0f0f0f) << shift) << shift;
  x = (x * (10 * 256 + 1)) >> 8;
  x = ((x & 0x00ff00ff00ff00ff) * (100 * 65536 + 1)) >> 16;
  return ((x & 0x0000ffff0000ffff) * (10000 * (std::uint64_t{1} << 32) + 1)) >> 32;
}
}  // namespace ms2_detail

class Ms2Scanner {
 public:
  // Bytes of a token kept by ScanToken; its full length is counted.
  static constexpr std::size_t kTokenKeep = 256;
  // A run is read by the shortcut when at least this many bytes follow its start in the buffer.
  static constexpr std::ptrdiff_t kLookAhead = 64;

  Ms2Scanner();
  ~Ms2Scanner();
  Ms2Scanner(const Ms2Scanner&) = delete;
  Ms2Scanner& operator=(const Ms2Scanner&) = delete;

  // Opens a regular file for reading. Anything else (missing, not readable, a directory, a FIFO,
  // a device) counts as a file that cannot be opened; opening never blocks.
  bool Open(const std::string& path);
  void Close();

  // Each returns what fscanf returns with its format: the number of fields converted, or -1 when
  // the input ended before the first one. Fields are written only when converted.
  // "%s\n": the first kTokenKeep bytes of the token and its whole length.
  int ScanToken(std::string& head, std::int64_t& length);
  // "%lf,%lf\n", the values dropped.
  int ScanReals();
  // "%d,%d\n".
  int ScanSizes(std::int32_t& first, std::int32_t& second);
  // "%d,%f\n".
  __attribute__((always_inline)) int ScanRun(std::int32_t& count, float& height) {
    if (end_ - pos_ >= kLookAhead && FastRun(count, height)) return 2;
    return ScanRunSlow(count, height);
  }

  // How many bytes of the file the conversions have consumed.
  std::int64_t Offset() const { return consumed_ + (pos_ - buffer_.get()); }

  // atoi: an optional sign and the digits that follow, as a long, then its low 32 bits.
  static std::int32_t LeadingNumber(std::string_view text);

 private:
  enum class Field { kConverted, kNoMatch, kInputEnded };

  int Get() {  // the general path; it may refill the buffer
    if (pos_ == end_ && !Refill()) return -1;
    return *pos_++;
  }
  // Gives back the byte that the last Get returned.
  void Unget() { --pos_; }
  bool Refill();
  void SkipSpace();

  Field ScanInt(std::int32_t& value);
  Field ScanFloat(float* value);  // value null: only whether it converts (the %lf fields)
  Field ScanWord(int first, bool negative, float* value);
  Field ScanNumber(int first, bool sign, bool negative, float* value);
  bool Expect(const char* rest);
  Field MatchComma();
  int ScanRunSlow(std::int32_t& count, float& height);
  bool FastRun(std::int32_t& count, float& height);
  bool CommonRun(std::int32_t& count, float& height);
  template <int kBytes>
  bool FastRunIn(std::int32_t& count, float& height);

  int fd_ = -1;
  bool ended_ = false;         // the file has reported its end; it is not read again
  std::int64_t consumed_ = 0;  // bytes of the file before the buffer's first byte
  std::unique_ptr<unsigned char[]> buffer_;
  const unsigned char* pos_ = nullptr;
  const unsigned char* end_ = nullptr;

  // The classes of the 64 bytes from classed_, kept from one run to the next: they hold only
  // while pos_ is where the shortcut left it (next_). Every other way of moving pos_ or refilling
  // the buffer goes through the general path, which forgets them first.
  void Forget() { next_ = nullptr; }
  const unsigned char* classed_ = nullptr;
  const unsigned char* next_ = nullptr;
  ms2_detail::ByteClasses classes_;
};

// The common run, read straight from the buffer: blanks, a count of at most 16 digits, a comma,
// blanks, and a height of at most 8 digits with an optional point, ended by a blank; the blanks
// after it are consumed as the format's line end consumes them. Looks at 16 bytes, and at 32
// when the run does not end within them; anything else is left to the general path with nothing
// consumed.
__attribute__((always_inline)) inline bool Ms2Scanner::FastRun(std::int32_t& count, float& height) {
  return CommonRun(count, height) || FastRunIn<16>(count, height) ||
         FastRunIn<32>(count, height);
}

// The commonest run of all: a count, a comma and a height, each without a sign, blank or point
// that could be elsewhere, and then blanks, all within bytes already classed. The end of the run
// is the first blank and the next begins at the first byte after it that is not one, so the
// next run's place never waits for this one's digits: they are converted and checked meanwhile.
// Reads at most 64 bytes ahead before the final blanks.
__attribute__((always_inline)) inline bool Ms2Scanner::CommonRun(std::int32_t& count,
                                                                 float& height) {
  using namespace ms2_detail;
  const unsigned char* const p = pos_;
  if (p != next_ || p - classed_ > 32) {
    classes_ = Classify<64>(p);
    classed_ = p;
  }
  const int skip = static_cast<int>(p - classed_);
  const std::uint64_t digit = classes_.digit >> skip, space = classes_.space >> skip;
  const int room = 64 - skip;  // bytes classed from p on: 32 at least
  const int end = std::countr_zero(space);
  if (end >= room) return false;
  const int blanks = std::countr_one(space >> end);
  const int countDigits = std::countr_one(digit);
  if (countDigits == 0 || countDigits > 8) return false;
  const int whole = std::countr_one(digit >> (countDigits + 1));
  const int pointAt = countDigits + 1 + whole;
  const int fraction = end - pointAt - 1;  // digits after the point, if the point is there
  const bool point = pointAt < end;
  const int heightDigits = end - countDigits - 1 - point;
  if (p[countDigits] != ',' || heightDigits <= 0 ||
      heightDigits > 8 || (point && (p[pointAt] != '.' || std::countr_one(digit >> (pointAt + 1)) !=
                                                              fraction)))
    return false;
  const int heightAt = countDigits + 1;
  const std::uint64_t before = (std::uint64_t{1} << (4 * whole) << (4 * whole)) - 1;
  const std::uint64_t m = Digits(
      (Load8(p + heightAt) & before) | (Load8(p + heightAt + 1) & ~before), heightDigits);
  if (m > (1u << 24)) return false;
  count = static_cast<std::int32_t>(Digits(Load8(p), countDigits));
  height = Quotient(static_cast<std::uint32_t>(m), point ? fraction : 0);
  const unsigned char* q = p + end + blanks;
  if (end + blanks == room)
    while (q != end_ && IsSpace(*q)) ++q;
  pos_ = next_ = q;
  if (q == end_) {
    Forget();
    SkipSpace();
  }
  return true;
}

// Reads at most 44 bytes ahead before the final blanks.
template <int kBytes>
__attribute__((always_inline)) inline bool Ms2Scanner::FastRunIn(std::int32_t& count,
                                                                  float& height) {
  using namespace ms2_detail;
  const unsigned char* const p = pos_;
  const ByteClasses k = Classify<kBytes>(p);
  // Each position stays within kBytes + 3 whatever the bytes are: a count of ones in bits that
  // are clear from kBytes up never reaches past them.
  int at = std::countr_one(k.space);
  const bool negative = p[at] == '-';
  at += negative || p[at] == '+';
  const int countAt = at;
  const int countDigits = std::countr_one(k.digit >> at);
  const int comma = at + countDigits;
  at = comma + 1 + std::countr_one(k.space >> (comma + 1));
  const bool negativeHeight = p[at] == '-';
  at += negativeHeight || p[at] == '+';
  const int wholeAt = at;
  const int whole = std::countr_one(k.digit >> at);
  const bool point = p[at + whole] == '.';
  const int fraction = point ? std::countr_one(k.digit >> (at + whole + 1)) : 0;
  const int after = at + whole + point + fraction;  // the blank after the height
  if (countDigits == 0 || countDigits > 16 || p[comma] != ',' || whole + fraction == 0 ||
      whole + fraction > 8 || ((k.space >> after) & 1) == 0)
    return false;
  // The height's digits side by side: those before the point, then those after it moved down
  // over the point.
  const std::uint64_t before = (std::uint64_t{1} << (4 * whole) << (4 * whole)) - 1;
  const std::uint64_t m = Digits(
      (Load8(p + wholeAt) & before) | (Load8(p + wholeAt + 1) & ~before), whole + fraction);
  if (m > (1u << 24)) return false;
  // At most 16 digits: below every long, so the int is the magnitude's low 32 bits, negated.
  std::uint64_t n;
  if (countDigits <= 8) {
    n = Digits(Load8(p + countAt), countDigits);
  } else {
    const int high = countDigits - 8;  // digits before the last eight
    n = Digits(Load8(p + countAt), high) * 100000000 + Digits(Load8(p + countAt + high), 8);
  }
  count = static_cast<std::int32_t>(static_cast<std::uint32_t>(negative ? 0 - n : n));
  const float v = Quotient(static_cast<std::uint32_t>(m), fraction);
  height = negativeHeight ? -v : v;
  const int blanks = std::countr_one(k.space >> after);
  const unsigned char* q = p + after + blanks;
  if (after + blanks == kBytes)
    while (q != end_ && IsSpace(*q)) ++q;
  pos_ = q;
  Forget();
  if (q == end_) SkipSpace();
  return true;
}

}  // namespace korvane::data
