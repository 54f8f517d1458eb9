// korvane-render's PNG encoder: whatever the picture's size, libpng reads back the very pixels
// (its checks of every chunk's CRC and of the stream's Adler-32 included).
#include <png.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "tools/image_io.h"

namespace korvane::tools {
namespace {

// Rows of noise, of flat colour and of a gradient in turn.
Bytes Picture(int width, int height, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = rgb.data() + static_cast<std::size_t>(y) * width * 3;
    for (int i = 0; i < width * 3; ++i) {
      switch (y % 3) {
        case 0: row[i] = static_cast<std::uint8_t>(random()); break;
        case 1: row[i] = static_cast<std::uint8_t>(y * 7 + i % 3); break;
        default: row[i] = static_cast<std::uint8_t>(i / 3 + y); break;
      }
    }
  }
  return rgb;
}

// The RGB bytes libpng decodes, with the size it found; empty where it fails.
Bytes Decode(const Bytes& png, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGB;
  Bytes rgb(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  png_image_free(&image);
  return ok ? rgb : Bytes{};
}

TEST(PngEncoder, LibpngReadsBackEveryPixelAtEverySize) {
  struct Size {
    int width, height;
  };
  // One pixel; a row shorter than a pixel; the viewport; very long rows; many short ones.
  const Size sizes[] = {{1, 1}, {1, 5}, {2, 3}, {630, 442}, {16384, 7}, {30000, 3}, {40, 9000}};
  for (const Size& size : sizes) {
    const Bytes rgb = Picture(size.width, size.height, static_cast<std::uint32_t>(size.width));
    const std::string what = std::to_string(size.width) + "x" + std::to_string(size.height);
    Bytes png;
    std::string error;
    ASSERT_TRUE(EncodePng(size.width, size.height, rgb, png, error)) << what << error;
    int width = 0;
    int height = 0;
    const Bytes back = Decode(png, width, height);
    EXPECT_EQ(width, size.width) << what;
    EXPECT_EQ(height, size.height) << what;
    EXPECT_TRUE(back == rgb) << what;
  }
}

}  // namespace
}  // namespace korvane::tools
