#include "data/read_by_kind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvane::data {

namespace {

// Why the file cannot be opened as the readers open it (a regular file, read-only), or empty
// when it can. On success the file's first two bytes go to head (fewer when it is shorter).
std::string OpenProblem(const std::string& path, std::string* head) {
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
  } else if (head) {
    char bytes[2];
    ssize_t n;
    do {
      n = ::read(fd, bytes, sizeof bytes);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      problem = std::strerror(errno);
    } else {
      head->assign(bytes, static_cast<std::size_t>(n));
    }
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
        report.reason = OpenProblem(fileName, nullptr);
        if (report.reason.empty()) report.reason = "not a readable MS2 mesh file";
      }
      break;
    }
    case FileKind::kBmp: {
      BmpHeightReader::Read(window, grid, fileName);
      // The reader says nothing of what it did: look at the file as it looked at it.
      std::string head;
      report.reason = OpenProblem(fileName, &head);
      if (report.reason.empty() && head != "BM") {
        report.reason = "not a BMP image (no \"BM\" signature)";
      }
      report.read = report.reason.empty();
      break;
    }
    case FileKind::kNone:
      report.reason = "neither an MS2 nor a BMP file name (the last three letters tell the kind)";
      break;
  }
  return report;
}

}  // namespace korvane::data
