#include "ui/picture_file.h"

#include <cerrno>
#include <cstring>

#include "platform/pending_file.h"

namespace korvane::ui {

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
  platform::PendingFile file(path);
  if (!file.Write(bytes, /*sync=*/true) || !file.Commit()) return FileErrorReason(file.error());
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
