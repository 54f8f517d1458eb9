// Opening a regular file for reading, with the reason when it cannot be opened.
#pragma once

#include <string>

namespace korvane::platform {

// Why a name could not be opened as a regular file.
enum class OpenProblem {
  kNone,            // opened
  kSystem,          // the system refused; RegularFile::error() holds errno
  kFolder,          // the name is a folder
  kNotRegularFile,  // a FIFO, a device, a socket ...
};

// A regular file open for reading, closed with this object. Opening never blocks: a FIFO is
// opened without waiting for a writer, seen for what it is, and closed again.
class RegularFile {
 public:
  RegularFile() = default;
  explicit RegularFile(const std::string& path);
  ~RegularFile();
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  OpenProblem problem() const { return problem_; }
  int error() const { return error_; }  // errno for OpenProblem::kSystem, else 0

 private:
  int fd_ = -1;
  OpenProblem problem_ = OpenProblem::kSystem;
  int error_ = 0;
};

}  // namespace korvane::platform
