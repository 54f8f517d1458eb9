/*
 * Decides what to say at start from the file's name and the environment: the length is tested
 * before the file system is asked, so an overlong name gets only the length notice.
 */
#include "app/start_file.h"

#include <sys/stat.h>

#include "ui/display_read.h"

namespace korvane::app {

std::string StartFileNotice(const std::string& fileName) {
  constexpr std::size_t kLongest = ui::kFileNameBytes;
  if (fileName.size() > kLongest) {
    return "korvane: " + fileName + ": the name is longer than " + std::to_string(kLongest) +
           " bytes; the file-name box holds only its first " + std::to_string(kLongest);
  }
  struct stat st;
  if (::stat(fileName.c_str(), &st) != 0) {
    return "korvane: " + fileName + " does not exist yet; it is shown as soon as it appears";
  }
  return {};
}

bool DisplayNamed(const char* display, const char* waylandDisplay, const char* qtPlatform) {
  // Null and empty count alike as not named, so an empty DISPLAY alone gives false.
  for (const char* name : {display, waylandDisplay, qtPlatform}) {
    if (name != nullptr && *name != '\0') return true;
  }
  return false;
}

}  // namespace korvane::app
