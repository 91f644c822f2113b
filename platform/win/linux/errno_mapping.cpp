#include "platform/win/linux/errno_mapping.h"

#include <cerrno>

namespace linux_win {

win::DWORD ErrorFromErrno(int error, ErrnoContext context) {
  switch (error) {
    case 0:
      return win::ERROR_SUCCESS;
    case EACCES:
    case EPERM:
      return win::ERROR_ACCESS_DENIED;
    case EBUSY:
      return win::ERROR_SHARING_VIOLATION;
    case ENOMEM:
      return win::ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
      return win::ERROR_INVALID_HANDLE;
    case EFAULT:
      return win::ERROR_INVALID_USER_BUFFER;
    case EINVAL:
      return win::ERROR_INVALID_PARAMETER;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:
    case ESHUTDOWN:
      // hidraw answers EIO to a read and ENODEV to a write once its device is unplugged; a node
      // that cannot be opened any more was unplugged between enumeration and open.
      return context == ErrnoContext::Open ? win::ERROR_FILE_NOT_FOUND
                                           : win::ERROR_DEVICE_NOT_CONNECTED;
    default:
      // EPIPE (a stalled endpoint), ETIMEDOUT (the device did not take the report) and the rest.
      return win::ERROR_GEN_FAILURE;
  }
}

}  // namespace linux_win
