/*
 * Delivers bytes by advancing a position, which the kernel keeps for a descriptor and pos_ keeps
 * for memory. File reads loop, so a short count from the system is not mistaken for the end.
 */
#include "data/byte_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvane::data {

std::size_t FileSource::Read(std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  // A failure is sticky: once error_ is set, later calls return 0 without touching the descriptor.
  while (done < size && error_ == 0) {
    const ssize_t n = ::read(fd_, data + done, size - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) error_ = errno != 0 ? errno : EIO;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t FileSource::ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size,
                              int& error) const {
  std::size_t done = 0;
  error = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) error = errno != 0 ? errno : EIO;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void FileSource::Seek(std::uint64_t offset) {
  // Keeps the first errno; a failed seek also stops later Reads, which would otherwise continue
  // from the old position.
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0 && error_ == 0) error_ = errno;
}

std::uint64_t FileSource::Size() const {
  struct stat st;
  return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::size_t MemorySource::Read(std::uint8_t* data, std::size_t size) {
  // pos_ never exceeds size_, so the subtraction cannot wrap; with 3 of 10 bytes left, a request
  // for 8 gives 3.
  const std::size_t n = size < size_ - pos_ ? size : size_ - pos_;
  if (n > 0) std::memcpy(data, data_ + pos_, n);
  pos_ += n;
  return n;
}

}  // namespace korvane::data
