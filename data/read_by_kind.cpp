/*
 * Chooses a reader by file kind: a raster goes to GDAL by name, while an MS2 or BMP file is opened
 * here and passed on as a byte source. The chosen reader's outcome is returned unchanged.
 */
#include "data/read_by_kind.h"

#include <new>

#include "data/byte_source.h"
#include "data/gdal_reader.h"
#include "platform/regular_file.h"

namespace korvane::data {

ReadOutcome FileReader::Read(FileKind kind, const std::string& fileName, HeightGrid& grid,
                             ReadHost& host) {
  ReadOutcome outcome;
  if (kind == FileKind::kNone) {
    outcome.status = ReadStatus::kUnknownKind;
    outcome.detail = "neither an MS2 nor a BMP file name (the last three letters tell the kind)";
    if (!GdalBuilt() && !fileName.empty()) {
      outcome.detail += "; this build reads MS2 and BMP files only (built without GDAL)";
    }
    return outcome;
  }
  if (kind == FileKind::kRaster) {
    // The module checks the name itself: a remote source is refused by name, and a subdataset's
    // name is not a file's.
    try {
      return ReadGdalFile(fileName, grid, host, options_.band, options_.pool);
    } catch (const std::bad_alloc&) {
      // The throw left no outcome from the reader, so this one carries the status without sizes;
      // cells already stored are dropped, as kOutOfMemory promises an empty grid.
      grid.Release();
      outcome.status = ReadStatus::kOutOfMemory;
      return outcome;
    }
  }
  const platform::RegularFile file(fileName);
  if (!TellOpenProblem(file, outcome)) return outcome;
  // The source works on file's descriptor, so file must stay in scope until the reader returns.
  FileSource source(file.fd());
  if (kind == FileKind::kMs2) return ms2_.Read(source, grid, host);
  return ReadBmp(source, grid, host, options_);
}

ReadOutcome ReadByKind(const std::string& fileName, HeightGrid& grid, ReadHost& host,
                       const ReadOptions& options) {
  // A new reader starts with a last height of 0, so a retry that should carry over the previous
  // attempt's height needs one FileReader kept across both.
  FileReader reader(options);
  return reader.Read(KindOfName(fileName), fileName, grid, host);
}

}  // namespace korvane::data
