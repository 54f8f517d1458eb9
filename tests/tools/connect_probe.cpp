// A probe preloaded into a program under test (LD_PRELOAD): whenever the program opens a file
// whose name contains $PROBE_MATCH, it tries to connect to 127.0.0.1:$PROBE_PORT as any code in
// the process could, and appends what happened to $PROBE_LOG: "connected", or the errno name of
// the call that failed ("socket EACCES", "connect ECONNREFUSED").
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Set while Probe works on this thread. Probe opens its log through the open defined below, which
// calls Probe again; a log name containing the match would otherwise recurse without end. Each
// thread has its own flag, so a probe in one does not hide an open in another.
thread_local bool inside = false;

void Probe(const char* path) {
  const char* match = std::getenv("PROBE_MATCH");
  const char* port = std::getenv("PROBE_PORT");
  const char* log = std::getenv("PROBE_LOG");
  if (inside || path == nullptr || match == nullptr || port == nullptr || log == nullptr ||
      std::strstr(path, match) == nullptr) {
    return;
  }
  inside = true;
  // The calls below overwrite errno, and a program may still look at the value it had before a
  // successful open.
  const int saved = errno;
  char line[64];
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::snprintf(line, sizeof line, "socket %s\n", strerrorname_np(errno));
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      std::snprintf(line, sizeof line, "connected\n");
    } else {
      // Formatted before the close, which could change errno.
      std::snprintf(line, sizeof line, "connect %s\n", strerrorname_np(errno));
    }
    ::close(fd);
  }
  // O_APPEND puts each line at the end, whichever thread or process writes it.
  const int out = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (out >= 0) {
    (void)!::write(out, line, std::strlen(line));
    ::close(out);
  }
  errno = saved;
  inside = false;
}

// Finds the definition after this library in the search order; calling the function by its plain
// name would come back to the wrapper.
template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// A mode is passed only with these flags, and reading an argument that is absent is undefined.
// O_TMPFILE includes the bit of O_DIRECTORY, so the whole value is compared: a plain directory
// open has no mode.
mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  Probe(path);
  return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  Probe(path);
  return Next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

// The name is matched as given, without the directory it is relative to.
int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  Probe(path);
  return Next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

// The C library's fopen does not go through the open above, so it needs its own wrapper.
FILE* fopen(const char* path, const char* mode) {
  Probe(path);
  return Next<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  Probe(path);
  return Next<FILE* (*)(const char*, const char*)>("fopen64")(path, mode);
}

}  // extern "C"
