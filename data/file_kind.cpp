#include <cctype>

#include "data/readers.h"

namespace korvane::data {

FileKind KindOfName(const std::string& name) {
  if (name.size() < 3) return FileKind::kNone;
  std::string tail = name.substr(name.size() - 3);
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (tail == "MS2") return FileKind::kMs2;
  if (tail == "BMP") return FileKind::kBmp;
  return FileKind::kNone;
}

}  // namespace korvane::data
