// korvane-render's PNG encoder: whatever the picture's size (one stream, or slabs), its colours
// (a palette, or RGB) and the threads that compress its slabs of rows, libpng reads back the very
// pixels (its checks of every chunk's CRC and of the stream's Adler-32 included).
#include <png.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/work_pool.h"
#include "tools/image_io.h"

namespace korvane::tools {
namespace {

// Rows of noise, of flat colour and of a gradient in turn, so that both filters are chosen.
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

TEST(PngEncoder, LibpngReadsBackEveryPixelAtEverySizeAndThreadCount) {
  struct Size {
    int width, height;
  };
  // One pixel; a row shorter than a pixel's filter reach; the viewport; the largest picture of
  // one stream and the smallest of slabs; rows so long that a slab holds one row or a few; many
  // slabs of short rows.
  const Size sizes[] = {{1, 1},     {1, 5},      {2, 3},      {630, 442}, {1000, 698},
                        {1000, 699}, {16384, 50}, {30000, 25}, {40, 20000}};
  platform::WorkPool one(0);
  platform::WorkPool three(3);
  for (const Size& size : sizes) {
    const Bytes rgb = Picture(size.width, size.height, static_cast<std::uint32_t>(size.width));
    for (platform::WorkPool* pool : {static_cast<platform::WorkPool*>(nullptr), &one, &three}) {
      const std::string what = std::to_string(size.width) + "x" + std::to_string(size.height) +
                               " on " + std::to_string(pool ? pool->size() : 1) + " threads";
      Bytes png;
      std::string error;
      ASSERT_TRUE(EncodePng(size.width, size.height, rgb, png, error, pool)) << what << error;
      int width = 0;
      int height = 0;
      const Bytes back = Decode(png, width, height);
      EXPECT_EQ(width, size.width) << what;
      EXPECT_EQ(height, size.height) << what;
      EXPECT_TRUE(back == rgb) << what;
    }
  }
}

// A picture of `colours` colours (pairs of them alike but for the lowest bit of one channel), in
// runs and scattered.
Bytes FewColours(int width, int height, int colours) {
  Bytes rgb(static_cast<std::size_t>(width) * height * 3);
  std::mt19937 random(static_cast<std::uint32_t>(colours));
  for (std::size_t p = 0; p < rgb.size() / 3; ++p) {
    // Every colour once in turn first, then runs of any of them.
    const auto c = static_cast<std::uint32_t>(
        p < static_cast<std::size_t>(colours) ? p : (random() % 7 == 0 ? random() : p / 97) % colours);
    rgb[3 * p] = static_cast<std::uint8_t>(c >> 1);
    rgb[3 * p + 1] = static_cast<std::uint8_t>((c >> 1) * 37);
    rgb[3 * p + 2] = static_cast<std::uint8_t>(c & 1);
  }
  return rgb;
}

// A small picture of at most 256 colours is written with a palette of them, and one of more in
// RGB; libpng reads back the very pixels either way.
TEST(PngEncoder, APictureOfAtMost256ColoursTakesAPalette) {
  struct Case {
    int width, height, colours;
    bool indexed;
  };
  const Case cases[] = {{1, 1, 1, true},        {630, 442, 1, true},   {630, 442, 2, true},
                        {630, 442, 256, true},  {630, 442, 257, false}, {1000, 698, 256, true},
                        {16, 16, 256, true},    {17, 16, 257, false}};
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + ", " +
                             std::to_string(c.colours) + " colours";
    const Bytes rgb = FewColours(c.width, c.height, c.colours);
    Bytes png;
    std::string error;
    ASSERT_TRUE(EncodePng(c.width, c.height, rgb, png, error)) << what << error;
    ASSERT_GT(png.size(), 26u) << what;
    EXPECT_EQ(png[25], c.indexed ? 3 : 2) << what << ": IHDR's colour type";
    int width = 0;
    int height = 0;
    EXPECT_TRUE(Decode(png, width, height) == rgb) << what;
  }
}

TEST(PngEncoder, TheFileIsTheSameWhateverTheThreads) {
  const Bytes rgb = Picture(500, 2000, 7);
  platform::WorkPool three(3);
  Bytes alone;
  Bytes shared;
  std::string error;
  ASSERT_TRUE(EncodePng(500, 2000, rgb, alone, error));
  ASSERT_TRUE(EncodePng(500, 2000, rgb, shared, error, &three));
  EXPECT_TRUE(alone == shared);
}

}  // namespace
}  // namespace korvane::tools
