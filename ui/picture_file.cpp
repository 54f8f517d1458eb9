#include "ui/picture_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvane::ui {

namespace {

// Removes the temporary file and gives the reason of the error that stopped the write.
std::string Abandon(int fd, const std::string& temporary, int error) {
  if (fd >= 0) ::close(fd);
  ::unlink(temporary.c_str());
  return FileErrorReason(error);
}

}  // namespace

std::string FileErrorReason(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "書き込みが許可されていません。";
    case ENOSPC:
    case EDQUOT:
      return "ディスクの空き容量が足りません。";
    case ENOENT:
    case ENOTDIR:
      return "保存先のフォルダーが見つかりません。";
    case EROFS:
      return "保存先は読み取り専用です。";
    case EISDIR:
      return "同じ名前のフォルダーがあります。";
    case ENAMETOOLONG:
      return "ファイル名が長すぎます。";
    default:
      return std::strerror(error);
  }
}

std::string ReplaceFileContents(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return FileErrorReason(EISDIR);

  // A new hidden file beside the target; O_EXCL so that no other file is ever written through.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temporary =
        folder + "." + base + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && (errno != EEXIST || attempt >= 100)) return FileErrorReason(errno);
  }

  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Abandon(fd, temporary, errno);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return Abandon(fd, temporary, errno);
  const int closed = ::close(fd);
  if (closed != 0) return Abandon(-1, temporary, errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return Abandon(-1, temporary, errno);
  return {};
}

std::string PictureNameFor(const std::string& fileName) {
  if (fileName.empty()) return "korvane.png";
  const std::size_t slash = fileName.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = fileName.rfind('.');
  const std::size_t end = dot == std::string::npos || dot <= start ? fileName.size() : dot;
  if (end == start) return fileName.substr(0, start) + "korvane.png";
  return fileName.substr(0, end) + ".png";
}

}  // namespace korvane::ui
