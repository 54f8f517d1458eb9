// Reading a file with the reader of the kind its name tells, and saying what came of it.
#pragma once

#include <string>

#include "data/height_grid.h"
#include "data/read_outcome.h"
#include "data/readers.h"

namespace korvane::data {

// Reads files by kind, one attempt at a time, and keeps what the MS2 reader carries from one
// attempt to the next (see Ms2Reader): one FileReader for the attempts of one Display.
class FileReader {
 public:
  explicit FileReader(ReadOptions options = {}) : options_(options), ms2_(options) {}

  // Opens the name as a regular file (never blocking) and reads it with the reader of kind; a
  // name that cannot be opened leaves the grid and the host untouched, as does a kind of none.
  ReadOutcome Read(FileKind kind, const std::string& fileName, HeightGrid& grid, ReadHost& host);

 private:
  ReadOptions options_;
  Ms2Reader ms2_;
};

// One attempt with the kind from the name's last three bytes (KindOfName): the read-by-kind step
// of the Display command, korvane-render and the benchmarks.
ReadOutcome ReadByKind(const std::string& fileName, HeightGrid& grid, ReadHost& host,
                       const ReadOptions& options = {});

}  // namespace korvane::data
