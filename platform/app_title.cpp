/*
 * Keeps the program's title in one string, made on first use and replaced by the base name of
 * argv0.
 */
#include "platform/app_title.h"

namespace korvane::platform {

namespace {
std::string& Title() {
  static std::string title = "korvane";
  return title;
}
}  // namespace

void SetApplicationTitle(const std::string& argv0) {
  // Without a slash, npos + 1 wraps to 0 and the whole name stays.
  std::string base = argv0.substr(argv0.find_last_of('/') + 1);
  const auto dot = base.find_last_of('.');
  // "view.bin" becomes "view"; a leading dot is kept, so ".view" stays whole.
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  if (!base.empty()) Title() = base;
}

const std::string& ApplicationTitle() {
  return Title();
}

}  // namespace korvane::platform
