// The application title: the caption of every message box.
#pragma once

#include <string>

namespace korvane::platform {

// The executable's base name without its extension: the caption of every message box.
void SetApplicationTitle(const std::string& argv0);
const std::string& ApplicationTitle();

}  // namespace korvane::platform
