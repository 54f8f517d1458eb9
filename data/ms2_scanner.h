// Reads the fields of an MS2 mesh file exactly as the C library's fscanf reads them with the
// formats of the mesh format, in the "C" locale, but over one large buffer and without a library
// call per run. What each conversion accepts, what it consumes when it fails part-way, how an
// integer that overflows wraps, and how a height rounds are all fscanf's (GNU C library).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace korvane::data {

class Ms2Scanner {
 public:
  // Bytes of a token kept by ScanToken; its full length is counted.
  static constexpr std::size_t kTokenKeep = 256;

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
  int ScanRun(std::int32_t& count, float& height);

  // How many bytes of the file the conversions have consumed.
  std::int64_t Offset() const { return consumed_ + (pos_ - buffer_.get()); }

  // atoi: an optional sign and the digits that follow, as a long, then its low 32 bits.
  static std::int32_t LeadingNumber(std::string_view text);

 private:
  enum class Field { kConverted, kNoMatch, kInputEnded };
  struct FloatDigits;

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
  Field MatchComma();
  bool FastRun(std::int32_t& count, float& height);

  int fd_ = -1;
  bool ended_ = false;         // the file has reported its end; it is not read again
  std::int64_t consumed_ = 0;  // bytes of the file before the buffer's first byte
  std::unique_ptr<unsigned char[]> buffer_;
  const unsigned char* pos_ = nullptr;
  const unsigned char* end_ = nullptr;
};

}  // namespace korvane::data
