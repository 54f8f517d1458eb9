// korvane-icon: writes the program's icon as PNG files (RGBA) at the sizes asked for, from the
// same drawing as the window's own icon. The build makes the installed theme icons with it.
//
// usage: korvane-icon OUTDIR SIZE...   writes OUTDIR/SIZExSIZE/apps/korvane.png
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "res/resources.h"

namespace {

bool WriteRgbaPng(const std::string& path, int size, const std::vector<std::uint8_t>& rgba) {
  // Zeroed because libpng's simplified interface expects a cleared structure with its version set.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  // The stride of 0 means rows packed without gaps, and the null pointer that there is no colour
  // map.
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
  // Printed before png_image_free, while the structure still holds the reason.
  if (!ok) std::fprintf(stderr, "korvane-icon: %s: %s\n", path.c_str(), image.message);
  png_image_free(&image);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: korvane-icon OUTDIR SIZE...\n", stderr);
    return 2;
  }
  const std::vector<std::uint32_t>& palette = korvane::res::IconPalette();
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    // Text that is no number becomes 0 and is refused here. Icons of the sizes listed before a bad
    // one are already written by then.
    if (size < 16 || size > 1024) {
      std::fprintf(stderr, "korvane-icon: bad size %s\n", argv[i]);
      return 2;
    }
    const korvane::res::IconImage icon = korvane::res::IconOfSize(size);
    std::vector<std::uint8_t> rgba;
    rgba.reserve(icon.indices.size() * 4);
    for (std::uint8_t index : icon.indices) {
      // The palette holds alpha in the top byte, then red, green and blue, while the PNG wants
      // alpha last: 0x80112233 is pushed as 11 22 33 80.
      const std::uint32_t argb = palette[index];
      rgba.push_back(static_cast<std::uint8_t>(argb >> 16));
      rgba.push_back(static_cast<std::uint8_t>(argb >> 8));
      rgba.push_back(static_cast<std::uint8_t>(argb));
      rgba.push_back(static_cast<std::uint8_t>(argb >> 24));
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) /
                                         (std::to_string(size) + "x" + std::to_string(size)) /
                                         "apps";
    // With an error code create_directories does not throw; a folder that could not be made shows
    // when the PNG inside it fails to open.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!WriteRgbaPng((folder / "korvane.png").string(), size, rgba)) return 1;
  }
  return 0;
}
