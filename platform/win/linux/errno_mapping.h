// The one place where the kernel's errno values become Windows' last-error codes. The same errno
// means different things depending on what failed: ENODEV from open() is a device that is not
// there (any more), from read() or write() one that went away under an open handle.
#pragma once

#include "platform/win/win_api.h"

namespace linux_win {

enum class ErrnoContext {
  Open,      // opening a device node
  Transfer,  // read(), write(), poll() and ioctl() on an open node
};

win::DWORD ErrorFromErrno(int error, ErrnoContext context);

}  // namespace linux_win
