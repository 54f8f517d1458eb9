/*
 * Picks the reader from a name's last three letters in either case, leaving other non-empty names
 * to GDAL where it is built.
 */
#include <cctype>

#include "data/gdal_reader.h"
#include "data/readers.h"

namespace korvane::data {

FileKind KindOfName(const std::string& name) {
  const FileKind other = GdalBuilt() && !name.empty() ? FileKind::kRaster : FileKind::kNone;
  // Shorter names must leave here, since size() - 3 would wrap below.
  if (name.size() < 3) return other;
  std::string tail = name.substr(name.size() - 3);
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (tail == "MS2") return FileKind::kMs2;
  if (tail == "BMP") return FileKind::kBmp;
  return other;
}

}  // namespace korvane::data
