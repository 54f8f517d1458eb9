// Shared by the fuzz targets: a headless main window and a scratch file for the input.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/headless/headless_window.h"
#include "res/control_ids.h"
#include "res/resources.h"

namespace korvane::fuzz {

// Writes the input to a file of this process with the given extension; returns its path.
inline std::string WriteScratch(const std::uint8_t* data, std::size_t size, const char* ext) {
  const std::string path = "/tmp/korvane-fuzz-" + std::to_string(::getpid()) + ext;
  // A new file each time: truncating one makes the file system flush it on close.
  ::unlink(path.c_str());
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

}  // namespace korvane::fuzz
