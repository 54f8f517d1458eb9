// Reads the fields of an MS2 mesh file exactly as the C library's fscanf reads them with the
// formats of the mesh format, in the "C" locale, but over one large buffer and without a library
// call per run. What each conversion accepts, what it consumes when it fails part-way, how an
// integer that overflows wraps, and how a height rounds are all fscanf's (GNU C library).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "data/byte_source.h"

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
// 10^-f as the double nearest to it.
inline constexpr double kInversePow10[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};
// The same quotient for fraction at most 8, by a product in double rounded once to float: for
// every m up to 2^24 and every such fraction it is the quotient's float (tested over all of
// them), and a multiplication costs a few cycles where a division costs a dozen.
inline float ShortQuotient(std::uint32_t m, int fraction) {
  return static_cast<float>(static_cast<double>(m) * kInversePow10[fraction]);
}
}  // namespace ms2_detail

class Ms2Scanner {
 public:
  // Bytes of a token kept by ScanToken; its full length is counted.
  static constexpr std::size_t kTokenKeep = 256;
  // A run is read by the shortcut when at least this many bytes follow its start in the buffer.
  static constexpr std::ptrdiff_t kLookAhead = 256;

  Ms2Scanner();
  ~Ms2Scanner();
  Ms2Scanner(const Ms2Scanner&) = delete;
  Ms2Scanner& operator=(const Ms2Scanner&) = delete;

  // Reads from the source's current position on; the source must outlive the scan (until Close
  // or the next Open).
  void Open(ByteSource& source);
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

  // Runs of the shortcut's shape, one after another, each handed to put(count, height) as
  // ScanRun would answer it (two fields), while the position is before offset stop and fewer
  // than most were read; stops before the first run of another shape, or one too near the
  // buffer's end, consuming nothing of it. How many were read.
  template <class Put>
  std::size_t ShortcutRuns(std::int64_t stop, std::size_t most, Put&& put) {
    std::size_t n = 0;
    std::int32_t count = 0;
    float height = 0.0f;
    // Runs start before this offset in the buffer: the look ahead holds, and the offset in the
    // file stays below stop.
    const unsigned char* const buffer = buffer_.get();
    const std::int64_t limit =
        std::min<std::int64_t>((end_ - buffer) - kLookAhead + 1, stop - consumed_);
    while (n < most && pos_ - buffer < limit && FastRun(count, height)) {
      put(count, height);
      ++n;
    }
    return n;
  }

  // The errno of a read of the file that failed (0: none). From then on every Scan answers -1,
  // the one during which the read failed too, since its bytes may have been cut by the failure.
  int error() const { return error_; }
  // Whether the bytes have ended (or a read failed): a conversion wanted more than there were.
  bool ended() const { return ended_; }

  // How many bytes of the file the conversions have consumed.
  std::int64_t Offset() const { return consumed_ + (pos_ - buffer_.get()); }

  // atoi: an optional sign and the digits that follow, as a long, then its low 32 bits.
  static std::int32_t LeadingNumber(std::string_view text);

 private:
  enum class Field { kConverted, kNoMatch, kInputEnded };

  int Get() {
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
  // The conversions of the three formats, before a failed read is looked at.
  int ScanRealsFields();
  int ScanSizesFields(std::int32_t& first, std::int32_t& second);
  int ScanRunSlowFields(std::int32_t& count, float& height);
  bool FastRun(std::int32_t& count, float& height);

  ByteSource* source_ = nullptr;
  bool ended_ = false;         // the file has reported its end; it is not read again
  int error_ = 0;
  std::int64_t consumed_ = 0;  // bytes of the file before the buffer's first byte
  std::unique_ptr<unsigned char[]> buffer_;
  const unsigned char* pos_ = nullptr;
  const unsigned char* end_ = nullptr;
};

// The common run, read straight from the buffer: blanks, a count of at most 9 digits, a comma,
// blanks, and a height of at most 8 digits with an optional point, ended by a blank; the blanks
// after it are consumed as the format's line end consumes them. Anything else is left to the
// general path, with nothing consumed. Looks at most 170 bytes ahead before the final blanks.
__attribute__((always_inline)) inline bool Ms2Scanner::FastRun(std::int32_t& count, float& height) {
  using ms2_detail::IsDigit;
  using ms2_detail::IsSpace;
  const unsigned char* p = pos_;
  auto skipBlanks = [&p] {
    for (int i = 0; IsSpace(*p); ++p)
      if (++i > 64) return false;
    return true;
  };
  // Blanks and signs are looked for only where no digit stands: most runs have none.
  bool negative = false;
  if (!IsDigit(*p)) {
    if (!skipBlanks()) return false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (!IsDigit(*p)) return false;
  }
  std::uint32_t n = 0;
  if (p[1] == ',') {  // a count of one digit, the most common by far
    n = static_cast<std::uint32_t>(*p - '0');
    p += 2;
  } else {
    for (int i = 0; IsDigit(*p); ++p) {
      if (++i > 9) return false;
      n = n * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    if (*p++ != ',') return false;
  }
  bool negativeHeight = false;
  if (!IsDigit(*p)) {
    if (!skipBlanks()) return false;
    if (*p == '-' || *p == '+') negativeHeight = *p++ == '-';
  }
  std::uint32_t m = 0;
  int digits = 0, fraction = 0;
  for (; IsDigit(*p); ++p) {
    if (++digits > 8) return false;
    m = m * 10 + static_cast<std::uint32_t>(*p - '0');
  }
  if (*p == '.') {
    for (++p; IsDigit(*p); ++p) {
      if (++digits > 8) return false;
      m = m * 10 + static_cast<std::uint32_t>(*p - '0');
      ++fraction;
    }
  }
  if (digits == 0 || !IsSpace(*p) || m > (1u << 24)) return false;
  const float v = ms2_detail::ShortQuotient(m, fraction);  // fraction <= digits <= 8
  count = negative ? -static_cast<std::int32_t>(n) : static_cast<std::int32_t>(n);
  height = negativeHeight ? -v : v;
  // The blank that ends the height lies within the look ahead, and so does the byte after it;
  // most runs end with one blank.
  ++p;
  if (IsSpace(*p))
    while (p != end_ && IsSpace(*p)) ++p;
  pos_ = p;
  if (p == end_) SkipSpace();
  return true;
}

}  // namespace korvane::data
