/*
 * Opens the name first and then checks the type on the descriptor, so the answer holds for the
 * file opened even if the name changes meanwhile. fd_ is set for a regular file alone; other
 * descriptors are closed before the constructor ends.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace korvane::platform {

RegularFile::RegularFile(const std::string& path) {
  // O_NONBLOCK: a FIFO named here must not stop the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // problem_ is still kSystem here, its initial value.
    error_ = errno;
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved before close(), which may change errno.
    error_ = errno;
  } else if (S_ISDIR(st.st_mode)) {
    problem_ = OpenProblem::kFolder;
  } else if (!S_ISREG(st.st_mode)) {
    problem_ = OpenProblem::kNotRegularFile;
  } else {
    problem_ = OpenProblem::kNone;
    fd_ = fd;
    return;
  }
  ::close(fd);
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The source is left as if default-constructed, so its destructor closes nothing.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      problem_(std::exchange(other.problem_, OpenProblem::kSystem)),
      error_(std::exchange(other.error_, 0)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  // Without this test a self-move would close the descriptor it keeps.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    problem_ = std::exchange(other.problem_, OpenProblem::kSystem);
    error_ = std::exchange(other.error_, 0);
  }
  return *this;
}

}  // namespace korvane::platform
