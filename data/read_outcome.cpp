/*
 * Turns open and allocation failures into outcomes, and outcomes into words. TellOpenProblem and
 * TellAllocation set a status along with the fields DescribeOutcome reads for it, so the two sides
 * must change together. The other statuses come with the detail or errno that their reader filled
 * in.
 */
#include "data/read_outcome.h"

#include "data/height_grid.h"
#include "platform/regular_file.h"

#include <cstdio>
#include <cstring>

namespace korvane::data {

namespace {

// A byte count for people: "37 GiB", "1.5 GiB", "512 MiB".
std::string Bytes(std::int64_t bytes) {
  static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // The bound on unit keeps the index inside kUnits, whose last entry is 6.
  while (value >= 1024.0 && unit < 6) {
    value /= 1024.0;
    ++unit;
  }
  char text[64];
  // One decimal only below 10 of a unit: 1610612736 bytes divide three times to "1.5 GiB", while
  // 536870912 give "512 MiB".
  if (unit == 0 || value >= 10.0)
    std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

// Takes the declared size, since nx and ny tell what the grid holds, and after a refused
// allocation it is empty.
std::string Size(const ReadOutcome& outcome) {
  return std::to_string(outcome.declaredNx) + " x " + std::to_string(outcome.declaredNy) +
         " cells";
}

}  // namespace

std::string DescribeOutcome(const ReadOutcome& outcome) {
  switch (outcome.status) {
    case ReadStatus::kRead:
      return "";
    case ReadStatus::kCannotOpen:
      return std::strerror(outcome.error);
    case ReadStatus::kFolder:
      return "is a folder";
    case ReadStatus::kNotRegularFile:
      return "not a regular file";
    case ReadStatus::kNotThisKind:
    case ReadStatus::kCutInHeader:
    case ReadStatus::kFormNotRead:
    case ReadStatus::kStoppedEarly:
    case ReadStatus::kUnknownKind:
      return outcome.detail;
    case ReadStatus::kReadError:
      return std::string("read error: ") + std::strerror(outcome.error);
    case ReadStatus::kSuperseded:
      return "the read was stopped";
    case ReadStatus::kOutOfMemory:
      return "out of memory";
    case ReadStatus::kOverLimit:
      return Size(outcome) + " is over the limit of " + std::to_string(outcome.cellLimit) +
             " (set KORVANE_MAX_CELLS to raise it)";
    case ReadStatus::kOverMemory:
      // The count fitted and the allocation still failed, so "more than" would be untrue here.
      if (outcome.bytesNeeded <= outcome.bytesAvailable)
        return Size(outcome) + " need " + Bytes(outcome.bytesNeeded) +
               ", which the system would not give";
      return Size(outcome) + " need " + Bytes(outcome.bytesNeeded) + ", more than the " +
             Bytes(outcome.bytesAvailable) + " available";
  }
  // Reached only by a value outside the enumerators. Without a default case, compilers can warn
  // when a new status is not handled above.
  return outcome.detail;
}

void TellAllocation(ReadOutcome& outcome, const Allocation& allocation,
                    const std::string& negativeSize) {
  // Copied for every result, success included; kAllocated then leaves the status as it was.
  outcome.bytesNeeded = allocation.bytesNeeded;
  outcome.bytesAvailable = allocation.bytesAvailable;
  switch (allocation.status) {
    case Allocation::kAllocated:
      break;
    case Allocation::kNegativeSize:
      outcome.status = ReadStatus::kFormNotRead;
      outcome.detail = negativeSize;
      break;
    case Allocation::kOverLimit:
      outcome.status = ReadStatus::kOverLimit;
      // Noted now, so that the message names the limit in force at the refusal.
      outcome.cellLimit = HeightGrid::MaxCells();
      break;
    case Allocation::kOverMemory:
      outcome.status = ReadStatus::kOverMemory;
      break;
  }
}

bool TellOpenProblem(const platform::RegularFile& file, ReadOutcome& outcome) {
  switch (file.problem()) {
    case platform::OpenProblem::kNone:
      return true;
    case platform::OpenProblem::kSystem:
      outcome.status = ReadStatus::kCannotOpen;
      outcome.error = file.error();
      return false;
    case platform::OpenProblem::kFolder:
      outcome.status = ReadStatus::kFolder;
      return false;
    case platform::OpenProblem::kNotRegularFile:
      outcome.status = ReadStatus::kNotRegularFile;
      return false;
  }
  // A value that is none of the enumerators counts as not opened.
  return false;
}

}  // namespace korvane::data
