// A file's last-write time, taken only when no process has the file open for writing.
//
// The time is read through a short read lease: the kernel grants one only while nobody holds the
// file open for writing, which is the nearest this system comes to an exclusive open. Where a
// lease cannot be had for other reasons (a file system without leases, a file of another user),
// the time is read with a plain fstat.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/regular_file.h"
#include "platform/window.h"

namespace korvane::platform {

bool GetFileLastWriteTime(const std::string& path, LocalTime& out) {
  if (path.empty()) return false;
  const RegularFile file(path);
  if (!file.isOpen()) return false;
  const int fd = file.fd();
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) {
    // A writer that opens the file while we hold the lease makes the kernel signal us; SIGURG is
    // ignored by default, unlike SIGIO. The lease is given back at once, so the writer barely
    // waits.
    ::fcntl(fd, F_SETSIG, SIGURG);
    if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
      ok = ::fstat(fd, &st) == 0;
      ::fcntl(fd, F_SETLEASE, F_UNLCK);
    } else if (errno == EAGAIN || errno == EBUSY) {
      ok = false;  // open for writing somewhere: busy, like a file held open elsewhere
    }
  }
  if (!ok) return false;

  struct tm local {};
  const time_t seconds = st.st_mtim.tv_sec;
  if (::localtime_r(&seconds, &local) == nullptr) return false;
  out.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  out.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  out.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
  out.day = static_cast<std::uint16_t>(local.tm_mday);
  out.hour = static_cast<std::uint16_t>(local.tm_hour);
  out.minute = static_cast<std::uint16_t>(local.tm_min);
  out.second = static_cast<std::uint16_t>(local.tm_sec);
  out.milliseconds = static_cast<std::uint16_t>(st.st_mtim.tv_nsec / 1000000);
  return true;
}

}  // namespace korvane::platform
