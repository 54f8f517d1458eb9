/*
 * Writes a file under a hidden temporary name beside its target, then moves it into place with one
 * rename, so that the final name does not show a half-written file. Write wraps its bytes in a
 * callback for WriteStream, which leaves temp_ set on success. Commit renames that file, and
 * Discard, which the destructor also runs, removes it.
 */
#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvane::tools {

namespace {

// The folder part of a path, with its slash ("" for a bare name).
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permissions a new file gets from open() with 0666, under the process's umask.
mode_t NewFileMode() {
  // umask can be read only by setting it, which for a moment changes it for the whole process; the
  // static does this once. A mask of 022 gives 0644.
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

}  // namespace

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::move(other.temp_)) {
  // A moved-from string has an unspecified value; if it stayed set, other's destructor would
  // unlink the file this object now owns.
  other.temp_.clear();
}

bool PendingFile::Write(const std::vector<std::uint8_t>& bytes, std::string& error) {
  return WriteStream(
      [&](std::FILE* f) { return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); },
      error);
}

bool PendingFile::WriteStream(const std::function<bool(std::FILE*)>& write, std::string& error) {
  Discard();
  const std::string base = BaseOf(path_);
  if (base.empty()) {
    error = "not a file name";
    return false;
  }
  // mkostemp needs the six X at the end and replaces them in place. The same folder keeps the
  // later rename within one file system.
  std::string temp = FolderOf(path_) + "." + base + ".XXXXXX";
  const mode_t mode = NewFileMode();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  temp_ = temp;
  // mkostemp creates the file readable by its owner alone, and the rename would keep that mode.
  if (::fchmod(fd, mode) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    Discard();
    return false;
  }
  std::vector<char> buffer(std::size_t{1} << 20);  // outlives the stream
  std::FILE* f = ::fdopen(fd, "wb");
  if (f) std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  if (!f) {
    error = std::strerror(errno);
    ::close(fd);
    Discard();
    return false;
  }
  // Cleared so that a callback failing without an errno is reported as EIO, not with a stale
  // reason.
  errno = 0;
  bool ok = write(f) && std::fflush(f) == 0 && !std::ferror(f);
  // Kept before fclose, which may overwrite errno.
  int saved = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    error = std::strerror(saved != 0 ? saved : EIO);
    Discard();
  }
  return ok;
}

bool PendingFile::Commit(std::string& error) {
  if (temp_.empty()) {
    error = "nothing written";
    return false;
  }
  if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
    error = std::strerror(errno);
    Discard();
    return false;
  }
  temp_.clear();
  return true;
}

void PendingFile::Discard() {
  if (temp_.empty()) return;
  ::unlink(temp_.c_str());
  temp_.clear();
}

bool WriteFileWhole(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    std::string& error) {
  PendingFile file(path);
  return file.Write(bytes, error) && file.Commit(error);
}

}  // namespace korvane::tools
