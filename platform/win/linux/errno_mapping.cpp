#include "platform/win/linux/errno_mapping.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace linux_win {

namespace {

struct ErrnoError {
  int error;
  win::DWORD windows;
};

// The errno values that mean the same whatever failed.
constexpr std::array<ErrnoError, 8> kErrors = {{
    {0, win::ERROR_SUCCESS},
    {EACCES, win::ERROR_ACCESS_DENIED},
    {EPERM, win::ERROR_ACCESS_DENIED},
    {EBUSY, win::ERROR_SHARING_VIOLATION},
    {ENOMEM, win::ERROR_NOT_ENOUGH_MEMORY},
    {EBADF, win::ERROR_INVALID_HANDLE},
    {EFAULT, win::ERROR_INVALID_USER_BUFFER},
    {EINVAL, win::ERROR_INVALID_PARAMETER},
}};

// A device that is not there: hidraw answers EIO to a read and ENODEV to a write once its device
// is unplugged; a node that cannot be opened any more was unplugged between enumeration and open.
constexpr std::array<int, 5> kGone = {ENOENT, ENODEV, ENXIO, EIO, ESHUTDOWN};

}  // namespace

win::DWORD ErrorFromErrno(int error, ErrnoContext context) {
  for (const ErrnoError& pair : kErrors) {
    if (pair.error == error) {
      return pair.windows;
    }
  }
  if (std::find(kGone.begin(), kGone.end(), error) != kGone.end()) {
    return context == ErrnoContext::Open ? win::ERROR_FILE_NOT_FOUND
                                         : win::ERROR_DEVICE_NOT_CONNECTED;
  }
  // EPIPE (a stalled endpoint), ETIMEDOUT (the device did not take the report) and the rest.
  return win::ERROR_GEN_FAILURE;
}

}  // namespace linux_win
