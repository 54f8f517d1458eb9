// Text cut to a number of bytes, as the dialog reads its boxes: never inside a character.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace korvane::platform {
namespace {

TEST(CutUtf8, CutsAtACharacterBoundary) {
  const std::string text = "a\u00e9\u3042b";  // 1, 2, 3 and 1 bytes
  const std::pair<std::size_t, std::string> cases[] = {
      {0, ""},   {1, "a"},    {2, "a"}, {3, "a\u00e9"}, {5, "a\u00e9"}, {6, "a\u00e9\u3042"},
      {7, text}, {254, text},
  };
  for (const auto& [maxBytes, expected] : cases) {
    EXPECT_EQ(CutUtf8(text, maxBytes), expected) << maxBytes;
  }
  EXPECT_EQ(CutUtf8("1234567890123", 9), "123456789");
  EXPECT_EQ(CutUtf8("", 0), "");
}

}  // namespace
}  // namespace korvane::platform
