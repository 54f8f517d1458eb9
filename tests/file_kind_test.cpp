#include <gtest/gtest.h>

#include "data/readers.h"

namespace korvane::data {
namespace {

TEST(KindOfName, LastThreeBytesUpperCased) {
  const struct {
    const char* name;
    FileKind kind;
  } cases[] = {
      {"ms2", FileKind::kMs2},
      {"MS2", FileKind::kMs2},
      {"Ms2", FileKind::kMs2},
      {"mapms2", FileKind::kMs2},
      {"/data/Data05.ms2", FileKind::kMs2},
      {"picturebmp", FileKind::kBmp},
      {"a.BmP", FileKind::kBmp},
      {"notes.txt", FileKind::kNone},
      {"map.bm", FileKind::kNone},
      {"map.ms2 ", FileKind::kNone},
      {"map.bmp\n", FileKind::kNone},
      {"", FileKind::kNone},
      {"m", FileKind::kNone},
      {"s2", FileKind::kNone},
      {"ms", FileKind::kNone},
      {"ms3", FileKind::kNone},
      {"\xef\xbd\x8d\xef\xbd\x93\xef\xbc\x92", FileKind::kNone},  // full-width "ms2"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KindOfName(c.name), c.kind) << '"' << c.name << '"';
  }
}

}  // namespace
}  // namespace korvane::data
