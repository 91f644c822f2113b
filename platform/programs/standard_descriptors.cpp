#include "platform/programs/standard_descriptors.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace program_start {

bool OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The kernel gives the lowest free number, which is this one: the ones below it are open.
    // The call goes to the kernel directly: a library interposed on open() (a test bed's device
    // emulation, a fakeroot) may make descriptors of its own while it opens a file under /dev,
    // and one of those would take the number meant for /dev/null.
    const long opened = ::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR);
    if (opened != fd) {
      if (opened >= 0) {
        ::close(static_cast<int>(opened));
      }
      return false;
    }
  }
  return true;
}

}  // namespace program_start
