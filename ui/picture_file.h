// Keeping the picture: the name proposed for it and a file write that never leaves half a file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvane::ui {

// Encodes width * height * 3 bytes of RGB (row 0 at the top) as a PNG file's bytes; nothing when
// it cannot.
using PngEncoder = std::function<std::vector<std::uint8_t>(int width, int height,
                                                           const std::vector<std::uint8_t>& rgb)>;

// Makes bytes the contents of the file at path, all or nothing: they go into a new file in the
// same folder, are flushed to disk, and that file is renamed to path (replacing what was there).
// Empty on success; otherwise the reason, as the message box shows it, and nothing new is left in
// the folder.
std::string ReplaceFileContents(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The reason that a failed file operation gives the user, for an errno value.
std::string FileErrorReason(int error);

// The name proposed for the picture of a file: the same folder and base name, the extension
// replaced by ".png" ("dir/Data05.ms2" gives "dir/Data05.png"). "korvane.png" for an empty name.
std::string PictureNameFor(const std::string& fileName);

}  // namespace korvane::ui
