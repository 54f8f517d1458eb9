// Output files that appear whole or not at all: the bytes go to a temporary name in the target
// folder, which is renamed to the final name once everything is written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace korvane::tools {

// One file being written under a temporary name. Removed on destruction unless committed.
class PendingFile {
 public:
  explicit PendingFile(std::string path) : path_(std::move(path)) {}
  ~PendingFile() { Discard(); }
  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Writes the whole file under its temporary name. False with the reason (errno's text).
  bool Write(const std::vector<std::uint8_t>& bytes, std::string& error);
  // The same, with the bytes written by write into a stream (false from it: a write failed).
  bool WriteStream(const std::function<bool(std::FILE*)>& write, std::string& error);
  // Renames the written file to its final name.
  bool Commit(std::string& error);
  // Removes the temporary file, if any.
  void Discard();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string temp_;  // empty when there is none
};

// Writes one file whole: temporary name, then rename. False with the reason.
bool WriteFileWhole(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    std::string& error);

}  // namespace korvane::tools
