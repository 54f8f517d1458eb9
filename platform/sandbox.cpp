#include "platform/sandbox.h"

#include <seccomp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace korvane::platform {

bool ForbidNetwork(std::string& why) {
  // Any system call of a foreign ABI fails: a 32-bit socketcall() would not meet the rules below.
  // libseccomp also treats x32 system call numbers on x86-64 as a foreign ABI.
  const std::unique_ptr<void, void (*)(scmp_filter_ctx)> filter(seccomp_init(SCMP_ACT_ALLOW),
                                                                seccomp_release);
  if (!filter) {
    why = "seccomp_init failed";
    return false;
  }
  scmp_filter_ctx ctx = filter.get();
  int rc = seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EACCES));
  if (rc == 0) rc = seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1);
  // The kernel reads the family as an int: only the low 32 bits are compared, so that bits set
  // above them do not slip past the rule.
  for (const int family : {AF_INET, AF_INET6, AF_PACKET}) {
    if (rc == 0) {
      rc = seccomp_rule_add(
          ctx, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(socket), 1,
          SCMP_A0(SCMP_CMP_MASKED_EQ, 0xffffffffu, static_cast<scmp_datum_t>(family)));
    }
  }
  for (const int call :
       {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)}) {
    if (rc == 0) rc = seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), call, 0);
  }
  if (rc == 0) rc = seccomp_load(ctx);
  if (rc != 0) {
    why = std::string("the kernel refused a seccomp filter: ") + std::strerror(-rc);
    return false;
  }
  return true;
}

}  // namespace korvane::platform
