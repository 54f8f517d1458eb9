#include "platform/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace korvane::platform {

namespace {

// The permissions a new file gets from open() with 0666, under the process's umask.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// A stream's writes to the descriptor in the cookie: the whole buffer, a write interrupted by a
// signal (EINTR) or told to try again (EAGAIN) tried again, so that only a real failure (a full
// disk, an I/O error) fails the stream.
ssize_t WriteAll(void* cookie, const char* data, std::size_t size) {
  const int fd = *static_cast<int*>(cookie);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int CloseFd(void* cookie) {
  return ::close(*static_cast<int*>(cookie));  // EINTR on close is not retried (Linux)
}

}  // namespace

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::move(other.temp_)), error_(other.error_) {
  other.temp_.clear();
}

bool PendingFile::Fail(int error) {
  error_ = error != 0 ? error : EIO;
  Discard();
  return false;
}

bool PendingFile::Write(const std::vector<std::uint8_t>& bytes, bool sync) {
  return WriteStream(
      [&](std::FILE* f) { return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); },
      sync);
}

bool PendingFile::WriteStream(const std::function<bool(std::FILE*)>& write, bool sync) {
  Discard();
  const std::size_t slash = path_.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (start == path_.size()) return Fail(EISDIR);
  // A new hidden file beside the target (mkostemp opens it with O_EXCL, so no other file is ever
  // written through).
  std::string temp = path_.substr(0, start) + "." + path_.substr(start) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  temp_ = temp;
  if (::fchmod(fd, NewFileMode()) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(error);
  }
  std::vector<char> buffer(std::size_t{1} << 20);  // outlives the stream
  int cookie = fd;  // outlives the stream
  std::FILE* f = ::fopencookie(&cookie, "wb", {nullptr, WriteAll, nullptr, CloseFd});
  if (!f) {
    const int error = errno;
    ::close(fd);
    return Fail(error);
  }
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  errno = 0;
  bool ok = write(f) && std::fflush(f) == 0 && !std::ferror(f) && (!sync || ::fsync(fd) == 0);
  int error = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    error = errno;
  }
  return ok || Fail(error);
}

bool PendingFile::Commit() {
  if (temp_.empty()) return Fail(EINVAL);
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) return Fail(errno);
  temp_.clear();
  return true;
}

void PendingFile::Discard() {
  if (temp_.empty()) return;
  ::unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace korvane::platform
