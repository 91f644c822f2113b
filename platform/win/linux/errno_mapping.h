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

// The NTSTATUS values Windows leaves in OVERLAPPED.Internal, and the last-error code each one
// becomes when GetOverlappedResult reports it.
inline constexpr win::ULONG_PTR kStatusSuccess = 0;
inline constexpr win::ULONG_PTR kStatusPending = 0x103;
inline constexpr win::ULONG_PTR kStatusUnsuccessful = 0xC0000001;
inline constexpr win::ULONG_PTR kStatusInvalidParameter = 0xC000000D;
inline constexpr win::ULONG_PTR kStatusDeviceNotConnected = 0xC000009D;
inline constexpr win::ULONG_PTR kStatusCancelled = 0xC0000120;

win::ULONG_PTR StatusFromError(win::DWORD error);
win::DWORD ErrorFromStatus(win::ULONG_PTR status);

}  // namespace linux_win
