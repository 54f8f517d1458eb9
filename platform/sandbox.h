// No network for the rest of the process's life: a seccomp filter on every thread that refuses
// the sockets that reach a network, whatever code asks for them (a library under a raster
// driver with an HTTP client of its own, say).
#pragma once

#include <string>

namespace korvane::platform {

// Installs the filter on every thread of the process, and on every process it starts from now
// on. Refused with EACCES: socket() for AF_INET, AF_INET6 and AF_PACKET. Refused
// with ENOSYS: io_uring (its socket operation would bypass the socket() rule). A system call of
// another ABI (32-bit x86, x32) ends with EACCES. AF_UNIX stays allowed: a display connection,
// D-Bus and the like still work, and connections made before the call keep working.
// True once it is in force; otherwise false with the reason (a kernel without seccomp, say).
bool ForbidNetwork(std::string& why);

}  // namespace korvane::platform
