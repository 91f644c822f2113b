// The NTSTATUS values Windows' I/O manager leaves in OVERLAPPED.Internal when a transfer ends, and
// the last-error code each one becomes when GetOverlappedResult reports it. The worlds that keep
// their own transfers (the Linux, web and emulated ones) speak this one vocabulary.
#pragma once

#include "platform/win/win_api.h"

namespace win_common {

inline constexpr win::ULONG_PTR kStatusSuccess = 0;
inline constexpr win::ULONG_PTR kStatusPending = 0x103;
inline constexpr win::ULONG_PTR kStatusUnsuccessful = 0xC0000001;
inline constexpr win::ULONG_PTR kStatusInvalidParameter = 0xC000000D;
inline constexpr win::ULONG_PTR kStatusSharingViolation = 0xC0000043;
inline constexpr win::ULONG_PTR kStatusDeviceNotConnected = 0xC000009D;
inline constexpr win::ULONG_PTR kStatusCancelled = 0xC0000120;

// The status a transfer that failed with error ends with (ERROR_IO_PENDING: still going);
// an error without a status of its own becomes STATUS_UNSUCCESSFUL.
win::ULONG_PTR StatusFromError(win::DWORD error);

// The last error GetOverlappedResult leaves for a transfer's status; a status without an error
// of its own becomes ERROR_GEN_FAILURE, a transfer still going ERROR_IO_INCOMPLETE.
win::DWORD ErrorFromStatus(win::ULONG_PTR status);

}  // namespace win_common
