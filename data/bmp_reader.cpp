#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "data/readers.h"
#include "res/control_ids.h"

namespace korvane::data {

namespace {

constexpr std::size_t kHeaderBytes = 30;
constexpr std::size_t kMinRowBuffer = 4000;
// Rows are read this many bytes at a time and then written column by column, so that the grid's
// columns are filled in order rather than one cell per column per row.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

// A regular file opened for reading, or -1. Never blocks (a FIFO is refused, not opened for
// reading).
int OpenRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { ::close(fd_); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

// Reads up to size bytes, as many as the file still has; the count read.
std::size_t ReadUpTo(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::unique_ptr<std::uint8_t[]> ZeroFilled(std::size_t size) {
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[size]());
}

// Writes the rows of an image into the grid: file row r becomes grid line r, or ny - 1 - r for an
// image stored top row first, so that grid line 0 is always the bottom of the picture.
class RowWriter {
 public:
  RowWriter(HeightGrid& grid, bool topDown, std::size_t stride)
      : grid_(grid), topDown_(topDown), stride_(stride) {}

  // count rows of stride bytes, the first of them file row first.
  void Rows(const std::uint8_t* data, std::int32_t first, std::int32_t count) const {
    const std::int32_t nx = grid_.nx();
    for (std::int32_t x = 0; x < nx; ++x) {
      for (std::int32_t i = 0; i < count; ++i) {
        // Grid lines rising: file rows rising, or falling for a top-down image.
        const std::int32_t r = topDown_ ? count - 1 - i : i;
        grid_.SetCell(x, Line(first + r), data[static_cast<std::size_t>(r) * stride_ + x]);
      }
    }
  }

  // File rows first .. ny - 1, every one of them holding the bytes of row.
  void SameRows(const std::uint8_t* row, std::int32_t first) const {
    const std::int32_t nx = grid_.nx();
    const std::int32_t ny = grid_.ny();
    const std::int32_t lo = topDown_ ? 0 : first;
    const std::int32_t hi = topDown_ ? ny - 1 - first : ny - 1;
    for (std::int32_t x = 0; x < nx; ++x) {
      const float value = row[x];
      for (std::int32_t y = lo; y <= hi; ++y) grid_.SetCell(x, y, value);
    }
  }

 private:
  std::int32_t Line(std::int32_t fileRow) const {
    return topDown_ ? grid_.ny() - 1 - fileRow : fileRow;
  }

  HeightGrid& grid_;
  bool topDown_;
  std::size_t stride_;
};

// Reads the pixel rows from the current position into the grid. The row buffer last starts as
// the header buffer; a row that the file supplies only in part keeps the rest of the previous
// row, and once the file has ended every remaining row equals the buffer.
void ReadRows(int fd, HeightGrid& grid, bool topDown, std::uint8_t* last, std::size_t stride) {
  const std::int32_t ny = grid.ny();
  const RowWriter writer(grid, topDown, stride);
  const std::size_t perBlock =
      std::clamp<std::size_t>(kBlockBytes / stride, 1, static_cast<std::size_t>(ny));
  std::unique_ptr<std::uint8_t[]> blockStorage;
  std::uint8_t* block = last;  // one row at a time straight into the row buffer
  if (perBlock > 1) {
    blockStorage = ZeroFilled(perBlock * stride);
    if (!blockStorage) return;
    block = blockStorage.get();
  }
  for (std::int32_t first = 0; first < ny;) {
    const std::int32_t count =
        static_cast<std::int32_t>(std::min<std::size_t>(perBlock, ny - first));
    const std::size_t want = static_cast<std::size_t>(count) * stride;
    const std::size_t got = ReadUpTo(fd, block, want);
    if (got < want) {
      const std::size_t full = got / stride;
      if (block != last) {
        if (full > 0) std::memcpy(last, block + (full - 1) * stride, stride);
        std::memcpy(last, block + full * stride, got % stride);
      }
      writer.Rows(block, first, static_cast<std::int32_t>(full));
      writer.SameRows(last, first + static_cast<std::int32_t>(full));
      return;
    }
    writer.Rows(block, first, count);
    if (block != last) std::memcpy(last, block + want - stride, stride);
    first += count;
  }
}

}  // namespace

void BmpHeightReader::Read(platform::Window& dialog, HeightGrid& grid,
                           const std::string& fileName) {
  const int fd = OpenRegularFile(fileName);
  if (fd < 0) return;
  const FileCloser closer(fd);
  std::unique_ptr<std::uint8_t[]> buffer = ZeroFilled(kMinRowBuffer);
  if (!buffer) return;

  ReadUpTo(fd, buffer.get(), kHeaderBytes);
  if (buffer[0] != 0x42 || buffer[1] != 0x4D) return;
  const std::uint32_t offset = Le32(&buffer[10]);
  const std::int32_t width = static_cast<std::int32_t>(Le32(&buffer[18]));
  const std::int32_t height = static_cast<std::int32_t>(Le32(&buffer[22]));
  // A negative height marks an image stored top row first.
  const bool topDown = height < 0;
  const std::int64_t rows = topDown ? -std::int64_t{height} : std::int64_t{height};

  grid.Release();
  dialog.SetWindowText(res::kEditMeshX, std::to_string(width));
  dialog.SetWindowText(res::kEditMeshY, std::to_string(rows));
  if (rows <= INT32_MAX) grid.Allocate(width, static_cast<std::int32_t>(rows));

  ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
  const std::int32_t nx = grid.nx();
  if (nx > 0 && grid.ny() > 0) {
    const std::size_t stride = (static_cast<std::size_t>(nx) + 3) & ~std::size_t{3};
    if (stride > kMinRowBuffer) {
      std::unique_ptr<std::uint8_t[]> wide = ZeroFilled(stride);
      if (wide) std::memcpy(wide.get(), buffer.get(), kMinRowBuffer);
      buffer = std::move(wide);
    }
    if (buffer) ReadRows(fd, grid, topDown, buffer.get(), stride);
  }
  grid.UpdateRange();
}

}  // namespace korvane::data
