/*
 * Turns a failed save into text for the user and derives the picture's name from the data file's;
 * the write reports through the errno mapping, so an empty string can mean success.
 */
#include "ui/picture_file.h"

#include <cerrno>
#include <cstring>

#include "platform/pending_file.h"
#include "res/resources.h"

namespace korvane::ui {

std::string FileErrorReason(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return res::kMsgWriteNotPermitted;
    case ENOSPC:
    case EDQUOT:
      return res::kMsgDiskFull;
    case ENOENT:
    case ENOTDIR:
      return res::kMsgFolderNotFound;
    case EROFS:
      return res::kMsgReadOnlyFileSystem;
    case EISDIR:
      return res::kMsgFolderOfThatName;
    case ENAMETOOLONG:
      return res::kMsgNameTooLong;
    default:
      return std::strerror(error);
  }
}

std::string ReplaceFileContents(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  platform::PendingFile file(path);
  // Commit runs only after a successful Write, so a partly written file is never renamed over the
  // old one.
  if (!file.Write(bytes, /*sync=*/true) || !file.Commit()) return FileErrorReason(file.error());
  return {};
}

std::string PictureNameFor(const std::string& fileName) {
  if (fileName.empty()) return res::kPictureFileName;
  const std::size_t slash = fileName.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = fileName.rfind('.');
  // A dot in a folder name or leading the base name starts no extension: "a.b/c" gives
  // "a.b/c.png", ".ms2" gives ".ms2.png".
  const std::size_t end = dot == std::string::npos || dot <= start ? fileName.size() : dot;
  // No base name, as in "dir/": the default name goes into that folder.
  if (end == start) return fileName.substr(0, start) + res::kPictureFileName;
  return fileName.substr(0, end) + ".png";
}

}  // namespace korvane::ui
