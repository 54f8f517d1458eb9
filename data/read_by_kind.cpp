#include "data/read_by_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "data/bmp_reader.h"

namespace korvane::data {

namespace {

// Why the file cannot be opened as the readers open it (a regular file, read-only), or empty
// when it can.
std::string OpenProblem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat st;
  std::string problem;
  if (::fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    problem = "is a folder";
  } else if (!S_ISREG(st.st_mode)) {
    problem = "not a regular file";
  }
  ::close(fd);
  return problem;
}

}  // namespace

ReadReport ReadByKind(platform::Window& window, HeightGrid& grid, std::string& fileName) {
  ReadReport report;
  report.kind = KindOfName(fileName);
  switch (report.kind) {
    case FileKind::kMs2: {
      report.read = Ms2Reader::Read(window, grid, fileName);
      if (!report.read) {
        report.reason = OpenProblem(fileName);
        if (report.reason.empty()) report.reason = "not a readable MS2 mesh file";
      }
      break;
    }
    case FileKind::kBmp: {
      const BmpReadResult result = ReadBmpFile(window, grid, fileName);
      report.read = result.read;
      if (!report.read) {
        // The open problem in the system's words where there is one, else the reader's reason.
        report.reason = OpenProblem(fileName);
        if (report.reason.empty()) report.reason = result.reason;
        if (report.reason == "no BM signature") {
          report.reason = "not a BMP image (no \"BM\" signature)";
        }
      }
      break;
    }
    case FileKind::kNone:
      report.reason = "neither an MS2 nor a BMP file name (the last three letters tell the kind)";
      break;
  }
  return report;
}

}  // namespace korvane::data
