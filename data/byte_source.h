// The bytes a reader reads: an open file, or a block of memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::data {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to size bytes from the current position into data; fewer only where the bytes end or a
  // read failed (error() then says why, and nothing more is read). The count read.
  virtual std::size_t Read(std::uint8_t* data, std::size_t size) = 0;
  // Moves the current position to offset from the start (beyond the end: nothing more is read).
  virtual void Seek(std::uint64_t offset) = 0;
  // How many bytes there are in all (0 where that cannot be told).
  virtual std::uint64_t Size() const = 0;

  // The errno of the read that failed, 0 while none has: a failed read ends the bytes as the
  // end of the file does, and only this tells the two apart.
  int error() const { return error_; }

 protected:
  int error_ = 0;
};

// The bytes of an open file descriptor, which stays the caller's. A read interrupted by a signal
// (EINTR) or told to try again (EAGAIN) is tried again; any other failure is error().
class FileSource final : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  std::size_t Read(std::uint8_t* data, std::size_t size) override;
  // Up to size bytes from offset on, as Read gives them, leaving the current position and
  // error() alone, so that several threads may read at once: a failed read's errno goes into
  // error (0 while none has failed).
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size, int& error) const;
  void Seek(std::uint64_t offset) override;
  std::uint64_t Size() const override;

 private:
  int fd_;
};

// Bytes in memory, which must outlive the source.
class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  std::size_t Read(std::uint8_t* data, std::size_t size) override;
  void Seek(std::uint64_t offset) override { pos_ = offset < size_ ? offset : size_; }
  std::uint64_t Size() const override { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace korvane::data
