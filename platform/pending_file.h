// A file that appears whole or not at all: its bytes go to a new hidden file beside it, which is
// renamed to the file's name once everything is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace korvane::platform {

// One file being written under a temporary name; the temporary file is removed on destruction
// unless committed. Failures leave nothing behind and keep their errno value in error().
class PendingFile {
 public:
  explicit PendingFile(std::string path) : path_(std::move(path)) {}
  ~PendingFile() { Discard(); }
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Writes the whole file under its temporary name, with the permissions a new file gets; with
  // sync, flushed to disk as well. A path without a file name fails with EISDIR.
  bool Write(const std::vector<std::uint8_t>& bytes, bool sync = false);
  // The same, with the bytes written by write into a stream (false from it: a write failed).
  bool WriteStream(const std::function<bool(std::FILE*)>& write, bool sync = false);
  // Renames the written file to its final name (EINVAL when nothing was written).
  bool Commit();
  // Removes the temporary file, if any.
  void Discard();

  const std::string& path() const { return path_; }
  int error() const { return error_; }  // the errno value of the last failure

 private:
  bool Fail(int error);

  std::string path_;
  std::string temp_;  // empty when there is none
  int error_ = 0;
};

}  // namespace korvane::platform
